// The conversion logger's file and trend without a board: the CSV's
// header and rows from known frames, what reaches the disk when, a disk
// that fills up, paths that cannot be written, and the trend's readings
// and block means as the plot scrolls.
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "capture/conversion_frame.h"
#include "capture/frame_log.h"
#include "capture/trend.h"

namespace {

std::string temp_path(const char* name) {
    return ::testing::TempDir() + name;
}

std::vector<std::string> file_lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        EXPECT_FALSE(line.empty() || line.back() != '\r') << "line without CR LF: " << line;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// A frame with every shown word set to a code whose value is known.
conv::FrameWords known_frame(int power, int current, int voltage, int temperature, int reactive) {
    conv::FrameWords words{};
    words.fill(0x123456); // the words the logger leaves out
    words[0] = power;
    words[1] = current;
    words[2] = voltage;
    words[3] = temperature;
    words[11] = reactive;
    return words;
}

TEST(FrameLogText, HeaderNamesEachColumnAndItsUnit) {
    EXPECT_EQ(conv::log_header("2026-12-13 14:29:31"),
              "time (s since 2026-12-13 14:29:31),average power (fraction of full scale),"
              "RMS current (fraction of full scale),RMS voltage (fraction of full scale),"
              "temperature (degC),fundamental reactive power (fraction of full scale)");
}

// Rows from frames whose codes decode to known values: the signed words
// (power, temperature, reactive) negative and positive, the unsigned ones
// at their top code, and one code of the least weight, which a row with too
// few digits would write as 0 or lose against its neighbour.
TEST(FrameLogText, RowOfAKnownFrameInEngineeringUnits) {
    const struct {
        double seconds;
        conv::FrameWords words;
        const char* row;
    } cases[] = {
        {0.0, known_frame(0x400000, 0x400000, 0x800000, 0x198000, 0xC00000),
         "0.000,0.5,0.25,0.5,25.5,-0.5"},
        {1.25, known_frame(0xC00000, 0xFFFFFF, 0x000001, 0xF68000, 0x400000),
         "1.250,-0.5,0.99999994,5.96046448e-08,-9.5,0.5"},
        {3600.5, known_frame(0x000001, 0x000002, 0x000003, 0x000000, 0xFFFFFF),
         "3600.500,1.1920929e-07,1.1920929e-07,1.78813934e-07,0,-1.1920929e-07"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(conv::log_row(c.seconds, conv::decode_shown(c.words)), c.row);
    }
}

class FrameLogFile : public ::testing::Test {
  protected:
    const std::string path = temp_path("frames.csv");
    const std::string header = conv::log_header("2026-12-13 14:29:31");
    conv::FrameLog log;
    std::string error;

    void open() { ASSERT_TRUE(log.open(path, "2026-12-13 14:29:31", &error)) << error; }
    void add_rows(int first, int count) {
        for (int i = first; i < first + count; ++i) {
            log.add(i, {i * 0.125, 0, 0, 0, 0});
        }
    }
    std::vector<std::string> expected(int count) const {
        std::vector<std::string> lines{header};
        for (int i = 0; i < count; ++i) {
            lines.push_back(conv::log_row(i, {i * 0.125, 0, 0, 0, 0}));
        }
        return lines;
    }
};

// Nothing of a block reaches the file before the block ends, and all of it
// is there after: a crash loses at most the block under way.
TEST_F(FrameLogFile, EachBlockReachesTheFileWhenItEnds) {
    std::ofstream(path) << "an older record\n";
    open();
    EXPECT_TRUE(file_lines(path).empty()) << "an existing file is emptied";
    add_rows(0, 3);
    EXPECT_TRUE(file_lines(path).empty());
    ASSERT_TRUE(log.end_block(&error)) << error;
    EXPECT_EQ(file_lines(path), expected(3));
    EXPECT_EQ(log.rows_written(), 3);
    add_rows(3, 2);
    EXPECT_EQ(file_lines(path), expected(3)) << "the second block is still held";
    ASSERT_TRUE(log.end_block(&error)) << error;
    EXPECT_EQ(file_lines(path), expected(5));
    EXPECT_EQ(log.rows_written(), 5);
}

// A run cut short inside a block (an unplugged board, the program left)
// keeps the frames it read: closing writes them.
TEST_F(FrameLogFile, ClosingWritesThePartOfABlockHeld) {
    open();
    add_rows(0, 2);
    ASSERT_TRUE(log.end_block(&error));
    add_rows(2, 3);
    ASSERT_TRUE(log.close(&error)) << error;
    EXPECT_FALSE(log.is_open());
    EXPECT_EQ(file_lines(path), expected(5));
    EXPECT_EQ(log.rows_written(), 5);
}

// A full disk: the file opens, and the first block's write fails. The log
// closes with the system's reason once; later frames and blocks are
// dropped without a second failure.
TEST_F(FrameLogFile, AFullDiskClosesTheLogWithItsReason) {
    ASSERT_TRUE(log.open("/dev/full", "2026-12-13 14:29:31", &error)) << error;
    add_rows(0, 4);
    EXPECT_FALSE(log.end_block(&error));
    EXPECT_EQ(error, "No space left on device");
    EXPECT_FALSE(log.is_open());
    EXPECT_EQ(log.rows_written(), 0);
    error.clear();
    add_rows(4, 4);
    EXPECT_TRUE(log.end_block(&error));
    EXPECT_TRUE(log.close(&error));
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(FrameLogFile, APathThatCannotBeWrittenIsRefusedAtOpen) {
    // A named pipe that nobody reads would hold the open for ever.
    const std::string pipe = temp_path("frames.fifo");
    std::remove(pipe.c_str());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {temp_path("no such folder/frames.csv"), "No such file or directory"},
        {::testing::TempDir(), "Is a directory"},
        {"", "No such file or directory"},
        {pipe, "No such device or address"},
    };
    for (const auto& c : cases) {
        error.clear();
        EXPECT_FALSE(log.open(c.path, "2026-12-13 14:29:31", &error)) << c.path;
        EXPECT_EQ(error, c.reason) << c.path;
        EXPECT_FALSE(log.is_open()) << c.path;
    }
    std::remove(pipe.c_str());
}

// The trend holds what the plot draws: each reading and each block's mean
// as a step over the readings it was taken over.
TEST(Trend, ReadingsAndBlockMeansOfTheChosenResult) {
    conv::Trend trend;
    // Two blocks of two readings and a block still open.
    trend.add(0.1, {0.1, 0.2, 0.3, 20.0, 0.0});
    trend.add(0.2, {0.3, 0.4, 0.5, 22.0, 0.0});
    trend.end_block({0.2, 0.3, 0.4, 21.0, 0.0});
    trend.add(0.3, {0.5, 0.6, 0.7, 24.0, 0.0});
    trend.add(0.4, {0.7, 0.8, 0.9, 26.0, 0.0});
    trend.end_block({0.6, 0.7, 0.8, 25.0, 0.0});
    trend.end_block({}); // nothing has been read since: no block
    trend.add(0.5, {0.9, 1.0, 1.1, 28.0, 0.0});
    trend.add(0.6, {1.1, 1.2, 1.3, 30.0, 0.0});

    const struct {
        conv::TrendQuantity quantity;
        std::vector<double> y, means;
    } cases[] = {
        {conv::TrendQuantity::AveragePower, {0.1, 0.3, 0.5, 0.7, 0.9, 1.1}, {0.2, 0.2, 0.6, 0.6}},
        {conv::TrendQuantity::RmsCurrent, {0.2, 0.4, 0.6, 0.8, 1.0, 1.2}, {0.3, 0.3, 0.7, 0.7}},
        {conv::TrendQuantity::RmsVoltage, {0.3, 0.5, 0.7, 0.9, 1.1, 1.3}, {0.4, 0.4, 0.8, 0.8}},
        {conv::TrendQuantity::Temperature, {20, 22, 24, 26, 28, 30}, {21, 21, 25, 25}},
    };
    for (const auto& c : cases) {
        std::vector<double> x, y;
        trend.series(c.quantity, &x, &y);
        EXPECT_EQ(x, (std::vector<double>{0.1, 0.2, 0.3, 0.4, 0.5, 0.6}));
        EXPECT_EQ(y, c.y);
        trend.mean_steps(c.quantity, &x, &y);
        EXPECT_EQ(x, (std::vector<double>{0.1, 0.2, 0.3, 0.4}));
        EXPECT_EQ(y, c.means);
    }
}

// Hours of frames: the trend keeps the newest readings, and the blocks
// among them; a block partly scrolled out starts where the readings do.
TEST(Trend, ScrollsOverTheNewestReadings) {
    conv::Trend trend;
    constexpr int kBlock = 100;
    const int total = static_cast<int>(conv::Trend::kCapacity) + 150;
    for (int i = 0; i < total; ++i) {
        trend.add(i, {static_cast<double>(i), 0, 0, 0, 0});
        if ((i + 1) % kBlock == 0) {
            trend.end_block({static_cast<double>(i / kBlock), 0, 0, 0, 0});
        }
    }
    ASSERT_EQ(trend.readings().size(), conv::Trend::kCapacity);
    EXPECT_EQ(trend.readings().front().seconds, 150.0);
    EXPECT_EQ(trend.readings().back().seconds, total - 1.0);
    // Blocks 0 (readings 0..99) is gone; block 1 (100..199) is partly held.
    ASSERT_FALSE(trend.blocks().empty());
    EXPECT_EQ(trend.blocks().front().means[0], 1.0);
    std::vector<double> x, y;
    trend.mean_steps(conv::TrendQuantity::AveragePower, &x, &y);
    EXPECT_EQ(x.front(), 150.0);
    EXPECT_EQ(x[1], 199.0);
    EXPECT_EQ(x.back(), (total / kBlock) * kBlock - 1.0);
    EXPECT_EQ(y.back(), total / kBlock - 1.0);

    trend.clear();
    trend.series(conv::TrendQuantity::AveragePower, &x, &y);
    EXPECT_TRUE(x.empty());
    EXPECT_TRUE(trend.blocks().empty());
}

} // namespace
