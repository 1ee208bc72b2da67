/*
 * Checks the array, statistics and window routines on small hand-worked inputs: refusal of empty
 * counts with no output written, aliased outputs, zero-divisor stops, ties and NaNs, population
 * moments, histogram edges, and exact window values.
 */
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

#include "numeric/arrays.h"
#include "numeric/statistics.h"
#include "numeric/windows.h"

namespace {

// Sentinel no routine here produces; finding it afterwards shows the location was not written.
constexpr double kUntouched = -777.0;

TEST(ArrayRoutines, EveryRoutineRefusesAnEmptyCountAndWritesNothing) {
    double x[2] = {kUntouched, kUntouched};
    double out[2] = {kUntouched, kUntouched};
    double a = kUntouched, b = kUntouched;
    int ia = -1, ib = -1;
    int32_t counts[2] = {-1, -1};
    EXPECT_EQ(Clear1D(x, 0), kNumCountBelowOne);
    EXPECT_EQ(Copy1D(x, 0, out), kNumCountBelowOne);
    EXPECT_EQ(Set1D(x, 0, 1.0), kNumCountBelowOne);
    EXPECT_EQ(Mul1D(x, x, 0, out), kNumCountBelowOne);
    EXPECT_EQ(Div1D(x, x, 0, out), kNumCountBelowOne);
    EXPECT_EQ(MaxMin1D(x, 0, &a, &ia, &b, &ib), kNumCountBelowOne);
    EXPECT_EQ(StdDev(x, 0, &a, &b), kNumCountBelowOne);
    EXPECT_EQ(Variance(x, 0, &a, &b), kNumCountBelowOne);
    EXPECT_EQ(Histogram(x, 0, 0.0, 1.0, counts, out, 2), kNumCountBelowOne);
    // Here the element count is valid and only the interval count m is zero; that is refused too.
    EXPECT_EQ(Histogram(x, 2, 0.0, 1.0, counts, out, 0), kNumCountBelowOne);
    EXPECT_EQ(HanWin(x, 0), kNumCountBelowOne);
    EXPECT_EQ(BkmanWin(x, 0), kNumCountBelowOne);
    EXPECT_EQ(x[0], kUntouched);
    EXPECT_EQ(out[0], kUntouched);
    EXPECT_EQ(a, kUntouched);
    EXPECT_EQ(ia, -1);
    EXPECT_EQ(counts[0], -1);
}

TEST(ArrayRoutines, ElementWiseResultsAndAliasing) {
    double a[3] = {1, 2, 3};
    double b[3] = {4, 5, 6};
    double out[3];
    ASSERT_EQ(Mul1D(a, b, 3, out), kNumOk);
    EXPECT_EQ(out[2], 18.0);
    // a now holds {4, 10, 18}, which the aliased division and the partial copy below rely on.
    ASSERT_EQ(Mul1D(a, b, 3, a), kNumOk); // out aliases a
    EXPECT_EQ(a[1], 10.0);
    ASSERT_EQ(Div1D(a, b, 3, b), kNumOk); // out aliases b
    EXPECT_EQ(b[0], 1.0);
    ASSERT_EQ(Set1D(out, 3, 2.5), kNumOk);
    // Only two entries are copied, so a[2] keeps the 18 from the aliased multiply.
    ASSERT_EQ(Copy1D(out, 2, a), kNumOk);
    EXPECT_EQ(a[1], 2.5);
    EXPECT_EQ(a[2], 18.0);
    ASSERT_EQ(Clear1D(out, 3), kNumOk);
    EXPECT_EQ(out[1], 0.0);
}

TEST(ArrayRoutines, DivisionStopsAtTheFirstZeroDivisor) {
    // Negative zero and NaN are expected to count as zero divisors too; the quotient before the
    // bad divisor is written, nothing after it.
    for (double divisor : {0.0, -0.0, std::nan("")}) {
        const double a[3] = {2, 4, 6};
        const double b[3] = {1, divisor, 2};
        double out[3] = {kUntouched, kUntouched, kUntouched};
        EXPECT_EQ(Div1D(a, b, 3, out), kNumZeroDivisor);
        EXPECT_EQ(out[0], 2.0);
        EXPECT_EQ(out[1], kUntouched);
        EXPECT_EQ(out[2], kUntouched);
    }
}

TEST(Statistics, MaxMinKeepsTheFirstPositionOfTiesAndSkipsNaN) {
    const double x[] = {3, 5, 5, 1, 1};
    double max, min;
    int imax, imin;
    ASSERT_EQ(MaxMin1D(x, 5, &max, &imax, &min, &imin), kNumOk);
    EXPECT_EQ(max, 5.0);
    EXPECT_EQ(imax, 1);
    EXPECT_EQ(min, 1.0);
    EXPECT_EQ(imin, 3);

    // The NaN at position 1 is skipped, so the running extremes start from 2 and move to 7 and -1.
    const double with_nan[] = {2, std::nan(""), 7, -1};
    ASSERT_EQ(MaxMin1D(with_nan, 4, &max, &imax, &min, &imin), kNumOk);
    EXPECT_EQ(max, 7.0);
    EXPECT_EQ(imax, 2);
    EXPECT_EQ(min, -1.0);
    EXPECT_EQ(imin, 3);
}

TEST(Statistics, PopulationVarianceAndDeviation) {
    const double x[] = {1, 2, 3, 4};
    double mean, var, sdev;
    // Mean 2.5; raw second moment (1 + 4 + 9 + 16) / 4 = 7.5; 7.5 - 2.5 * 2.5 = 1.25.
    ASSERT_EQ(Variance(x, 4, &mean, &var), kNumOk);
    EXPECT_EQ(mean, 2.5);
    EXPECT_EQ(var, 1.25);
    ASSERT_EQ(StdDev(x, 4, &mean, &sdev), kNumOk);
    EXPECT_EQ(sdev, std::sqrt(1.25));
}

TEST(Statistics, DeviationOfLargeConstantCodesIsZeroNotNaN) {
    // 65536 copies of the largest 24-bit code; StdDev takes the absolute value of the moment
    // difference, so the root is 0 rather than NaN.
    std::vector<double> x(65536, 8388607.0);
    double mean, sdev;
    ASSERT_EQ(StdDev(x.data(), static_cast<int>(x.size()), &mean, &sdev), kNumOk);
    EXPECT_EQ(mean, 8388607.0);
    EXPECT_EQ(sdev, 0.0);
}

TEST(Statistics, HistogramCountsCentresAndTheTopValue) {
    const double x[] = {0, 1, 2, 3, 4, 4.5, -0.5};
    int32_t counts[4];
    double centres[4];
    // Width is 1, so floor(x) picks the bin: 4.5 gives 4 and -0.5 gives -1, both outside, while 4
    // equals top and joins the last bin.
    ASSERT_EQ(Histogram(x, 7, 0.0, 4.0, counts, centres, 4), kNumOk);
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[1], 1);
    EXPECT_EQ(counts[2], 1);
    EXPECT_EQ(counts[3], 2); // 3 and the top value 4; 4.5 and -0.5 are not counted
    EXPECT_EQ(centres[0], 0.5);
    EXPECT_EQ(centres[3], 3.5);

