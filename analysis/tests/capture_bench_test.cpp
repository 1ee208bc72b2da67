// Captures through the real path on the simulated bench: the settings
// dialog, Collect with each register pair, and the FFT test's averaging.
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "analysis/analysis.h"
#include "app/tests/bench_fixture.h"
#include "capture/sample_buffers.h"

namespace {

using CaptureBench = simbench::BenchTest;

bool has_packet(const std::string& packet) {
    const auto sent = simbench::packets();
    return std::find(sent.begin(), sent.end(), packet) != sent.end();
}

int popup_value(int popup, int control) {
    int v = -1;
    ui::GetCtrlVal(popup, control, &v);
    return v;
}

TEST_F(CaptureBench, SettingsDialogIsModalSetsTheCycleCountAndPicksOnePair) {
    commit(pnl_data, PNL_DATA_SETTINGS);
    const int popup = ui::ActivePopup();
    ASSERT_GT(popup, 0);
    EXPECT_EQ(chip_register(5), 1u) << "opening the dialog writes a cycle count of 1";
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CY_COUNT), 1);
    // The data panel (a second dialog among it) waits until this one is
    // closed.
    EXPECT_EQ(ui::CommitCtrl(pnl_data, PNL_DATA_SETTINGS), ui::kUiBlockedByPopup);
    EXPECT_EQ(ui::CommitCtrl(pnl_data, PNL_DATA_OVERLAY), ui::kUiBlockedByPopup);

    // Radio behaviour: unticking the ticked box leaves it ticked.
    ui::SetCtrlVal(popup, PNL_CONFIG_PAIR1, 0);
    commit(popup, PNL_CONFIG_PAIR1);
    EXPECT_EQ(popup_value(popup, PNL_CONFIG_PAIR1), 1);
    ui::SetCtrlVal(popup, PNL_CONFIG_PAIR3, 1);
    commit(popup, PNL_CONFIG_PAIR3);
    EXPECT_EQ(popup_value(popup, PNL_CONFIG_PAIR1), 0);
    EXPECT_EQ(popup_value(popup, PNL_CONFIG_PAIR3), 1);
    EXPECT_EQ(checkmark[4], 1);
    EXPECT_EQ(checkmark[0], 0);

    ui::SetCtrlIndex(popup, PNL_CONFIG_SAMPLES, 12);
    ui::SetCtrlIndex(popup, PNL_CONFIG_WINDOW, 2);
    ui::SetCtrlVal(popup, PNL_CONFIG_AVERAGE, 3);
    commit(popup, PNL_CONFIG_OK);
    EXPECT_EQ(ui::ActivePopup(), 0);
    EXPECT_EQ(samples, 65536);
    EXPECT_EQ(samples_index, 12);
    EXPECT_EQ(window, 2);
    EXPECT_EQ(average, 3);
    int dimmed = 1;
    ui::GetCtrlAttribute(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 0);

    checkmark[4] = 0;
    checkmark[0] = 1;
    samples = 16;
    samples_index = 0;
    average = 1;
    window = 4;
}

// With a data file as the source there is no board to set: the dialog
// sends nothing, and so gives no communication error.
TEST_F(CaptureBench, SettingsWithADataFileAsTheSourceLeaveTheBoardAlone) {
    port_number = SOURCE_DISK;
    simbench::clear();
    ui::script::ClearShownPopups();
    commit(pnl_data, PNL_DATA_SETTINGS);
    port_number = SOURCE_BOARD;
    const int popup = ui::ActivePopup();
    ASSERT_GT(popup, 0);
    commit(popup, PNL_CONFIG_OK);
    EXPECT_TRUE(simbench::packets().empty());
    EXPECT_TRUE(popup_texts().empty());
}

