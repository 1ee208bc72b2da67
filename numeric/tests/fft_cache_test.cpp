// The work-area cache under concurrent transforms (also run under
// ThreadSanitizer).
#include <barrier>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "fft_reference.h"
#include "numeric/fft.h"
#include "numeric/fft_engine.h"
#include "platform/sync/named_mutex.h"

namespace {

// Runs first, while the cache's lock does not exist yet.
TEST(FFTBufferCache, ALockThatCannotBeCreatedReportsOutOfMemory) {
    auto x = random_24bit_signal(1000, 1);
    std::vector<double> y(1000, 2.0);
    const auto x0 = x, y0 = y;
    oslock::SetNamedMutexCreationFails(true);
    const int status = ReFFT(x.data(), y.data(), 1000);
    oslock::SetNamedMutexCreationFails(false);
    EXPECT_EQ(status, kNumOutOfMemory);
    EXPECT_EQ(x, x0);
    EXPECT_EQ(y, y0);
    EXPECT_EQ(FFTBufferCachedCount(), 0);
}

TEST(FFTBufferCache, FiveConcurrentHoldersLeaveFourAreasAndFreeTheFifth) {
    constexpr int kThreads = 5;
    std::barrier all_acquired(kThreads);
    std::vector<std::thread> threads;
    std::vector<FFTWorkArea*> areas(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            areas[t] = FFTBufferAcquire(); // first use races to create the lock
            all_acquired.arrive_and_wait();
            FFTBufferRelease(areas[t]);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (auto* area : areas) {
        EXPECT_NE(area, nullptr);
    }
    EXPECT_EQ(FFTBufferCachedCount(), 4);
    EXPECT_EQ(FFTBufferOverflowFrees(), 1);
}

TEST(FFTBufferCache, ConcurrentTransformsAgreeWithASerialOne) {
    const int lengths[] = {3000, 1009, 4096, 999, 48000};
    std::vector<std::vector<double>> expected_re, expected_im;
    for (int n : lengths) {
        auto x = random_24bit_signal(n, 9);
        std::vector<double> y(n);
        ASSERT_EQ(ReFFT(x.data(), y.data(), n), kNumOk);
        expected_re.push_back(x);
        expected_im.push_back(y);
    }
    std::vector<std::thread> threads;
    std::vector<int> mismatches(std::size(lengths), 0);
    for (std::size_t t = 0; t < std::size(lengths); ++t) {
        threads.emplace_back([&, t] {
            const int n = lengths[t];
            for (int round = 0; round < 3; ++round) {
                auto x = random_24bit_signal(n, 9);
                std::vector<double> y(n);
                if (ReFFT(x.data(), y.data(), n) != kNumOk || x != expected_re[t] ||
                    y != expected_im[t]) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (std::size_t t = 0; t < std::size(lengths); ++t) {
        EXPECT_EQ(mismatches[t], 0) << "n=" << lengths[t];
    }
    EXPECT_EQ(FFTBufferCachedCount(), 4);
}

} // namespace