    EXPECT_EQ(Histogram(x, 7, 4.0, 4.0, counts, centres, 4), kNumBaseNotBelowTop);
    // With n = 0 the result is still the base error, so the base check comes before the count
    // check.
    EXPECT_EQ(Histogram(x, 0, 5.0, 4.0, counts, centres, 4), kNumBaseNotBelowTop);
}

TEST(Windows, HannOnBlocksOfOnes) {
    double even[4] = {1, 1, 1, 1};
    ASSERT_EQ(HanWin(even, 4), kNumOk);
    // The expected values match sin²(πk/n) at point k: for n = 4 that is 0, 0.5, 1, 0.5.
    EXPECT_EQ(even[0], 0.0);
    EXPECT_DOUBLE_EQ(even[1], 0.5);
    EXPECT_EQ(even[2], 1.0); // the middle sample keeps weight 1
    EXPECT_DOUBLE_EQ(even[3], 0.5);

    double odd[5] = {1, 1, 1, 1, 1};
    ASSERT_EQ(HanWin(odd, 5), kNumOk);
    const double s = std::sin(2 * M_PI / 5);
    EXPECT_DOUBLE_EQ(odd[2], s * s);
    EXPECT_DOUBLE_EQ(odd[3], s * s);
    EXPECT_DOUBLE_EQ(odd[1], odd[4]);
}

TEST(Windows, BlackmanKeepsItsDoublePrecisionConstants) {
    double x[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // At k = 0 the terms 0.42 - 0.5 + 0.08 are summed in double and do not cancel exactly, which
    // the exact comparison pins down.
    ASSERT_EQ(BkmanWin(x, 8), kNumOk);
    EXPECT_EQ(x[0], -1.3877787807814457e-17); // -2^-56, not 0
    EXPECT_EQ(x[4], 1.0);
    for (int k = 1; k < 8; ++k) {
        const double expected =
            0.42 - 0.5 * std::cos(2 * M_PI * k / 8) + 0.08 * std::cos(4 * M_PI * k / 8);
        EXPECT_NEAR(x[k], expected, 1e-15) << "k=" << k;
    }
    // A single point gets the same value as point 0.
    double one = 1.0;
    ASSERT_EQ(BkmanWin(&one, 1), kNumOk);
    EXPECT_EQ(one, -1.3877787807814457e-17);
}

} // namespace
