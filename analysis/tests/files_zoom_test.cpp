// The data, spectrum and histogram files byte for byte, the data file read
// back and its refusals, and zoom.
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "analysis/tests/program_fixture.h"
#include "capture/data_file.h"
#include "link/link.h"

int NEWCHAN(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int ZOOM(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int OVERLAY(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
void out_put(int mode);

namespace analysis_test {
namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void spit(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class FilesTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        samples = 16;
        for (int i = 0; i < samples; ++i) {
            work_samples[i] = (i - 8) * 1000;
        }
        dir = "/tmp/evk_files_" + std::to_string(getpid());
        std::remove(path(".add").c_str());
        mkdir(dir.c_str(), 0700);
    }
    std::string path(const char* ext) const { return dir + "/block" + ext; }
    std::string dir;
};

TEST_F(FilesTest, WritersProduceTheTabledBytes) {
    ASSERT_EQ(write_data_file(path(".add")), 0);
    std::string want = "QZ4417\r\n4000\r\n16\r\n8388608\r\n";
    for (int i = 0; i < 16; ++i) {
        want += std::to_string((i - 8) * 1000) + "\r\n";
    }
    EXPECT_EQ(slurp(path(".add")), want);

    for (int i = 0; i <= 8; ++i) {
        plot_x[i] = 250.0 * i;
        plot_y[i] = -10.5 * i;
    }
    ASSERT_EQ(write_spectrum_file(path(".fft")), 0);
    want =
        "QZ4417\r\n4000 sample freq.\r\n16 samples\r\n8388608 range\r\nFrequency \tMagnitude\r\n";
    for (int i = 0; i <= 8; ++i) {
        char row[64];
        std::snprintf(row, sizeof row, "%.6f\t%g\r\n", 250.0 * i, -10.5 * i);
        want += row;
    }
    EXPECT_EQ(slurp(path(".fft")), want);

    hist_max = 1000;
    hist_min = 0;
    bin_width = 256;
    for (int i = 0; i <= 3; ++i) {
        plot_y[i] = 127.5 + 256 * i;
        index_data[i] = 4 * i;
    }
    ASSERT_EQ(write_histogram_file(path(".hst")), 0);
    EXPECT_EQ(slurp(path(".hst")),
              "QZ4417\r\n16 samples\r\n3 points\r\n1000 maximum\r\n0 minimum\r\n"
              "Bin # \t\tCounts\r\n127.5\t\t0\r\n383.5\t\t4\r\n639.5\t\t8\r\n"
              "895.5\t\t12\r\n");
}

TEST_F(FilesTest, UnwritableFileIsReported) {
    EXPECT_EQ(write_data_file(dir + "/no/such/dir/block.add"), -1);
    ASSERT_EQ(messages().size(), 1u);
}

TEST_F(FilesTest, DataFileReadsBackAsTheDiskSource) {
    fs = 1234.5;
    ASSERT_EQ(write_data_file(path(".add")), 0);
    for (int i = 0; i < 16; ++i) {
        work_samples[i] = 0;
    }
    samples = 4096;
    fs = 0;
    std::snprintf(input_file, sizeof input_file, "%s", path(".add").c_str());
    EXPECT_EQ(collect_data(samples, SOURCE_DISK), 0);
    EXPECT_EQ(samples, 16);
    EXPECT_EQ(fs, 1234.5);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(work_samples[i], (i - 8) * 1000);
        EXPECT_EQ(analysis_data[i], (i - 8) * 1000);
    }
    EXPECT_EQ(chan1_type, 11);
    EXPECT_TRUE(messages().empty());
}

// After a load the first channel button reads "Disk": it re-selects the
// loaded block, not the first channel of an earlier board capture.
TEST_F(FilesTest, DiskButtonReselectsTheLoadedBlock) {
    ASSERT_EQ(write_data_file(path(".add")), 0);
    for (int i = 0; i < kMaxSamples; ++i) {
        chan1_data[i] = 77;
    }
    std::snprintf(input_file, sizeof input_file, "%s", path(".add").c_str());
    ASSERT_EQ(collect_data(samples, SOURCE_DISK), 0);
    test = 0;
    NEWCHAN(pnl_data, PNL_DATA_CHAN1, ui::EVENT_COMMIT, nullptr, 0, 0);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(work_samples[i], (i - 8) * 1000);
    }
}

// The FFT test on the disk source analyses a file of another length than
// the settings' with a reference of the file's length.
TEST_F(FilesTest, FftOfAFileOfAnotherLengthUsesItsLength) {
    samples = 4096;
    for (int i = 0; i < samples; ++i) {
        work_samples[i] = static_cast<int>(7e6 * std::sin(2 * M_PI * i * 101.3 / samples));
    }
    ASSERT_EQ(write_data_file(path(".add")), 0);
    std::snprintf(input_file, sizeof input_file, "%s", path(".add").c_str());
    port_number = SOURCE_DISK;
    double fs_pdb[2] = {0, 0};
    const int settings[2] = {4096, 1024};
    for (int run = 0; run < 2; ++run) {
        samples = settings[run];
        freq_test(1);
        EXPECT_EQ(samples, 4096);
        fs_pdb[run] = field(PNL_DATA_FIG5);
    }
    EXPECT_NEAR(fs_pdb[1], fs_pdb[0], 1e-9);
    EXPECT_TRUE(messages().empty());
}

// ... and a file too short for the FFT test is refused as the settings
// would be.
TEST_F(FilesTest, FftOfAShortFileAsksForMoreSamples) {
    ASSERT_EQ(write_data_file(path(".add")), 0); // 16 samples
    std::snprintf(input_file, sizeof input_file, "%s", path(".add").c_str());
    port_number = SOURCE_DISK;
    samples = 4096;
    freq_test(1);
    EXPECT_EQ(messages(),
              std::vector<std::string>{"Sample Size too Small, Increase it using CONFIG button"});
}

// Files beyond the buffers are refused whole: the block and the settings
// keep what they held.
TEST_F(FilesTest, RefusedDataFilesLoadNothing) {
    const std::string long_tag(20, 'T');
    for (const std::string& text :
         {long_tag + "\r\n4000\r\n16\r\n8388608\r\n1\r\n", std::string("X\r\n4000\r\n0\r\n8\r\n"),
          std::string("X\r\n4000\r\n65537\r\n8\r\n1\r\n2\r\n")}) {
        SCOPED_TRACE(text.substr(0, 30));
        ui::script::ClearShownPopups();
        spit(path(".add"), text);
        std::snprintf(input_file, sizeof input_file, "%s", path(".add").c_str());
        collect_data(samples, SOURCE_DISK);
        EXPECT_EQ(messages(), std::vector<std::string>{"ERROR: Incompatible Data File"});
        EXPECT_EQ(samples, 16);
        EXPECT_EQ(fs, 4000.0);
        EXPECT_STREQ(part, "QZ4417");
        EXPECT_EQ(work_samples[0], -8000);
        EXPECT_EQ(work_samples[1], -7000);
    }
}

// A file that gives no block (empty, or only a tag and a rate) leaves the
// first channel of the last board capture as it was.
TEST_F(FilesTest, AFileWithoutABlockKeepsTheFirstChannel) {
    for (const std::string& text :
         {std::string(""), std::string("X\r\n4000\r\n"), std::string("X\r\n4000\r\nsamples\r\n")}) {
        SCOPED_TRACE(text);
        for (int i = 0; i < kMaxSamples; ++i) {
            chan1_data[i] = 77;
        }
        chan1_type = 0;
        ui::script::ClearShownPopups();
        spit(path(".add"), text);
        std::snprintf(input_file, sizeof input_file, "%s", path(".add").c_str());
        EXPECT_EQ(collect_data(samples, SOURCE_DISK), kDataFileNoBlock);
        EXPECT_FALSE(messages().empty());
        EXPECT_EQ(chan1_data[0], 77);
        EXPECT_EQ(chan1_data[kMaxSamples - 1], 77);
        EXPECT_EQ(chan1_type, 0);
    }
}

// A rate that is not a positive finite number, or a full-scale code below
// 1, is an item that cannot be read: the setting keeps its value, the
// block still loads.
TEST_F(FilesTest, NonsenseRateOrRangeIsRefusedAsAnItem) {
    const struct {
        const char* rate;
        const char* range;
    } cases[] = {{"nan", "8388608"}, {"inf", "8388608"}, {"-4000", "8388608"},
                 {"0", "8388608"},   {"4000", "0"},      {"4000", "-8"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rate) + " " + c.range);
        ProgramTest::SetUp();
        fs = 1000.0;
        ui::script::ClearShownPopups();
        spit(path(".add"),
             std::string("X\r\n") + c.rate + "\r\n2\r\n" + c.range + "\r\n5\r\n-5\r\n");
        std::snprintf(input_file, sizeof input_file, "%s", path(".add").c_str());
        collect_data(samples, SOURCE_DISK);
        EXPECT_EQ(messages(), std::vector<std::string>{"ERROR: Incompatible Data File"});
        EXPECT_GT(fs, 0.0);
        EXPECT_TRUE(std::isfinite(fs));
        EXPECT_GE(range, 1);
        EXPECT_EQ(samples, 2);
        EXPECT_EQ(work_samples[1], -5);
    }
}

