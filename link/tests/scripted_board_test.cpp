// Inputs the link's fuzz targets found, replayed through the same scripted
// board: each must now end the way the table says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/capture.h"
#include "link/fuzz/fuzz_board.h"
#include "link/fuzz/link_inputs.h"
#include "link/link.h"
#include "platform/ui/popup_script.h"

namespace {

class ScriptedBoard : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { fuzz::SetUpBoard(); }
};

std::vector<uint8_t> block_of(uint8_t fill, std::size_t n) {
    std::vector<uint8_t> b{static_cast<uint8_t>(n)};
    b.insert(b.end(), n, fill);
    return b;
}

// A stream of one sample pair (one block): [code 0x0E] [samples 1]
// [channels 2] [index 0] [delay 0] [one transfer] then the transfer.
std::vector<uint8_t> one_block_stream(std::size_t block_bytes) {
    std::vector<uint8_t> in{0x0E, 0x00, 0x01, 0x00, 0x00, 0x04};
    const auto block = block_of(0x81, block_bytes);
    in.insert(in.end(), block.begin(), block.end());
    return in;
}

struct StreamCase {
    const char* name;
    std::vector<uint8_t> input;
    bool complete; // stored without a message
};

TEST_F(ScriptedBoard, StreamBlocks) {
    const StreamCase cases[] = {
        {"whole block", one_block_stream(60), true},
        // The board stops 58 bytes into the only block: the rest of the
        // receive buffer held the block before, and was stored as samples.
        {"block cut short", one_block_stream(58), false},
        {"block of 2 bytes", one_block_stream(2), false},
        {"no block", {0x0E, 0x00, 0x01, 0x00, 0x00, 0x00}, false},
    };
    for (const StreamCase& c : cases) {
        const fuzz::StreamOutcome out = fuzz::RunStream(c.input.data(), c.input.size());
        EXPECT_TRUE(out.link_released) << c.name;
        if (c.complete) {
            EXPECT_EQ(out.status, 0) << c.name;
            EXPECT_FALSE(out.reported) << c.name;
            EXPECT_EQ(capture_buffer[0], static_cast<int32_t>(0xFF818181)) << "sign-extended";
        } else {
            EXPECT_NE(out.status, 0) << c.name;
            ASSERT_EQ(ui::script::ShownPopups().size(), 1u) << c.name;
            EXPECT_EQ(ui::script::ShownPopups()[0].text, "USB error.") << c.name;
        }
    }
}

} // namespace
