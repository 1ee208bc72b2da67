// The data logger and trend plot of continuous runs on the simulated
// bench, driven through the panel's callbacks: the file holds every frame
// the panel showed, reaches the disk block by block, survives a full
// disk, a bad path, a change of file, and runs cut short.
#include <QMetaObject>
#include <charconv>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/tests/bench_fixture.h"
#include "capture/conversion.h"
#include "capture/conversion_logger.h"
#include "capture/frame_log.h"
#include "link/link.h"
#include "platform/testing/file_lines.h"

namespace {

std::string temp_path(const std::string& name) {
    return ::testing::TempDir() + name;
}

using testing_support::file_lines;

int rows_in(const std::string& path) {
    const auto lines = file_lines(path);
    return lines.empty() ? 0 : static_cast<int>(lines.size()) - 1;
}

// A row without its time: the results as the log writes them.
std::string results_of(const std::string& row) {
    return row.substr(row.find(','));
}

class ConversionLog : public simbench::BenchTest {
  protected:
    static constexpr int kBlock = 3;

    static void TearDownTestSuite() {
        Lumo_Close(usbHandle);
        usbHandle = nullptr;
    }
    void SetUp() override {
        BenchTest::SetUp();
        set_cycle_count(400); // two hundred frames a second at the bench's time scale
        ui::SetCtrlVal(pnl_conv, PNL_CONV_AVERAGE, kBlock);
        ui::SetCtrlVal(pnl_conv, PNL_CONV_TREND_OF, 0);
        simbench::clear();
    }
    void TearDown() override {
        if (conv_logger::logging()) {
            switch_log(0);
        }
        BenchTest::TearDown();
    }
    static void set_cycle_count(int n) {
        ASSERT_EQ(Fun_USB(0x4A, n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF, 24, nullptr), 0);
        sync_with_board();
    }
    // The Log switch as a click sets it.
    static void switch_log(int on) {
        ui::SetCtrlVal(pnl_conv, PNL_CONV_LOG, on);
        ui::CommitCtrl(pnl_conv, PNL_CONV_LOG);
    }
    // Switches logging on, answering the file popup with path.
    static void log_to(const std::string& path) {
        ui::script::QueueFileAnswer(ui::VAL_NEW_FILE_SELECTED, path);
        switch_log(1);
    }
    static void soon(std::function<void()> f) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
    }
    static std::size_t readings() { return conv_logger::trend().readings().size(); }
    static std::string status() {
        std::string text;
        ui::GetCtrlVal(pnl_conv, PNL_CONV_LOG_STATUS, &text);
        return text;
    }
    // Runs Continuous; at each redraw `step` runs, until it answers true
    // and Stop is pressed. A run that never gets there is stopped after
    // three seconds of frames, so that the test fails instead of hanging.
    static void run_until(std::function<bool()> step) {
        static std::function<bool()> until;
        static std::function<void()> watch;
        until = std::move(step);
        watch = [] {
            constexpr std::size_t kRunLimit = 600;
            if (until() || readings() >= kRunLimit) {
                ui::CommitCtrl(pnl_conv, PNL_CONV_STOP);
            } else if (continuous_run_active) {
                soon(watch);
            }
        };
        soon(watch);
        commit(pnl_conv, PNL_CONV_CONTINUOUS);
    }
    static void expect_logging_off() {
        EXPECT_FALSE(conv_logger::logging());
        EXPECT_EQ(int_field(pnl_conv, PNL_CONV_LOG), 0) << "the switch shows it";
    }
};

