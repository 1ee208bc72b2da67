// The program's own cosine-sum windows. The coefficients are not
// normalised: the figures are all relative to a reference sine passed
// through the same window, so the window's gain cancels.
#include <cmath>
#include <vector>

#include "analysis/analysis.h"
#include "numeric/arrays.h"

namespace {

// w[i] = sum a_k cos(2 pi k i / N), periodic over the block, into plot_x;
// then analysis_data *= w. The coefficients of the last length are kept
// per window: the reference sine and every block of a test use the same.
template <int K> void apply_cosine_sum(const double (&a)[K], std::vector<double>& cache) {
    const int n = samples;
    if (static_cast<int>(cache.size()) != n) {
        cache.resize(n);
        const double two_pi = 8.0 * std::atan(1.0);
        for (int i = 0; i < n; ++i) {
            double w = a[0];
            for (int k = 1; k < K; ++k) {
                w += a[k] * std::cos(two_pi * k * i / n);
            }
            cache[i] = w;
        }
    }
    Copy1D(cache.data(), n, plot_x);
    Mul1D(analysis_data, plot_x, n, analysis_data);
}

} // namespace

void TarnWin() {
    static const double a[5] = {0.67163459718823, -0.98017116095934, 0.36542092481817,
                                -0.059489208003165, 0.0026481652930186};
    static std::vector<double> cache;
    apply_cosine_sum(a, cache);
}

void QuillWin() {
    static const double a[7] = {0.6164032131405,    -0.98537119272586, 0.49603771622007,
                                -0.14992232793243,  0.02458719103474,  -0.0017660465148687,
                                3.1581188567106e-05};
    static std::vector<double> cache;
    apply_cosine_sum(a, cache);
}

void BlkHrsWin() {
    static const double a[4] = {0.35875, -0.48829, 0.14128, -0.01168};
    static std::vector<double> cache;
    apply_cosine_sum(a, cache);
}
