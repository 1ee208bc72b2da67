/*
 * Keeps one counter's sums of rate minus the first rate and derives the mean and population
 * deviation from them; divide_by turns the sums into means, so the figures are then asked for with
 * n = 1.
 */
#include "registers/rate_statistics.h"

#include <cmath>

namespace regs {

namespace {

constexpr double kVarianceFloor = 1e-7; // rounding noise, shown as 0

} // namespace

void RateStatistics::add(double rate) {
    if (!started_) {
        started_ = true;
        origin_ = rate;
    }
    const double d = rate - origin_;
    sum_ += d;
    sum_sq_ += d * d;
}

void RateStatistics::divide_by(int passes) {
    sum_ /= passes;
    sum_sq_ /= passes;
}

double RateStatistics::mean(int n) const {
    return origin_ + sum_ / n;
}

double RateStatistics::deviation(int n) const {
    // Rates 10 and 12 give d = 0, 2: m = 1, variance 4/2 - 1 = 1, deviation 1, mean 11.
    const double m = sum_ / n;
    const double variance = sum_sq_ / n - m * m;
    return variance < kVarianceFloor ? 0.0 : std::sqrt(variance);
}

} // namespace regs
