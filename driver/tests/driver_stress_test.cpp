// Reads, status requests and flushes from several threads against an
// unpaced stream (run under ThreadSanitizer too).
#include <atomic>

#include "driver_fixture.h"

namespace {

using testing_support::eventually;

// Runs two readers, a status poller and a flusher on one handle against a board that streams
// without pacing. The readers count 60-byte reads as blocks and any other nonzero length as bad,
// and every thread counts its failed calls. The main thread waits, for up to 60 seconds, until all
// 20 flushes are done and at least one block has come through. It then stops and joins the threads
// before checking the counters.
class DriverStress : public DriverFixture {
  protected:
    void SetUp() override { SetUpBoard(sim::UsbLayout::Board, /*unpaced=*/true); }
};

TEST_F(DriverStress, ConcurrentReadsStatusAndFlushes) {
    ASSERT_EQ(plugged, STATUS_SUCCESS);
    file = open();
    ASSERT_NE(file, nullptr);
    // Starts the stream with the same command that the surprise-removal test uses.
    ASSERT_EQ(write({0xF8, 0x0E, 0x10, 0, 12, 0}), STATUS_SUCCESS);
    // These are shared with the threads by reference, so every thread must be joined before this
    // scope ends.
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0}, bad_sizes{0}, failures{0};
    constexpr int kFlushes = 20;
    std::atomic<int> flushes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            while (!stop) {
                uint8_t buffer[4096];
                ULONG n = 0;
                if (kernel::user::DeviceIoControl(file, IOCTL_KORVEL_READ, nullptr, 0, buffer,
                                                  sizeof buffer, &n) != STATUS_SUCCESS) {
                    ++failures;
                }
                // Zero means the read found nothing waiting; any other size besides 60 is counted
                // as a broken block.
                if (n == 60) {
                    ++blocks;
                } else if (n != 0) {
                    ++bad_sizes;
                }
            }
        });
    }
    threads.emplace_back([&] {
        while (!stop) {
            uint8_t reply[4];
            ULONG n = 0;
            if (kernel::user::DeviceIoControl(file, IOCTL_KORVEL_GET_STATUS, nullptr, 0, reply, 4,
                                              &n) != STATUS_SUCCESS) {
                ++failures;
            }
        }
    });
    threads.emplace_back([&] {
        // Flushes are spaced 10 ms apart, so reads and new blocks happen between them.
        for (int i = 0; i < kFlushes && !stop; ++i) {
            ULONG n = 0;
            if (kernel::user::DeviceIoControl(file, IOCTL_KORVEL_FLUSH, nullptr, 0, nullptr, 0,
                                              &n) != STATUS_SUCCESS) {
                ++failures;
            }
            ++flushes;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // Runs until every flush has been made and blocks have come through,
    // however slow the machine (bounded, for a driver that stops delivering).
    EXPECT_TRUE(eventually([&] { return flushes.load() == kFlushes && blocks.load() > 0; },
                           std::chrono::seconds(60)));
    // Setting stop ends the reader and status loops; the flusher has already finished its 20
    // flushes.
    stop = true;
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_GT(blocks.load(), 0);
    EXPECT_EQ(bad_sizes.load(), 0) << "every read is one whole block or nothing";
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