// Every frame the panel showed is a row, in the order read, with the
// results as the panel showed them; the file ends on the run's last block,
// and the trend holds the same readings with each block's mean.
TEST_F(ConversionLog, EveryFrameOfTheRunIsARowOfTheFile) {
    const std::string path = temp_path("run.csv");
    log_to(path);
    ASSERT_TRUE(conv_logger::logging());
    EXPECT_TRUE(popup_texts().empty());
    run_until([] { return readings() >= 7; });
    expect_logging_off();
    EXPECT_TRUE(popup_texts().empty());

    const auto lines = file_lines(path);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("time (s since ", 0), 0u) << lines[0];
    EXPECT_EQ(results_of(lines[0]), results_of(conv::log_header("")));
    const auto& trend = conv_logger::trend();
    const int rows = static_cast<int>(lines.size()) - 1;
    EXPECT_EQ(rows % kBlock, 0) << "the run ends on a whole block";
    EXPECT_GE(rows, 9);
    ASSERT_EQ(static_cast<std::size_t>(rows), trend.readings().size());
    double last_time = -1;
    for (int i = 0; i < rows; ++i) {
        const std::string& row = lines[i + 1];
        EXPECT_EQ(results_of(row), results_of(conv::log_row(0, trend.readings()[i].values))) << i;
        double time = -1;
        std::from_chars(row.data(), row.data() + row.find(','), time);
        EXPECT_GE(time, last_time) << i;
        last_time = time;
    }
    // The last row holds what the result fields show.
    const conv::ShownValues shown = {
        double_field(pnl_conv, PNL_CONV_RESULT0), double_field(pnl_conv, PNL_CONV_RESULT1),
        double_field(pnl_conv, PNL_CONV_RESULT2), double_field(pnl_conv, PNL_CONV_RESULT3),
        double_field(pnl_conv, PNL_CONV_RESULT11)};
    EXPECT_EQ(results_of(lines.back()), results_of(conv::log_row(0, shown)));
    EXPECT_EQ(int_field(pnl_conv, PNL_CONV_LOG_ROWS), rows);
    EXPECT_EQ(status(), "Logged " + std::to_string(rows) + " frames to " + path + ".");

    // The trend's blocks: one per block of the run, at the mean of its
    // readings, the last one the mean the panel shows.
    ASSERT_EQ(trend.blocks().size(), static_cast<std::size_t>(rows / kBlock));
    for (std::size_t b = 0; b < trend.blocks().size(); ++b) {
        double sum = 0;
        for (int j = 0; j < kBlock; ++j) {
            sum += trend.readings()[b * kBlock + j].values[1];
        }
        EXPECT_NEAR(trend.blocks()[b].means[1], sum / kBlock, 1e-12) << b;
        EXPECT_EQ(trend.blocks()[b].first, trend.readings()[b * kBlock].seconds) << b;
    }
    EXPECT_EQ(trend.blocks().back().means[1], double_field(pnl_conv, PNL_CONV_MEAN1));
    EXPECT_EQ(ui::GraphPlotCount(pnl_conv, PNL_CONV_TREND), 2) << "readings and block means";
}

// While the run goes on, the file holds every block that has ended and
// nothing of the block under way: a crash would lose that block at most.
TEST_F(ConversionLog, EachBlockIsOnTheDiskWhenItEnds) {
    const std::string path = temp_path("blocks.csv");
    log_to(path);
    static std::vector<int> seen;
    static std::vector<std::size_t> ended, read;
    seen.clear();
    ended.clear();
    read.clear();
    static std::string watched;
    watched = path;
    run_until([] {
        seen.push_back(rows_in(watched));
        ended.push_back(conv_logger::trend().blocks().size());
        read.push_back(readings());
        return readings() >= 4 * kBlock;
    });
    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(seen[i]), ended[i] * kBlock)
            << "rows on the disk after " << read[i] << " frames, " << ended[i] << " blocks";
    }
    EXPECT_GE(seen.back(), 3 * kBlock);
}

// A disk that fills up: logging stops with one line on the panel (no box
// that would hold the run) and the run goes on, blocks after it.
TEST_F(ConversionLog, AFullDiskStopsTheLoggingAndTheRunGoesOn) {
    log_to("/dev/full");
    ASSERT_TRUE(conv_logger::logging()) << "a full disk still opens";
    static bool stopped_logging_seen = false;
    static std::size_t blocks_at_failure = 0;
    stopped_logging_seen = false;
    run_until([] {
        const std::size_t blocks = conv_logger::trend().blocks().size();
        if (!stopped_logging_seen && !conv_logger::logging()) {
            stopped_logging_seen = true;
            blocks_at_failure = blocks;
        }
        return stopped_logging_seen && blocks >= blocks_at_failure + 2;
    });
    EXPECT_TRUE(stopped_logging_seen);
    EXPECT_EQ(blocks_at_failure, 1u) << "the first block's write fails";
    EXPECT_GE(conv_logger::trend().blocks().size(), 3u) << "the run went on";
    expect_logging_off();
    EXPECT_TRUE(popup_texts().empty());
    EXPECT_TRUE(ui::StdioWindowText().empty()) << ui::StdioWindowText();
    const std::string text = status();
    EXPECT_EQ(text.rfind("Logging stopped at ", 0), 0u) << text;
    const std::string tail = ": could not write the log file /dev/full (No space left on device). "
                             "The run goes on.";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(int_field(pnl_conv, PNL_CONV_LOG_ROWS), 0);
    int colour = 0;
    ui::GetCtrlAttribute(pnl_conv, PNL_CONV_LOG_STATUS, ui::ATTR_TEXT_COLOR, &colour);
    EXPECT_NE(colour, 0) << "a failure stands out";
    EXPECT_EQ(int_field(pnl_conv, PNL_CONV_RUNNING), 0);
}

