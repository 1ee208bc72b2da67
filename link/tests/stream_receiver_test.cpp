// The stream receiver's core on the whole threaded capture path (receiver
// on its own thread, lumolink, lumodrv on the kernel stand-in with its DPC
// thread, the bus and the simulated board's threads), without the user
// interface: this is the test the ThreadSanitizer round runs the receiver
// in.
#include "link/stream_receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "lumolink/simulated_bench.h"
#include "protocol/board_protocol.h"

namespace {

constexpr int32_t kUntouched = 0x7FFFFFFF;

class StreamReceiver : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { setenv("LUMO_BUS", "sim", 1); }
    void SetUp() override {
        ASSERT_NE(lumo::Bench(), nullptr);
        ASSERT_TRUE(lumo::Bench()->plug());
        ASSERT_EQ(Lumo_Open(0, &handle), LUMO_OK);
        ASSERT_EQ(Lumo_SetTimeouts(987, 876), LUMO_OK);
        // What a stream stores does not depend on keeping pace: the board
        // runs at a quarter of its rate, which leaves the receiver 20 ms
        // per block even in a sanitizer build.
        board().set_time_scale(0.25);
    }
    void TearDown() override {
        board().set_time_scale(1.0);
        board().usb().set_mute(false);
        flush_after_early_end();
        Lumo_Close(handle);
    }
    // A stream cut short: the power-up command ends the board's sending,
    // and what it sent before it took the command is flushed once the
    // board has been quiet for a while.
    void flush_after_early_end() {
        const uint8_t power_up[6] = {0xA0};
        uint32_t n = 0;
        Lumo_Write(handle, power_up, 6, &n);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (board().sending() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // What was on the bus when the board stopped lands first.
        board().usb().wait_idle();
        Lumo_FlushBuffers(handle);
    }
    static sim::SimBoard& board() { return lumo::Bench()->board(); }

    // A stream of the current pair (registers 7/8) with `index` samples.
    ReceiverResult receive(int index, std::vector<int32_t>& out, int* stored,
                           const std::atomic<bool>* cancel = nullptr) {
        const uint8_t packet[6] = {board::kCmdStream,           0x0E, 0x10, 0,
                                   static_cast<uint8_t>(index), 0};
        out.assign(2 * board::kSampleCounts[index] + board::kBlockWords, kUntouched);
        StreamReception stream{};
        stream.packet = packet;
        stream.words = 2 * board::kSampleCounts[index];
        stream.sign_extend = true;
        stream.out = out.data();
        stream.room = out.size();
        stream.block = block;
        stream.cancel = cancel;
        ReceiverResult result = kReceiverComplete;
        // The receiver runs on a thread of its own, as on the program's
        // time-critical worker.
        std::thread receiver([&] { result = ReceiveStream(handle, stream, stored); });
        receiver.join();
        return result;
    }

    LUMO_HANDLE handle = nullptr;
    uint8_t block[64] = {};
};

TEST_F(StreamReceiver, StoresWholeBlocksOfSignedCodes) {
    for (int index : {0, 6}) { // 16 and 1024 pairs
        std::vector<int32_t> words;
        int stored = 0;
        // Even a slowed board overruns a host that a loaded machine holds
        // up for longer than two blocks; keeping pace is the capture
        // benchmark's measure, so a stream that overran is tried again.
        ReceiverResult result = kReceiverOverrun;
        for (int attempt = 0; attempt < 3 && result == kReceiverOverrun; ++attempt) {
            result = receive(index, words, &stored);
            if (result == kReceiverOverrun) {
                flush_after_early_end();
            }
        }
        ASSERT_EQ(result, kReceiverComplete) << index;
        const int wanted = 2 * board::kSampleCounts[index];
        EXPECT_GE(stored, wanted) << index;
        EXPECT_EQ(stored % board::kBlockWords, 0) << index;
        EXPECT_NE(words[wanted - 1], kUntouched) << index;
        // Signed 24-bit codes of the line's current (0.5 of full scale).
        const auto [low, high] = std::minmax_element(words.begin(), words.begin() + wanted);
        EXPECT_GE(*low, -8388608) << index;
        EXPECT_LT(*high, 8388608) << index;
        if (index == 6) {
            EXPECT_LT(*low, -3000000);
            EXPECT_GT(*high, 3000000);
        }
    }
}

TEST_F(StreamReceiver, ABoardThatFallsSilentEndsTheStream) {
    std::vector<int32_t> words;
    int stored = -1;
    std::thread silencer([] {
        // Once a few blocks are in, the controller hangs.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (board().words() < 200 && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        board().usb().set_mute(true);
    });
    const ReceiverResult result = receive(12, words, &stored);
    silencer.join();
    EXPECT_EQ(result, kReceiverBoardSilent);
    EXPECT_LT(stored, 2 * 65536);
    EXPECT_EQ(stored % board::kBlockWords, 0);
}

TEST_F(StreamReceiver, ACancelEndsTheStreamAtTheNextPoll) {
    std::vector<int32_t> words;
    int stored = -1;
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (board().words() < 200 && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        cancel = true;
    });
    EXPECT_EQ(receive(12, words, &stored, &cancel), kReceiverCancelled);
    canceller.join();
    EXPECT_LT(stored, 2 * 65536);
    cancel = true;
    EXPECT_EQ(receive(0, words, &stored, &cancel), kReceiverCancelled)
        << "cancelled before it began";
    EXPECT_EQ(stored, 0);
}

} // namespace
