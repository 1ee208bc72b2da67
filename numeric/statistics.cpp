#include "numeric/statistics.h"

#include <cmath>

int MaxMin1D(const double x[], int n, double* max, int* imax, double* min, int* imin) {
    if (n < 1) {
        return kNumCountBelowOne;
    }
    double hi = x[0];
    double lo = x[0];
    int ihi = 0;
    int ilo = 0;
    for (int i = 0; i < n; ++i) {
        // Strict comparisons keep the first position of a tie; a NaN fails
        // both and is skipped.
        if (x[i] > hi) {
            hi = x[i];
            ihi = i;
        } else if (x[i] < lo) {
            lo = x[i];
            ilo = i;
        }
    }
    *max = hi;
    *imax = ihi;
    *min = lo;
    *imin = ilo;
    return kNumOk;
}

namespace {

// One pass over x: mean and the raw second moment Q/n, summed in long double
// so that large 24-bit blocks do not lose the variance to cancellation.
void moments(const double x[], int n, long double* mean, long double* square_mean) {
    long double sum = 0.0L;
    long double squares = 0.0L;
    for (int i = 0; i < n; ++i) {
        sum += x[i];
        squares += static_cast<long double>(x[i]) * x[i];
    }
    *mean = sum / n;
    *square_mean = squares / n;
}

} // namespace

int StdDev(const double x[], int n, double* mean, double* sdev) {
    if (n < 1) {
        return kNumCountBelowOne;
    }
    long double m = 0.0L;
    long double q = 0.0L;
    moments(x, n, &m, &q);
    *mean = static_cast<double>(m);
    // The difference can come out a hair below zero for constant data.
    *sdev = static_cast<double>(std::sqrt(std::fabs(q - m * m)));
    return kNumOk;
}

int Variance(const double x[], int n, double* mean, double* var) {
    if (n < 1) {
        return kNumCountBelowOne;
    }
    long double m = 0.0L;
    long double q = 0.0L;
    moments(x, n, &m, &q);
    *mean = static_cast<double>(m);
    *var = static_cast<double>(q - m * m);
    return kNumOk;
}

int Histogram(const double x[], int n, double base, double top, int32_t counts[], double centres[],
              int m) {
    if (!(base < top)) {
        return kNumBaseNotBelowTop;
    }
    if (n < 1 || m < 1) {
        return kNumCountBelowOne;
    }
    const double width = (top - base) / m;
    double centre = base + width / 2;
    for (int i = 0; i < m; ++i) {
        centres[i] = centre;
        centre += width;
        counts[i] = 0;
    }
    const double per_width = 1.0 / width;
    for (int j = 0; j < n; ++j) {
        const double k = std::floor((x[j] - base) * per_width);
        if (k >= 0 && k < m) {
            ++counts[static_cast<int>(k)];
        } else if (x[j] == top) {
            ++counts[m - 1];
        }
    }
    return kNumOk;
}
