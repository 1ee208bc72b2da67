#include "numeric/windows.h"

#include <cmath>
#include <numbers>

namespace {

// Number of symmetric pairs (k, n-k) that get a weight; for even n the
// middle sample n/2 keeps weight 1.
int symmetric_pairs(int n) {
    return n % 2 == 0 ? n / 2 - 1 : (n - 1) / 2;
}

} // namespace

int HanWin(double x[], int n) {
    if (n < 1) {
        return kNumCountBelowOne;
    }
    x[0] = 0.0;
    const double step = std::numbers::pi / n;
    const int pairs = symmetric_pairs(n);
    double angle = 0.0;
    for (int k = 1; k <= pairs; ++k) {
        angle += step;
        const double s = std::sin(angle);
        const double w = s * s; // sin^2(pi k/n) = 0.5 - 0.5 cos(2 pi k/n)
        x[k] *= w;
        x[n - k] *= w;
    }
    return kNumOk;
}

int BkmanWin(double x[], int n) {
    if (n < 1) {
        return kNumCountBelowOne;
    }
    // 0.42 - 0.08 in double precision is one unit in the last place below
    // 0.34, and 0.42 - 0.5 + 0.08 is -2^-56 rather than 0: keeping both as
    // computed keeps the window's values bit-exact with earlier results.
    const double a0 = 0.42 - 0.08;
    const double a2 = 0.16;
    const double first = 0.42 - 0.5 + 0.08;
    x[0] *= first;
    const double step = 2.0 * std::numbers::pi / n;
    const int pairs = symmetric_pairs(n);
    double angle = 0.0;
    for (int k = 1; k <= pairs; ++k) {
        angle += step;
        const double u = std::cos(angle);
        // 0.42 - 0.5 cos(t) + 0.08 cos(2t), with cos(2t) = 2u^2 - 1.
        const double w = a0 - 0.5 * u + a2 * u * u;
        x[k] *= w;
        x[n - k] *= w;
    }
    return kNumOk;
}