// A loaded file may hold codes far beyond the chip's 24 bits.
TEST_F(FilesTest, HistogramFileOfTheWholeIntRangeCountsItsPoints) {
    hist_max = 2147483647;
    hist_min = -2147483647 - 1;
    bin_width = 100000;
    ASSERT_EQ(write_histogram_file(path(".hst")), 0);
    EXPECT_NE(slurp(path(".hst")).find("\r\n42949 points\r\n"), std::string::npos);
}

// The output dialog as the user runs it: one file output ticked (its save
// prompt answered from the script's queue), then OK.
void save_through_dialog(int toggle) {
    QTimer::singleShot(0, [toggle] {
        const int dialog = ui::ActivePopup();
        ui::SetCtrlVal(dialog, toggle, 1);
        ui::CommitCtrl(dialog, toggle);
        QTimer::singleShot(0, [] { ui::CommitCtrl(ui::ActivePopup(), PNL_OUTPUT_OK); });
    });
    out_put(1);
}

void sine_block() {
    samples = 4096;
    for (int i = 0; i < samples; ++i) {
        work_samples[i] = static_cast<int32_t>(4e6 * std::sin(0.1 * i));
    }
}

void run(int which) {
    test = which;
    run_test();
}

// A result file holds the result of the test that produced it: a spectrum
// after an FFT test that plotted one, a histogram after a histogram. Any
// other is refused with a message; a block file is always written.
TEST_F(FilesTest, AResultFileIsWrittenOnlyAfterItsTest) {
    const char* const no_spectrum =
        "There is no spectrum to save: the last test did not produce one. Run the FFT test first.";
    const char* const no_histogram = "There is no histogram to save: the last test did not "
                                     "produce one. Run the histogram test first.";
    struct Case {
        const char* before;
        void (*test)();
        int toggle;
        const char* ext;
        const char* refusal; // nullptr: written
    };
    const Case cases[] = {
        {"FFT", [] { sine_block(), run(1); }, PNL_OUTPUT_SAVE_FFT, ".fft", nullptr},
        {"FFT", [] { sine_block(), run(1); }, PNL_OUTPUT_SAVE_HIST, ".hst", no_histogram},
        {"histogram", [] { sine_block(), run(2); }, PNL_OUTPUT_SAVE_HIST, ".hst", nullptr},
        {"histogram", [] { sine_block(), run(2); }, PNL_OUTPUT_SAVE_FFT, ".fft", no_spectrum},
        {"time", [] { sine_block(), run(0); }, PNL_OUTPUT_SAVE_HIST, ".hst", no_histogram},
        {"Plotting Error",
         [] {
             sine_block();
             std::fill(work_samples, work_samples + samples, 0);
             run(1);
         },
         PNL_OUTPUT_SAVE_FFT, ".fft", no_spectrum},
        {"FFT, then overlay",
         [] {
             sine_block(), run(1);
             OVERLAY(pnl_data, PNL_DATA_OVERLAY, ui::EVENT_COMMIT, nullptr, 0, 0);
         },
         PNL_OUTPUT_SAVE_FFT, ".fft", no_spectrum},
        {"FFT, then a longer block set",
         [] {
             sine_block(), run(1);
             samples = 8192;
         },
         PNL_OUTPUT_SAVE_FFT, ".fft",
         "The spectrum was computed for 4096 samples and the block now has 8192. Run the test "
         "again before saving it."},
        {"Plotting Error",
         [] {
             sine_block();
             std::fill(work_samples, work_samples + samples, 0);
             run(1);
         },
         PNL_OUTPUT_SAVE_DATA, ".add", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + ": " + c.ext);
        const std::string file = path(c.ext);
        std::remove(file.c_str());
        c.test();
        ui::script::ClearShownPopups();
        if (c.refusal == nullptr) {
            ui::script::QueueFileAnswer(ui::VAL_NEW_FILE_SELECTED, file);
        }
        save_through_dialog(c.toggle);
        if (c.refusal != nullptr) {
            EXPECT_EQ(messages(), std::vector<std::string>{c.refusal});
            EXPECT_EQ(access(file.c_str(), F_OK), -1) << "nothing written";
        } else {
            EXPECT_TRUE(messages().empty()) << messages().front();
            EXPECT_EQ(access(file.c_str(), F_OK), 0) << "written";
        }
    }
}

