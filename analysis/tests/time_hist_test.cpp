// The time and histogram tests and the test runner's read-outs.
#include <numeric>

#include "analysis/tests/program_fixture.h"

namespace analysis_test {
namespace {

using TimeHistTest = ProgramTest;

// Sets the block length to n and writes code(i) into work_samples at each index below n.
void fill(int n, int32_t (*code)(int)) {
    samples = n;
    for (int i = 0; i < n; ++i) {
        work_samples[i] = code(i);
    }
}

// The codes rise by 600 from -30000 to 29400, and time_test pads each end by seven codes: -30000/6
// - 1 = -5001 and 6 × -5001 - 1 = -30007, while 29400/6 + 1 = 4901 and 6 × 4901 + 1 = 29407.
TEST_F(TimeHistTest, TimePlotReachesSevenCodesBeyondTheData) {
    fill(100, [](int i) { return static_cast<int32_t>(i * 600 - 30000); });
    test = 0;
    run_test();
    double x0, x1, y0, y1;
    ui::GetAxisRange(pnl_data, PNL_DATA_GRAPH, &x0, &x1, &y0, &y1);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, 100);
    EXPECT_DOUBLE_EQ(y0, -30000 - 7);
    EXPECT_DOUBLE_EQ(y1, 29400 + 7);
    EXPECT_EQ(field(PNL_DATA_FIG4), 29400);
    EXPECT_EQ(field(PNL_DATA_FIG5), -30000);
    EXPECT_EQ(label(PNL_DATA_FIG4), "MAXIMUM");
    EXPECT_EQ(label(PNL_DATA_CURSOR_X), "COUNT");
}

TEST_F(TimeHistTest, HistogramIntervalsAndRefusal) {
    struct Case {
        int width;
        int32_t top; // codes run 0 .. top
        int intervals;
        bool refused;
    };
    // A zero width gives an infinite interval count and 65536/1 gives exactly 65536, so both fail
    // hist_test's limit of fewer than 65536.
    const Case cases[] = {
        {1, 9, 10, false},        // one code per bar, standing on the code
        {256, 1000, 4, false},    // 1000 / 256 truncated, plus one
        {1, 65535, 65536, false}, // the largest histogram
        {1, 65536, 0, true},      // one interval too many
        {0, 10, 0, true},         // a zero width
    };
    test = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top);
        ui::script::ClearShownPopups();
        bin_width = c.width;
        samples = 65536;
        for (int i = 0; i < samples; ++i) {
            work_samples[i] = i <= c.top ? i : c.top;
        }
        // When top is 65536 or more, the loop never writes top, so the last sample is set to it to
        // make top the block's maximum.
        work_samples[samples - 1] = c.top;
        // The -99 sentinel shows that a refused block leaves hist_max untouched.
        hist_max = hist_min = -99;
        run_test();
        EXPECT_EQ(label(PNL_DATA_FIG1), "MEAN");
        if (c.refused) {
            EXPECT_EQ(messages(), std::vector<std::string>{"Distribution too large to plot, Try a "
                                                           "larger bin width, no AC on inputs"});
            EXPECT_EQ(hist_max, -99);
            EXPECT_EQ(ui::GraphPlotCount(pnl_data, PNL_DATA_GRAPH), 0);
            continue;
        }
        EXPECT_TRUE(messages().empty());
        EXPECT_EQ(hist_max, c.top);
        EXPECT_EQ(hist_min, 0);
        // The test expects every sample to be counted in exactly one of the intervals.
        EXPECT_EQ(std::accumulate(index_data, index_data + c.intervals, 0LL), samples);
        if (c.width == 1) {
            EXPECT_DOUBLE_EQ(plot_y[3], 3.0) << "bars stand on the codes";
        }
    }
    EXPECT_EQ(label(PNL_DATA_CURSOR_X), "BIN");
}

// 64 equal codes span zero codes, so hist_test makes one interval that holds all 64. It pads the
// plot with an empty second bar, and it is still one plot.
TEST_F(TimeHistTest, ConstantBlockIsOneBarOfEverySample) {
    fill(64, [](int) { return int32_t{1234}; });
    bin_width = 256;
    test = 2;
    run_test();
    EXPECT_EQ(index_data[0], 64);
    EXPECT_DOUBLE_EQ(plot_y[0], 1234.0);
    EXPECT_EQ(ui::GraphPlotCount(pnl_data, PNL_DATA_GRAPH), 1);
}

} // namespace
} // namespace analysis_test
