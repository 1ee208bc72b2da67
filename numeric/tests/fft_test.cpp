/*
 * Tests how the FFT library factors a length into butterfly stages and picks the split-radix,
 * mixed-radix or Bluestein path for it. Results of ReFFT and CxFFT are compared with a long-double
 * direct DFT, and real input is checked for conjugate symmetry. Other tests cover
 * forward-then-inverse round trips and complex multiply. The last test shows that an allocator
 * failing at each successive call yields kNumOutOfMemory without changing the input. That test
 * swaps the global allocator hook fft_malloc and puts it back around each call.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

#include "fft_reference.h"
#include "numeric/fft.h"
#include "numeric/fft_engine.h"
#include "numeric/fft_tables.h"

namespace {

// Returns the factors that factorize writes from fact[1] onward; fact[0] is left out of the
// result, which is why the array holds kMaxFactors + 1 entries.
std::vector<int> factors_of(int n) {
    int nFact = 0;
    int fact[kMaxFactors + 1];
    factorize(n, &nFact, fact);
    return std::vector<int>(fact + 1, fact + 1 + nFact);
}

TEST(Factorize, OrdersTheFactorsAsTheStagesRunThem) {
    struct Case {
        int n;
        std::vector<int> factors;
    };
    // Each list multiplies back to n (3000 = 3*10*10*10, 48 = 4*3*4), and the order must match
    // exactly, since vectors compare element by element; n = 1 yields a single factor 1, and a
    // prime such as 65521 a single factor of itself.
    const Case cases[] = {
        {1, {1}},          {1000, {10, 10, 10}},   {3000, {3, 10, 10, 10}},      {96, {3, 4, 8}},
        {48, {4, 3, 4}},   {1400, {7, 2, 10, 10}}, {999, {37, 3, 3, 3}},         {49, {7, 7}},
        {2018, {1009, 2}}, {65521, {65521}},       {262144, {8, 8, 8, 8, 8, 8}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(factors_of(c.n), c.factors) << "n=" << c.n;
    }
}

TEST(Factorize, TablesOfPartialProducts) {
    int fact[kMaxFactors + 1], sofar[kMaxFactors + 1], remain[kMaxFactors + 1];
    // Starts at -1 so the assertion below only passes if the setup really wrote the count.
    int nFact = -1;
    // For 3000 the factors are {3, 10, 10, 10}: sofar[i] is the product of factors before stage i
    // and remain[i] of those after it, so sofar[2] = 3, sofar[4] = 3*10*10 = 300, remain[1] =
    // 3000/3 = 1000 and remain[4] = 3000/(300*10) = 1, while remain[0] holds n itself.
    transTableSetup(sofar, fact, remain, &nFact, 3000);
    ASSERT_EQ(nFact, 4);
    EXPECT_EQ(remain[0], 3000);
    EXPECT_EQ(sofar[1], 1);
    EXPECT_EQ(remain[1], 1000);
    EXPECT_EQ(sofar[2], 3);
    EXPECT_EQ(sofar[4], 300);
    EXPECT_EQ(remain[4], 1);
}

TEST(Log2, FloorOfTheBinaryLogarithm) {
    EXPECT_EQ(Log2(1), 0);
    EXPECT_EQ(Log2(2), 1);
    // 1009 lies between 2^9 = 512 and 2^10 = 1024, so the floor is 9.
    EXPECT_EQ(Log2(1009), 9);
    EXPECT_EQ(Log2(65536), 16);
    // Zero and negative arguments have no logarithm and both give -1.
    EXPECT_EQ(Log2(0), -1);
    EXPECT_EQ(Log2(-4), -1);
}

TEST(ReFFT, ChoosesThePathByTheLargestFactor) {
    EXPECT_EQ(ChooseFFTPath(4096), FFTPath::SplitRadix);
    EXPECT_EQ(ChooseFFTPath(3000), FFTPath::MixedRadix);
    EXPECT_EQ(ChooseFFTPath(999), FFTPath::MixedRadix);
    // 997 is prime yet still mixed-radix, while the prime 1009 and 2018 = 2*1009 go to Bluestein:
    // the largest factor decides.
    EXPECT_EQ(ChooseFFTPath(997), FFTPath::MixedRadix);
    EXPECT_EQ(ChooseFFTPath(1009), FFTPath::Bluestein);
    EXPECT_EQ(ChooseFFTPath(2018), FFTPath::Bluestein);
    // Both expected lengths are the smallest power of two not below 2n-1: 2*1009-1 = 2017 gives
    // 2048, and 2*2018-1 = 4035 gives 4096.
    EXPECT_EQ(BluesteinLength(1009), 2048);
    EXPECT_EQ(BluesteinLength(2018), 4096);
}

TEST(ReFFT, TrivialLengths) {
    double x[1] = {42.0};
    double y[1] = {99.0};
    // A one-point transform leaves x as it is, and y is written with 0 whatever it held (99 here),
    // since ReFFT takes its input as real.
    ASSERT_EQ(ReFFT(x, y, 1), kNumOk);
    EXPECT_EQ(x[0], 42.0);
    EXPECT_EQ(y[0], 0.0);

    // The DFT of a unit impulse is 1 in every bin with no imaginary part; the 5s in im show that
    // the imaginary output is overwritten, not added to.
    double impulse[4] = {1, 0, 0, 0};
    double im[4] = {5, 5, 5, 5};
    ASSERT_EQ(ReFFT(impulse, im, 4), kNumOk);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(impulse[k], 1.0);
        EXPECT_EQ(im[k], 0.0);
    }
    // Any count below one is refused with the same status, by both entry points.
    EXPECT_EQ(ReFFT(x, y, 0), kNumCountBelowOne);
    EXPECT_EQ(ReFFT(x, y, -3), kNumCountBelowOne);
    EXPECT_EQ(CxFFT(x, y, 0, 0), kNumCountBelowOne);
}

TEST(RealFFT, LeavesTheHalfComplexLayout) {
    double x[4] = {1, 2, 4, 8};
    // X[1] = 1 - 2i - 4 + 8i = -3 + 6i, so the four slots end as Re X[0] = 15, Re X[1] = -3, Re
    // X[2] = -5 (the Nyquist bin) and Im X[1] = 6; the third argument is 2 = Log2(4).
    RealFFT(x, 4, 2);
    EXPECT_EQ(x[0], 1 + 2 + 4 + 8);
    EXPECT_EQ(x[1], 1 - 4);
    EXPECT_EQ(x[2], 1 - 2 + 4 - 8);
    EXPECT_EQ(x[3], 8 - 2);
}

// Every path, including each butterfly radix, against the long-double DFT.
TEST(ReFFT, MatchesTheDirectTransformOnEveryPath) {
    // Powers of two, products of small radices, squares of primes (121, 343), the prime 997 and
    // the Bluestein lengths 1009 and 2018 together reach every path.
    const int lengths[] = {2,   3,   4,   5,    6,    7,    8,    10,   12,  14,  16,
                           30,  32,  48,  64,   80,   96,   100,  121,  128, 343, 360,
                           512, 997, 999, 1000, 1009, 1024, 1400, 2018, 2048};
    for (int n : lengths) {
        // Seeding with n gives each length its own signal, repeatable from run to run.
        auto x = random_24bit_signal(n, static_cast<unsigned>(n));
        const auto ref = long_double_dft(x, std::vector<double>(n, 0.0));
        std::vector<double> y(n, 0.0);
        ASSERT_EQ(ReFFT(x.data(), y.data(), n), kNumOk) << "n=" << n;
        EXPECT_LT(relative_rms_error(x, y, ref), 3e-13) << "n=" << n;
    }
}

TEST(ReFFT, RealInputGivesConjugateSymmetricBins) {
    // One length per path: 4096 split-radix, 3000 mixed-radix, 1009 Bluestein.
    for (int n : {4096, 3000, 1009}) {
        auto x = random_24bit_signal(n, 7);
        std::vector<double> y(n);
        ASSERT_EQ(ReFFT(x.data(), y.data(), n), kNumOk);
        // For real input X[n-k] is the conjugate of X[k] and X[0] is real; tolerances scale with
        // the largest bin magnitude, because absolute rounding error grows with the size of the
        // output.
        double scale = 0;
        for (int k = 0; k < n; ++k) {
            scale = std::max(scale, std::hypot(x[k], y[k]));
        }
        EXPECT_NEAR(y[0], 0.0, 1e-13 * scale) << "n=" << n;
        for (int k = 1; k < n; ++k) {
            EXPECT_NEAR(x[n - k], x[k], 1e-13 * scale) << "n=" << n << " k=" << k;
            EXPECT_NEAR(y[n - k], -y[k], 1e-13 * scale) << "n=" << n << " k=" << k;
        }
    }
}

TEST(ReFFT, BluesteinResultDoesNotDependOnWhatYHeld) {
    const int n = 1009;
    auto x1 = random_24bit_signal(n, 3);
    auto x2 = x1;
    // y2 starts at 1e300 so that any use of y's old contents by the Bluestein path would show;
    // exact equality is required, not closeness.
    std::vector<double> y1(n, 0.0), y2(n, 1e300);
    ASSERT_EQ(ReFFT(x1.data(), y1.data(), n), kNumOk);
    ASSERT_EQ(ReFFT(x2.data(), y2.data(), n), kNumOk);
    EXPECT_EQ(x1, x2);
    EXPECT_EQ(y1, y2);
}

// 1009 is a prime of 999 or more: the work area's odd butterfly cannot
// take it, so it must go through Bluestein's method.
TEST(CxFFT, InverseAfterForwardReturnsTheInput) {
    // 1386 = 2*3*3*7*11 and the prime 1009 sit beside the powers of two and 1000.
    for (int n : {8, 1000, 4096, 1386, 1009}) {
        auto re = random_24bit_signal(n, 11);
        auto im = random_24bit_signal(n, 12);
        const auto re0 = re, im0 = im;
        const auto ref = long_double_dft(re, im);
        ASSERT_EQ(CxFFT(re.data(), im.data(), n, Log2(n)), kNumOk);
        EXPECT_LT(relative_rms_error(re, im, ref), 3e-13) << "n=" << n;
        // Each element is compared with the original directly, so the inverse must undo the
        // forward transform's scale as well.
        CxInvFFT(re.data(), im.data(), n, Log2(n));
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(re[k], re0[k], 1e-5) << "n=" << n; // 24-bit codes to ~1e-12
            EXPECT_NEAR(im[k], im0[k], 1e-5) << "n=" << n;
        }
    }
}

TEST(CxMultiply, ComplexProducts) {
    double aRe[2] = {1, 0}, aIm[2] = {2, 1};
    const double bRe[2] = {3, 0}, bIm[2] = {4, 1};
    // The product is written back into aRe and aIm, element by element.
    CxMultiply(aRe, aIm, bRe, bIm, 2);
    EXPECT_EQ(aRe[0], -5.0); // (1+2i)(3+4i) = -5+10i
    EXPECT_EQ(aIm[0], 10.0);
    EXPECT_EQ(aRe[1], -1.0); // i * i
    EXPECT_EQ(aIm[1], 0.0);
}

// Allocation that fails from the k-th call on.
int allocations_left = 0;
// Lets exactly allocations_left calls succeed and fails every call after them; a budget of 0 fails
// the very first.
void* failing_malloc(std::size_t bytes) {
    if (allocations_left <= 0) {
        return nullptr;
    }
    --allocations_left;
    return std::malloc(bytes);
}

TEST(ReFFT, RunningOutOfMemoryLeavesTheDataAsItWas) {
    // Drain the work-area cache so that the mixed-radix path must allocate,
    // and empty the table cache so that each length builds its tables.
    std::vector<FFTWorkArea*> held;
    // Four work areas are kept out of the pool for the whole test and released at its end.
    for (int i = 0; i < 4; ++i) {
        held.push_back(FFTBufferAcquire());
    }
    // One length per path (split-radix, mixed-radix, Bluestein), each with its tables rebuilt from
    // an empty cache.
    for (int n : {1024, 1000, 1009}) {
        FFTTableCacheClear();
        // Budgets rise from 0 until one is enough; every smaller budget must fail without changing
        // x or y.
        for (int budget = 0;; ++budget) {
            auto x = random_24bit_signal(n, 5);
            std::vector<double> y(n, 3.0);
            const auto x0 = x, y0 = y;
            allocations_left = budget;
            fft_malloc = failing_malloc;
            const int status = ReFFT(x.data(), y.data(), n);
            // The normal allocator returns straight after the call, so the budget governs this one
            // transform and nothing else in the loop.
            fft_malloc = std::malloc;
            if (status == kNumOk) {
                // Budget 0 must fail, so every length allocates at least once.
                EXPECT_GT(budget, 0) << "n=" << n;
                break;
            }
            ASSERT_EQ(status, kNumOutOfMemory) << "n=" << n << " budget=" << budget;
            EXPECT_EQ(x, x0) << "n=" << n << " budget=" << budget;
            EXPECT_EQ(y, y0) << "n=" << n << " budget=" << budget;
        }
    }
    for (auto* area : held) {
        FFTBufferRelease(area);
    }
}

} // namespace