// A data file that cannot be opened is named, and the block and the plot
// from before stay; cancelling the choice of a file keeps the source.
TEST_F(FilesTest, AFileThatCannotBeOpenedIsNamedAndACancelledChoiceKeepsTheSource) {
    // Long enough for the FFT test to reach its capture.
    samples = 64;
    for (int i = 0; i < samples; ++i) {
        work_samples[i] = (i - 8) * 1000;
    }
    port_number = SOURCE_BOARD;
    ui::script::ClearShownPopups();
    SELECT_DISK(menu_bar(), MAINMENU_BOARD_DISK, nullptr, pnl_start); // no answer: cancelled
    EXPECT_EQ(port_number, SOURCE_BOARD);

    test = 0;
    run_test();
    const int plots = ui::GraphPlotCount(pnl_data, PNL_DATA_GRAPH);
    ASSERT_GT(plots, 0);
    const std::string missing = dir + "/no_such_block.add";
    ui::script::QueueFileAnswer(ui::VAL_EXISTING_FILE_SELECTED, missing);
    SELECT_DISK(menu_bar(), MAINMENU_BOARD_DISK, nullptr, pnl_start);
    EXPECT_EQ(port_number, SOURCE_DISK);
    ui::script::ClearShownPopups();
    for (int which : {0, 1, 2}) {
        SCOPED_TRACE(which);
        ui::script::ClearShownPopups();
        test = which;
        ui::SetCtrlAttribute(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED, 0);
        ui::CommitCtrl(pnl_data, PNL_DATA_COLLECT);
        EXPECT_EQ(messages(),
                  std::vector<std::string>{"The data file \"" + missing + "\" cannot be opened."});
        EXPECT_EQ(work_samples[1], -7000) << "the block from before";
        EXPECT_EQ(ui::GraphPlotCount(pnl_data, PNL_DATA_GRAPH), plots) << "the plot from before";
    }
    port_number = SOURCE_NONE;
}

