// The controller's receive side on its own: command bytes in transfers of
// any size, memory writes that keep it busy, flushes between packets. The
// clock is the test's, so nothing here waits.
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "sim/controller/command_receiver.h"
#include "sim/controller/protocol.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

class CommandReceiverTest : public ::testing::Test {
  protected:
    void send(const Bytes& bytes) { commands.receive(bytes.data(), bytes.size()); }

    std::shared_ptr<LineSource> line = std::make_shared<LineSource>();
    Qz4417 chip{line, 1};
    NvStore nv;
    std::vector<Bytes> replies;
    Firmware firmware{chip, nv, [this](Bytes reply) {
                          replies.push_back(std::move(reply));
                          return true;
                      }};
    CommandReceiver commands{firmware};
    CommandReceiver::Clock::time_point t0{};
};

TEST_F(CommandReceiverTest, APacketSplitAcrossTransfersRunsOnceWhole) {
    send({0x4A, 0x10});
    commands.run(t0, 0s);
    send({0x00, 0x00, 0x00});
    commands.run(t0, 0s);
    EXPECT_EQ(chip.read(5), 4000u) << "five bytes are not a command";
    send({0x00, 0x0A, 0, 0, 0, 0, 0});
    commands.run(t0, 0s);
    EXPECT_EQ(chip.read(5), 0x10u);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(GetWord(replies[0].data()), 0x10u) << "the read after the write";
}

TEST_F(CommandReceiverTest, AMemoryWriteHoldsTheCommandsAfterIt) {
    send({0xFE, 8, 'X', 0, 0, 0, 0xFD, 0, 0, 0, 0, 0});
    commands.run(t0, 5ms);
    EXPECT_TRUE(replies.empty()) << "the identification waits for the write";
    EXPECT_FALSE(commands.ready(t0 + 4ms));
    EXPECT_TRUE(commands.ready(t0 + 5ms));
    commands.run(t0 + 5ms, 5ms);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(std::string(replies[0].begin(), replies[0].end()), "EVK4417AX");
}

// A flush while the memory is busy drops only the half packet after the
// commands already received; those still run, in order.
TEST_F(CommandReceiverTest, AFlushKeepsWholePacketsWaitingForTheMemory) {
    send({0xFE, 0, 'Q', 0, 0, 0, 0xFE, 1, 'Z', 0, 0, 0, 0xFD, 0, 0, 0, 0, 0, 0x4A, 0x90});
    commands.run(t0, 5ms);
    EXPECT_EQ(commands.drop_partial_packet(), 2u);
    send({0x0A, 0, 0, 0, 0, 0});
    for (auto t = t0; commands.packet_waiting(); t += 5ms) {
        commands.run(t, 5ms);
    }
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(std::string(replies[0].begin(), replies[0].end()), "QZK4417A0");
    EXPECT_EQ(GetWord(replies[1].data()), 4000u) << "the cycle count, not the half write";
}

} // namespace
} // namespace sim