// A data file leaves Collect live; the board chosen after it must not
// capture with settings it was never given (its cycle count not set).
TEST_F(CaptureBench, TheBoardChosenAfterADataFileWaitsForTheCaptureSettings) {
    ui::script::QueueFileAnswer(ui::VAL_EXISTING_FILE_SELECTED, "/data/block.add");
    ui::ChooseMenuItem(menu_bar(), MAINMENU_BOARD_DISK, pnl_start);
    int dimmed = 1;
    ui::GetCtrlAttribute(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED, &dimmed);
    ASSERT_EQ(dimmed, 0);
    Lumo_Close(usbHandle); // opened again below
    ui::ChooseMenuItem(menu_bar(), MAINMENU_BOARD_USB, pnl_start);
    EXPECT_EQ(port_number, SOURCE_BOARD);
    ui::GetCtrlAttribute(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 1);
}

// Collect of the time test, for the signed current/voltage pair and the
// unsigned RMS pair, short and long.
TEST_F(CaptureBench, CollectCapturesThePairAndStopsTheStream) {
    struct Case {
        int entry, index, count;
        const char *first, *second, *request;
    };
    const Case cases[] = {
        {0, 0, 16, "Current", "Voltage", "F8 0E 10 00 00 01"},
        {4, 0, 16, "RMS Curr", "RMS Volt", "F8 16 18 00 00 01"},
        {0, 12, 65536, "Current", "Voltage", "F8 0E 10 00 0C 01"},
        {4, 12, 65536, "RMS Curr", "RMS Volt", "F8 16 18 00 0C 01"},
    };
    port_number = SOURCE_BOARD;
    test = 0;
    // Long blocks at four times the board's real rate, 4 s each.
    lumo::Bench()->board().set_time_scale(4.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        std::fill(std::begin(checkmark), std::end(checkmark), 0);
        checkmark[c.entry] = 1;
        samples = c.count;
        samples_index = c.index;
        // A loaded machine can overrun a long stream; it is tried again,
        // and a capture that still overran is checked as far as it came.
        constexpr int32_t kUntouched = 0x7FFFFFFF;
        for (int attempt = 0; attempt < 3; ++attempt) {
            simbench::clear();
            ui::script::ClearShownPopups();
            std::fill(std::begin(capture_buffer), std::end(capture_buffer), kUntouched);
            ui::SetCtrlAttribute(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED, 0);
            commit(pnl_data, PNL_DATA_COLLECT);
            if (last_capture_status == 0) {
                break;
            }
        }
        std::string status;
        ui::GetCtrlVal(pnl_data, PNL_DATA_STATUS, &status);
        EXPECT_EQ(status.empty(), last_capture_status == 0) << "an overrun is shown: " << status;
        EXPECT_TRUE(has_packet(c.request));
        EXPECT_TRUE(has_packet("A0 00 00 00 00 00"));
        EXPECT_TRUE(has_packet("5E 00 00 80 00 00")) << "Status bit 23 is cleared";
        EXPECT_STREQ(buttonlabel1, c.first);
        EXPECT_STREQ(buttonlabel2, c.second);
        EXPECT_EQ(chan1_type, c.entry);
        int32_t low = 0, high = 0;
        int arrived = 0;
        for (int i = 0; i < c.count; ++i) {
            ASSERT_EQ(chan1_data[i], capture_buffer[2 * i]);
            ASSERT_EQ(chan2_data[i], capture_buffer[2 * i + 1]);
            ASSERT_EQ(work_samples[i], chan1_data[i]);
            ASSERT_EQ(analysis_data[i], chan1_data[i]);
            for (int32_t word : {chan1_data[i], chan2_data[i]}) {
                if (word != kUntouched) {
                    low = arrived == 0 ? word : std::min(low, word);
                    high = arrived == 0 ? word : std::max(high, word);
                    ++arrived;
                }
            }
        }
        if (last_capture_status == 0) {
            EXPECT_EQ(arrived, 2 * c.count);
        }
        if (c.entry == 4) {
            EXPECT_GE(low, 0) << "RMS words are zero-extended";
            EXPECT_LE(high, 16777215);
        } else {
            EXPECT_GE(low, -8388608);
            EXPECT_LE(high, 8388607);
            if (arrived > 2000) {
                EXPECT_LT(low, 0) << "current and voltage words are sign-extended";
            }
        }
        int dimmed = 1;
        ui::GetCtrlAttribute(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED, &dimmed);
        EXPECT_EQ(dimmed, 0);
        // A stream that overran on a loaded machine may also time out the
        // stop exchange; a whole capture shows no box at all.
        if (last_capture_status == 0) {
            EXPECT_TRUE(popup_texts().empty());
        }
    }
    lumo::Bench()->board().set_time_scale(20.0);
    std::fill(std::begin(checkmark), std::end(checkmark), 0);
    checkmark[0] = 1;
    samples = 16;
    samples_index = 0;
}

