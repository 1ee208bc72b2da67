// Every entry on every length from 1 to 300 and on awkward large lengths
// (primes, 2^k - 1, 2^k + 1, products of large primes), against FFTW's
// long-double complex transform; and running out of memory at each of a
// transform's allocations in turn.
#include <cmath>
#include <cstdlib>
#include <fftw3.h>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "fft_reference.h"
#include "numeric/fft.h"
#include "numeric/fft_engine.h"
#include "numeric/fft_tables.h"

namespace {

Spectrum fftw_complex(const std::vector<double>& re, const std::vector<double>& im, int sign) {
    const int n = static_cast<int>(re.size());
    auto* buf = static_cast<fftwl_complex*>(fftwl_malloc(sizeof(fftwl_complex) * n));
    fftwl_plan plan = fftwl_plan_dft_1d(n, buf, buf, sign, FFTW_ESTIMATE);
    for (int i = 0; i < n; ++i) {
        buf[i][0] = re[i];
        buf[i][1] = im[i];
    }
    fftwl_execute(plan);
    Spectrum s{std::vector<long double>(n), std::vector<long double>(n)};
    for (int k = 0; k < n; ++k) {
        s.re[k] = buf[k][0];
        s.im[k] = buf[k][1];
    }
    fftwl_destroy_plan(plan);
    fftwl_free(buf);
    return s;
}

std::vector<double> random_values(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> v(n);
    for (auto& x : v) {
        x = value(gen);
    }
    return v;
}

std::vector<int> sweep_lengths() {
    std::vector<int> lengths;
    for (int n = 1; n <= 300; ++n) {
        lengths.push_back(n);
    }
    for (int n :
         {511,  512,  513,  997,      998,  999,  1000, 1009, 1021,  1023,  1024,  1025,     1994,
          2018, 2047, 2049, 3 * 1013, 4095, 4097, 8191, 8193, 65535, 65536, 65537, 499 * 503}) {
        lengths.push_back(n);
    }
    return lengths;
}

// Rounding grows with log n; the mixed-radix butterflies carry 14-digit
// constants.
constexpr double kBound = 1e-13;

TEST(FFTSweep, ReFFTOnEveryLength) {
    for (int n : sweep_lengths()) {
        auto x = random_values(n, 11u + static_cast<unsigned>(n));
        const auto ref = fftw_complex(x, std::vector<double>(n, 0.0), FFTW_FORWARD);
        std::vector<double> y(n, 7.0);
        ASSERT_EQ(ReFFT(x.data(), y.data(), n), kNumOk) << "n=" << n;
        EXPECT_LT(relative_rms_error(x, y, ref), kBound) << "n=" << n;
    }
}

TEST(FFTSweep, CxFFTAndCxInvFFTOnEveryLength) {
    for (int n : sweep_lengths()) {
        const auto re0 = random_values(n, 21u + static_cast<unsigned>(n));
        const auto im0 = random_values(n, 31u + static_cast<unsigned>(n));
        const auto forward = fftw_complex(re0, im0, FFTW_FORWARD);
        auto re = re0, im = im0;
        ASSERT_EQ(CxFFT(re.data(), im.data(), n, Log2(n)), kNumOk) << "n=" << n;
        EXPECT_LT(relative_rms_error(re, im, forward), kBound) << "forward n=" << n;

        auto inverse = fftw_complex(re0, im0, FFTW_BACKWARD);
        for (int k = 0; k < n; ++k) {
            inverse.re[k] /= n;
            inverse.im[k] /= n;
        }
        re = re0;
        im = im0;
        CxInvFFT(re.data(), im.data(), n, Log2(n));
        EXPECT_LT(relative_rms_error(re, im, inverse), kBound) << "inverse n=" << n;
    }
}

TEST(FFTSweep, LengthsBelowOneAreRefused) {
    for (int n : {0, -1, -1024, -2147483647 - 1}) {
        double x[1] = {5.0}, y[1] = {6.0};
        EXPECT_EQ(ReFFT(x, y, n), kNumCountBelowOne) << "n=" << n;
        EXPECT_EQ(CxFFT(x, y, n, 0), kNumCountBelowOne) << "n=" << n;
        CxInvFFT(x, y, n, 0);
        EXPECT_EQ(x[0], 5.0);
        EXPECT_EQ(y[0], 6.0);
    }
}

int allocations_left = 0;
void* failing_malloc(std::size_t bytes) {
    if (allocations_left <= 0) {
        return nullptr;
    }
    --allocations_left;
    return std::malloc(bytes);
}

// Runs `transform` with 0, 1, 2, ... allocations allowed until it succeeds;
// every failure must report out of memory and leave the data as it was.
// With the length's tables built beforehand ("warm"), the failures reach
// the steps after them, which a cold start never fails (the table's own
// set-up leaves a work area in the cache).
template <typename Transform> void fail_each_allocation(int n, bool warm, Transform transform) {
    std::vector<FFTWorkArea*> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(FFTBufferAcquire());
    }
    FFTTableCacheClear();
    if (warm) {
        auto a = random_values(n, 5);
        auto b = random_values(n, 6);
        ASSERT_EQ(transform(a.data(), b.data(), n), kNumOk) << "n=" << n;
        // Drain the work areas that run left in the cache.
        for (int i = 0; i < 2; ++i) {
            held.push_back(FFTBufferAcquire());
        }
    }
    for (int budget = 0; budget < 50; ++budget) {
        auto a = random_values(n, 5);
        auto b = random_values(n, 6);
        const auto a0 = a, b0 = b;
        allocations_left = budget;
        fft_malloc = failing_malloc;
        const int status = transform(a.data(), b.data(), n);
        fft_malloc = std::malloc;
        if (status == kNumOk) {
            break;
        }
        ASSERT_EQ(status, kNumOutOfMemory) << "n=" << n << " budget=" << budget;
        EXPECT_EQ(a, a0) << "n=" << n << " budget=" << budget;
        EXPECT_EQ(b, b0) << "n=" << n << " budget=" << budget;
    }
    for (auto* area : held) {
        FFTBufferRelease(area);
    }
}

