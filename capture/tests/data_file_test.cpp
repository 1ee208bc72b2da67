// The data-file reader on damaged files, byte for byte: what it refuses
// must keep what the buffers and settings held, and what it accepts must
// save and load again as the same block.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "capture/data_file.h"
#include "capture/sample_buffers.h"
#include "platform/textio/testing/failing_stream.h"
#include "platform/ui/popup_script.h"

namespace {

const char kIncompatible[] = "ERROR: Incompatible Data File";

class DataFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::script::EnablePopupScript(true);
        ui::script::ClearShownPopups();
        std::snprintf(part, sizeof part, "%s", "QZ4417");
        fs = 1000.0;
        samples = 16;
        range = 8388608;
        for (int i = 0; i < samples; ++i) {
            work_samples[i] = 100 + i;
        }
    }
    void TearDown() override { ui::script::EnablePopupScript(false); }

    static std::string path(const char* name) { return ::testing::TempDir() + name; }
    static int load(const std::string& bytes) {
        std::ofstream(path("damaged.add"), std::ios::binary) << bytes;
        return read_data_file(path("damaged.add"));
    }
    static std::vector<std::string> messages() {
        std::vector<std::string> texts;
        for (const auto& popup : ui::script::ShownPopups()) {
            texts.push_back(popup.text);
        }
        return texts;
    }
};

// A NUL byte inside the tag or the rate makes that item unreadable: a tag
// cut at the NUL was stored empty, and the next saved file began with the
// rate in the tag's place; a rate cut at the NUL was taken as a number.
TEST_F(DataFile, ANulByteMakesTheTagOrTheRateUnreadable) {
    using namespace std::string_literals;
    const struct {
        const char* what;
        std::string bytes;
        const char* part;
        double fs;
    } cases[] = {
        {"tag of a NUL byte", "\0\n3\n2\r8\r5\r6"s, "QZ4417", 3.0},
        {"NUL inside the tag", "QZ\0X\r\n4000\r\n2\r\n8\r\n5\r\n6\r\n"s, "QZ4417", 4000.0},
        {"NUL after the rate",
         "X\r\n4000\0"
         "7\r\n2\r\n8\r\n5\r\n6\r\n"s,
         "X", 1000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        EXPECT_EQ(load(c.bytes), 0) << "the block itself is whole";
        EXPECT_EQ(messages(), std::vector<std::string>{kIncompatible});
        EXPECT_STREQ(part, c.part);
        EXPECT_EQ(fs, c.fs);
        EXPECT_EQ(samples, 2);
        EXPECT_EQ(range, 8);
        EXPECT_EQ(work_samples[0], 5);
        EXPECT_EQ(work_samples[1], 6);

        ui::script::ClearShownPopups();
        ASSERT_EQ(write_data_file(path("saved.add")), 0);
        std::snprintf(part, sizeof part, "%s", "other");
        EXPECT_EQ(read_data_file(path("saved.add")), 0);
        EXPECT_TRUE(messages().empty()) << "a saved block loads cleanly";
        EXPECT_STREQ(part, c.part);
        EXPECT_EQ(fs, c.fs);
    }
}

// A folder chosen as the data file opens on Linux but is no file: it is
// said to be one that cannot be opened, and nothing held changes.
TEST_F(DataFile, AFolderIsAFileThatCannotBeOpened) {
    EXPECT_EQ(read_data_file(::testing::TempDir()), kDataFileNotOpened);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(samples, 16);
}

// "...5 6" may have been "...5 6789" on the disk: a read that fails is
// no end of the file, and the block it gave is refused whole.
TEST_F(DataFile, AReadThatFailsKeepsWhatWasHeld) {
    for (const char* text : {"X 3000 2 8 5 6", "X 3000 2 8 5", "X 3000 2 8"}) {
        SCOPED_TRACE(text);
        SetUp();
        textio::testing::FailingStream source(text);
        std::FILE* file = source.open();
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(read_data_file(file), kDataFileRefused);
        std::fclose(file);
        EXPECT_EQ(messages(), std::vector<std::string>{kIncompatible});
        EXPECT_STREQ(part, "QZ4417");
        EXPECT_EQ(fs, 1000.0);
        EXPECT_EQ(samples, 16);
        EXPECT_EQ(range, 8388608);
        EXPECT_EQ(work_samples[0], 100);
        EXPECT_EQ(work_samples[1], 101);
    }
}

// A file wrong in several items (cut short after its tag, or no text at
// all) is one incompatible file: one message, not one per item.
TEST_F(DataFile, AFileWrongInSeveralItemsIsNamedOnce) {
    using namespace std::string_literals;
    for (const std::string& bytes : {"x\n"s, "x"s, "\0\0\0"s, "x 0 0"s, "x abc 2 0 5"s}) {
        SCOPED_TRACE(bytes);
        SetUp();
        EXPECT_NE(load(bytes), 0);
        EXPECT_EQ(messages(), std::vector<std::string>{kIncompatible});
    }
}

} // namespace