// The FFT test on the bench: three captures averaged as power spectra,
// figures of a real converter.
TEST_F(CaptureBench, FftTestAveragesThreeCaptures) {
    port_number = SOURCE_BOARD;
    test = 1;
    samples = 4096;
    samples_index = 8;
    average = 3;
    window = 4;
    lumo::Bench()->board().set_time_scale(4.0);
    bool overran = true;
    for (int attempt = 0; attempt < 3 && overran; ++attempt) {
        ui::ClearStdioWindow();
        ui::SetCtrlAttribute(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED, 0);
        commit(pnl_data, PNL_DATA_COLLECT);
        overran = ui::StdioWindowText().find("Packet OverRun at PC") != std::string::npos;
    }
    lumo::Bench()->board().set_time_scale(20.0);
    EXPECT_EQ(double_field(pnl_data, PNL_DATA_AVERAGES), 3);
    // The mean of the three spectra, of which the last is the block held.
    std::vector<double> mean(power_spectrum, power_spectrum + samples);
    std::vector<double> sum(spectrum_sum, spectrum_sum + samples);
    refresh_analysis_data();
    fft();
    double differs = 0;
    for (int i = 0; i < samples; ++i) {
        ASSERT_NEAR(mean[i], sum[i] / 3, 1e-9 * sum[i]);
        ASSERT_GE(sum[i], power_spectrum[i] * (1 - 1e-12));
        differs = std::max(differs, std::abs(mean[i] - power_spectrum[i]) / (mean[i] + 1));
    }
    if (!overran) { // an overrun leaves older words in a block
        EXPECT_GT(differs, 1e-6) << "the mean is not just the last spectrum";
        // The line's own harmonics (2 % third) dominate the distortion. Its
        // seventh (0.5 %, -46 dB) lies beyond the five harmonics the figures
        // count, so it is what limits the SNR; the converter's noise lies
        // far below.
        EXPECT_NEAR(last_figures.sd, 33, 4);
        EXPECT_NEAR(last_figures.snr, 46, 3);
    }
    EXPECT_TRUE(popup_texts().empty());
    test = 0;
    samples = 16;
    samples_index = 0;
    average = 1;
}

// Live mode repeats Collect until it is switched off.
TEST_F(CaptureBench, LiveModeRepeatsCollectUntilSwitchedOff) {
    port_number = SOURCE_BOARD;
    test = 0;
    samples = 16;
    samples_index = 0;
    ui::DisplayPanel(pnl_data);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_REPEAT, ui::ATTR_DIMMED, 0);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_REPEAT, ui::ATTR_VISIBLE, 1);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED, 0); // settings given
    // The user switches it off once three captures have been requested
    // (or, should they never come, after 20 s).
    QTimer watcher;
    QElapsedTimer since;
    since.start();
    QObject::connect(&watcher, &QTimer::timeout, [&since] {
        const auto sent = simbench::packets();
        if (std::count(sent.begin(), sent.end(), "F8 0E 10 00 00 01") >= 3 ||
            since.elapsed() > 20000) {
            ui::SetCtrlVal(pnl_data, PNL_DATA_REPEAT, 0);
        }
    });
    watcher.start(1);
    ui::SetCtrlVal(pnl_data, PNL_DATA_REPEAT, 1);
    commit(pnl_data, PNL_DATA_REPEAT);
    watcher.stop();
    const auto sent = simbench::packets();
    EXPECT_GE(std::count(sent.begin(), sent.end(), "F8 0E 10 00 00 01"), 3);
    EXPECT_EQ(int_field(pnl_data, PNL_DATA_REPEAT), 0);
    int dimmed = 1;
    ui::GetCtrlAttribute(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 0);
}