// A write that fails once the run has ended (a run cut short mid-block,
// its held rows written at its end) does not say that the run goes on.
TEST_F(ConversionLog, AFullDiskAtTheRunsEndDoesNotSayTheRunGoesOn) {
    ui::SetCtrlVal(pnl_conv, PNL_CONV_AVERAGE, 1000);
    log_to("/dev/full");
    soon([] { lumo::Bench()->unplug(); });
    commit(pnl_conv, PNL_CONV_CONTINUOUS);
    EXPECT_EQ(popup_texts(), std::vector<std::string>{"USB error."});
    expect_logging_off();
    const std::string text = status();
    EXPECT_EQ(text.rfind("Logging stopped at ", 0), 0u) << text;
    const std::string tail = ": could not write the log file /dev/full (No space left on device).";
    ASSERT_GE(text.size(), tail.size()) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
}

TEST_F(ConversionLog, APathThatCannotBeWrittenGivesAMessage) {
    const std::string folder = ::testing::TempDir();
    const struct {
        int answer;
        std::string path;
        std::vector<std::string> messages;
    } cases[] = {
        {ui::VAL_NEW_FILE_SELECTED,
         folder + "no such folder/run.csv",
         {"Could not write the log file " + folder +
          "no such folder/run.csv: No such file or directory."}},
        {ui::VAL_EXISTING_FILE_SELECTED,
         folder,
         {"Could not write the log file " + folder + ": Is a directory."}},
        {ui::VAL_NO_FILE_SELECTED, "", {}},
    };
    for (const auto& c : cases) {
        ui::script::ClearShownPopups();
        ui::script::QueueFileAnswer(c.answer, c.path);
        switch_log(1);
        EXPECT_EQ(popup_texts(), c.messages) << c.path;
        expect_logging_off();
    }
}

// Another file chosen during a run (the switch off, then on with a new
// file): the first file keeps the frames read before, the second takes the
// frames after; none is lost or written twice.
TEST_F(ConversionLog, AnotherFileChosenDuringTheRunTakesTheRest) {
    static const std::string first = temp_path("first.csv"), second = temp_path("second.csv");
    log_to(first);
    static bool switched = false;
    switched = false;
    run_until([] {
        if (!switched && readings() >= 4) {
            switch_log(0);
            log_to(second);
            switched = true;
        }
        return readings() >= 4 * kBlock;
    });
    ASSERT_TRUE(switched);
    expect_logging_off();
    const int rows_first = rows_in(first), rows_second = rows_in(second);
    EXPECT_GE(rows_first, 4);
    EXPECT_GT(rows_second, 0);
    EXPECT_EQ(static_cast<std::size_t>(rows_first + rows_second), readings());
    EXPECT_EQ(status(), "Logged " + std::to_string(rows_second) + " frames to " + second + ".");
    EXPECT_TRUE(popup_texts().empty());
}

// A run that ends inside a block (the board pulled out, the main window
// closed) or after one (the panel left) keeps every frame it read.
TEST_F(ConversionLog, ARunCutShortKeepsEveryFrameItRead) {
    const struct {
        const char* name;
        int block;
        void (*cut)();
        std::vector<std::string> messages;
    } cases[] = {
        {"panel left",
         kBlock,
         [] { CONVPANEL(pnl_conv, ui::EVENT_LOST_FOCUS, nullptr, 0, 0); },
         {}},
        {"board unplugged", 1000, [] { lumo::Bench()->unplug(); }, {"USB error."}},
        {"main window closed",
         1000,
         [] { STARTPANEL(pnl_start, ui::EVENT_CLOSE, nullptr, 0, 0); },
         {}},
    };
    for (const auto& c : cases) {
        if (&c != &cases[0]) {
            TearDown();
            SetUp();
        }
        const std::string path = temp_path(std::string(c.name) + ".csv");
        ui::SetCtrlVal(pnl_conv, PNL_CONV_AVERAGE, c.block);
        log_to(path);
        static void (*cut)() = nullptr;
        cut = c.cut;
        soon([] { cut(); });
        commit(pnl_conv, PNL_CONV_CONTINUOUS);
        if (ui::QuitRequested()) {
            ui::RunUserInterface(); // takes the quit request
        }
        EXPECT_EQ(popup_texts(), c.messages) << c.name;
        expect_logging_off();
        EXPECT_GE(readings(), 1u) << c.name;
        EXPECT_LT(readings(), 1000u) << c.name;
        EXPECT_EQ(static_cast<std::size_t>(rows_in(path)), readings()) << c.name;
        EXPECT_EQ(int_field(pnl_conv, PNL_CONV_LOG_ROWS), rows_in(path)) << c.name;
    }
}

} // namespace