// Zoom picks two cursor positions, each confirmed by a click on the graph.
void click_at(double x, double y) {
    ui::SetGraphCursor(pnl_data, PNL_DATA_GRAPH, 1, x, y);
    ui::CommitCtrl(pnl_data, PNL_DATA_GRAPH);
}

TEST_F(FilesTest, ZoomNeedsTwoDistinctCornersInAnyOrder) {
    ui::DeleteGraphPlot(pnl_data, PNL_DATA_GRAPH, -1);
    ui::SetAxisRange(pnl_data, PNL_DATA_GRAPH, ui::VAL_MANUAL, 0, 100, ui::VAL_MANUAL, -50, 50);
    QTimer::singleShot(0, [] {
        click_at(10, 5);
        QTimer::singleShot(0, [] { click_at(10, 5); });
    });
    ZOOM(pnl_data, PNL_DATA_ZOOM, ui::EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_EQ(messages(), std::vector<std::string>{"Deltas must be non-zero..."});
    double x0, x1, y0, y1;
    ui::GetAxisRange(pnl_data, PNL_DATA_GRAPH, &x0, &x1, &y0, &y1);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, 100);
    EXPECT_EQ(y0, -50);
    EXPECT_EQ(y1, 50);

    ui::script::ClearShownPopups();
    QTimer::singleShot(0, [] {
        click_at(30, 7);
        QTimer::singleShot(0, [] { click_at(10, -2); });
    });
    ZOOM(pnl_data, PNL_DATA_ZOOM, ui::EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_TRUE(messages().empty());
    ui::GetAxisRange(pnl_data, PNL_DATA_GRAPH, &x0, &x1, &y0, &y1);
    EXPECT_EQ(x0, 10);
    EXPECT_EQ(x1, 30);
    EXPECT_EQ(y0, -2);
    EXPECT_EQ(y1, 7);
    int visible = 0;
    ui::GetCtrlAttribute(pnl_data, PNL_DATA_RESTORE, ui::ATTR_VISIBLE, &visible);
    EXPECT_EQ(visible, 1);
}

} // namespace
} // namespace analysis_test