// Live mode collects as Collect does: before the capture settings it does
// not start, and says why.
TEST_F(CaptureBench, LiveModeWaitsForTheCaptureSettingsAsCollectDoes) {
    port_number = SOURCE_BOARD;
    test = 0;
    ui::DisplayPanel(pnl_data);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_REPEAT, ui::ATTR_DIMMED, 0);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_REPEAT, ui::ATTR_VISIBLE, 1);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED, 1); // no settings yet
    simbench::clear();
    ui::SetCtrlVal(pnl_data, PNL_DATA_REPEAT, 1);
    commit(pnl_data, PNL_DATA_REPEAT);
    EXPECT_TRUE(simbench::packets().empty());
    EXPECT_EQ(popup_texts().size(), 1u);
    EXPECT_EQ(int_field(pnl_data, PNL_DATA_REPEAT), 0);
    int dimmed = 0;
    ui::GetCtrlAttribute(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 1);
}

// In live mode the last plot stays until the next one is drawn: the graph
// is never blank while a capture runs.
TEST_F(CaptureBench, LiveModeKeepsThePlotWhileItCaptures) {
    port_number = SOURCE_BOARD;
    test = 0;
    samples = 16;
    samples_index = 0;
    ui::DisplayPanel(pnl_data);
    ui::DeleteGraphPlot(pnl_data, PNL_DATA_GRAPH, -1);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_REPEAT, ui::ATTR_DIMMED, 0);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_REPEAT, ui::ATTR_VISIBLE, 1);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED, 0); // settings given
    simbench::clear();
    // Watched while the captures run: once a plot has been drawn, the
    // graph must always hold one.
    QTimer watcher;
    QElapsedTimer since;
    since.start();
    bool plotted = false;
    int fewest_after_first = 1000;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        const int plots = ui::GraphPlotCount(pnl_data, PNL_DATA_GRAPH);
        if (plotted) {
            fewest_after_first = std::min(fewest_after_first, plots);
        }
        plotted = plotted || plots > 0;
        const auto sent = simbench::packets();
        if (std::count(sent.begin(), sent.end(), "F8 0E 10 00 00 01") >= 4 ||
            since.elapsed() > 20000) {
            ui::SetCtrlVal(pnl_data, PNL_DATA_REPEAT, 0);
        }
    });
    watcher.start(0);
    ui::SetCtrlVal(pnl_data, PNL_DATA_REPEAT, 1);
    commit(pnl_data, PNL_DATA_REPEAT);
    watcher.stop();
    const auto sent = simbench::packets();
    EXPECT_GE(std::count(sent.begin(), sent.end(), "F8 0E 10 00 00 01"), 4);
    EXPECT_TRUE(plotted);
    EXPECT_GT(fewest_after_first, 0);
}

} // namespace

namespace {

// A capture from an absent board is not a new block: the status line says
// the board failed, not that packets were lost to an overrun.
TEST_F(CaptureBench, CollectFromAnUnpluggedBoardSaysSo) {
    port_number = SOURCE_BOARD;
    test = 0;
    samples = 16;
    samples_index = 0;
    lumo::Bench()->unplug();
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED, 0);
    commit(pnl_data, PNL_DATA_COLLECT);
    std::string status;
    ui::GetCtrlVal(pnl_data, PNL_DATA_STATUS, &status);
    EXPECT_NE(last_capture_status, 0);
    EXPECT_EQ(status, "Capture failed: the board did not answer");
    lumo::Bench()->plug();
}

} // namespace