TEST(FFTSweep, RunningOutOfMemoryAtEachAllocationOfEveryEntry) {
    for (const bool warm : {false, true}) {
        for (int n : {2, 3, 16, 1024, 1000, 1009, 2018, 2047}) {
            SCOPED_TRACE(warm ? "tables built" : "tables not built");
            fail_each_allocation(n, warm,
                                 [](double* a, double* b, int len) { return ReFFT(a, b, len); });
            fail_each_allocation(
                n, warm, [](double* a, double* b, int len) { return CxFFT(a, b, len, Log2(len)); });
            fail_each_allocation(n, warm, [](double* a, double* b, int len) {
                // CxInvFFT has no status: out of memory shows as untouched data.
                const auto before = std::vector<double>(a, a + len);
                CxInvFFT(a, b, len, Log2(len));
                return std::vector<double>(a, a + len) == before ? kNumOutOfMemory : kNumOk;
            });
        }
    }
}

// Results stored by earlier versions were computed with the butterflies'
// 14-digit constants; an impulse at point 1 shows each constant unmixed.
TEST(FFTSweep, ButterfliesKeepTheirFourteenDigitConstants) {
    struct Case {
        int n, bin;
        double re, im;
    };
    const Case cases[] = {
        {3, 1, -0.5, -0.86602540378444},
        {5, 1, -0.25 + 0.55901699437495, -0.95105651629515},
        {5, 2, -0.25 - 0.55901699437495, -0.95105651629515 + 0.36327126400268},
        {8, 1, 0.70710678118655, -0.70710678118655},
    };
    for (const auto& c : cases) {
        std::vector<double> re(c.n, 0.0), im(c.n, 0.0);
        re[1] = 1.0;
        ASSERT_EQ(CxFFT(re.data(), im.data(), c.n, Log2(c.n)), kNumOk);
        EXPECT_EQ(re[c.bin], c.re) << "n=" << c.n << " bin=" << c.bin;
        EXPECT_EQ(im[c.bin], c.im) << "n=" << c.n << " bin=" << c.bin;
    }
}

int allocations_requested = 0;
void* refusing_malloc(std::size_t) {
    ++allocations_requested;
    return nullptr;
}

// From 2^29 on, Bluestein's power-of-two length 4 * 2^floor(log2 n) no
// longer fits in an int. Such a length is refused as out of memory before
// anything is sized from it. The arrays are never touched, so small ones
// stand in for the caller's.
TEST(FFTSweep, BluesteinLengthsTooLongForTheConvolutionAreRefused) {
    for (int n : {536870923, 1073741827, 2147483647}) {
        ASSERT_EQ(ChooseFFTPath(n), FFTPath::Bluestein) << "n=" << n;
        double x[1] = {5.0}, y[1] = {6.0};
        allocations_requested = 0;
        fft_malloc = refusing_malloc;
        const int real = ReFFT(x, y, n);
        const int complex = CxFFT(x, y, n, Log2(n));
        fft_malloc = std::malloc;
        EXPECT_EQ(real, kNumOutOfMemory) << "n=" << n;
        EXPECT_EQ(complex, kNumOutOfMemory) << "n=" << n;
        EXPECT_EQ(allocations_requested, 0) << "n=" << n;
        EXPECT_EQ(x[0], 5.0);
        EXPECT_EQ(y[0], 6.0);
    }
}

} // namespace
