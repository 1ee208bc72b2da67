// The work-area cache and the per-length table cache under concurrent
// transforms (also run under ThreadSanitizer).
#include <barrier>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "fft_reference.h"
#include "numeric/fft.h"
#include "numeric/fft_engine.h"
#include "numeric/fft_tables.h"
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

// A table that the cache drops while a transform holds it must stay valid
// until that transform releases it (AddressSanitizer sees a use after free
// otherwise; here the contents are checked too).
TEST(FFTTableCache, AHeldTableOutlivesItsEviction) {
    FFTTableCacheClear();
    const int n = 64;
    const FFTTable* held =
        FFTTableAcquire(FFTTableKind::SplitRadix, n, RealFFTTableSize(n), RealFFTTableBuild);
    ASSERT_NE(held, nullptr);
    std::vector<double> expected(RealFFTTableSize(n));
    RealFFTTableBuild(expected.data(), n);
    for (int k = 0; k <= kTableCacheEntries; ++k) {
        const int m = 128 << k % 8;
        const FFTTableKind kind = k < 8 ? FFTTableKind::SplitRadix : FFTTableKind::MixedRadix;
        const std::size_t size = k < 8 ? RealFFTTableSize(m) : MixedRadixTableSize(m);
        const FFTTable* other =
            FFTTableAcquire(kind, m, size, k < 8 ? RealFFTTableBuild : MixedRadixTableBuild);
        ASSERT_NE(other, nullptr);
        FFTTableRelease(other);
    }
    EXPECT_EQ(FFTTableCachedCount(), kTableCacheEntries);
    const std::vector<double> seen(FFTTableData(held), FFTTableData(held) + expected.size());
    FFTTableRelease(held);
    EXPECT_EQ(seen, expected);
}

// A table larger than the whole cache is built and used but not cached: the
// tables cached already stay, and it is freed on its release (LeakSanitizer
// reports it otherwise). The builder leaves the entries untouched, so the
// pages are never written.
int leave_untouched(double[], int) {
    return 0;
}

TEST(FFTTableCache, ATableLargerThanTheCacheIsNotCached) {
    FFTTableCacheClear();
    const int n = 64;
    const FFTTable* small =
        FFTTableAcquire(FFTTableKind::SplitRadix, n, RealFFTTableSize(n), RealFFTTableBuild);
    ASSERT_NE(small, nullptr);
    FFTTableRelease(small);
    const std::size_t doubles = kTableCacheBytes / sizeof(double) + 1;
    const FFTTable* large =
        FFTTableAcquire(FFTTableKind::Bluestein, 1 << 22, doubles, leave_untouched);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(FFTTableCachedCount(), 1);
    FFTTableRelease(large);
    EXPECT_EQ(FFTTableCachedCount(), 1);
    EXPECT_LE(FFTTableCachedBytes(), kTableCacheBytes);
}

// Threads that start together race to build the same lengths' tables, and
// with more lengths than the cache holds, tables are dropped while other
// threads use them. Every result must equal the serial one bit for bit.
TEST(FFTTableCache, TablesSharedAndDroppedWhileThreadsTransform) {
    std::vector<int> lengths;
    for (int n = 64; n <= 8192; n *= 2) {
        lengths.push_back(n); // split radix
    }
    for (int n : {60, 360, 1000, 3000, 4095, 999, 1400, 96}) {
        lengths.push_back(n); // mixed radix
    }
    for (int n : {1009, 2018, 1013}) {
        lengths.push_back(n); // Bluestein, whose table needs a mixed-radix one
    }
    ASSERT_GT(lengths.size(), static_cast<std::size_t>(kTableCacheEntries));
    std::vector<std::vector<double>> expected_re, expected_im;
    for (int n : lengths) {
        auto x = random_24bit_signal(n, 21);
        std::vector<double> y(n);
        ASSERT_EQ(ReFFT(x.data(), y.data(), n), kNumOk);
        expected_re.push_back(x);
        expected_im.push_back(y);
    }
    FFTTableCacheClear();

    constexpr int kThreads = 4;
    std::barrier start(kThreads);
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < 2; ++round) {
                // Half the threads walk the lengths backwards, so that both
                // the same and different lengths meet.
                for (std::size_t i = 0; i < lengths.size(); ++i) {
                    const std::size_t c = t % 2 == 0 ? i : lengths.size() - 1 - i;
                    const int n = lengths[c];
                    auto x = random_24bit_signal(n, 21);
                    std::vector<double> y(n);
                    if (ReFFT(x.data(), y.data(), n) != kNumOk || x != expected_re[c] ||
                        y != expected_im[c]) {
                        ++mismatches[t];
                    }
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    }
    EXPECT_LE(FFTTableCachedCount(), kTableCacheEntries);
    EXPECT_LE(FFTTableCachedBytes(), kTableCacheBytes);
}

} // namespace
