// Split-radix FFT of real data (Sorensen's real-valued split-radix scheme):
// bit reversal, length-2 butterflies, then log2(n) - 1 stages of L-shaped
// butterflies whose base angle starts at pi/2 and halves at each stage.
#include <cmath>
#include <numbers>
#include <utility>

#include "numeric/fft_engine.h"

namespace {

void bit_reverse(double x[], int n) {
    int j = 0;
    for (int i = 0; i < n - 1; ++i) {
        if (i < j) {
            std::swap(x[i], x[j]);
        }
        int k = n / 2;
        while (k <= j) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
}

void length_two_butterflies(double x[], int n) {
    // Visits the pairs the split-radix recursion leaves as length-2 blocks.
    int is = 0;
    int id = 4;
    do {
        for (int i0 = is; i0 < n; i0 += id) {
            const double t = x[i0];
            x[i0] = t + x[i0 + 1];
            x[i0 + 1] = t - x[i0 + 1];
        }
        is = 2 * id - 2;
        id *= 4;
    } while (is < n - 1);
}

// cos and sin of 2 pi m / n for m = 0..n/8: every angle the butterflies use
// is a multiple of 2 pi / n up to 3n/8, found from this octant by symmetry.
// Exact values rather than a recurrence, one sincos per entry.
void fill_octant(double table[], int n) {
    const int n8 = n / 8;
    for (int m = 0; m <= n8; ++m) {
        const double angle = 2.0 * std::numbers::pi * m / n;
        table[2 * m] = std::cos(angle);
        table[2 * m + 1] = std::sin(angle);
    }
}

// cos and sin of 2 pi m / n for 0 <= m <= 3n/8.
inline void octant_lookup(const double table[], int n, int m, double* c, double* s) {
    const int n8 = n / 8, n4 = n / 4;
    if (m <= n8) {
        *c = table[2 * m];
        *s = table[2 * m + 1];
    } else if (m <= n4) {
        *c = table[2 * (n4 - m) + 1];
        *s = table[2 * (n4 - m)];
    } else {
        *c = -table[2 * (m - n4) + 1];
        *s = table[2 * (m - n4)];
    }
}

} // namespace

void RealFFT(double x[], int n, int log2n) {
    RealFFT(x, n, log2n, nullptr);
}

void RealFFT(double x[], int n, int log2n, double scratch[]) {
    if (n < 2) {
        return;
    }
    bit_reverse(x, n);
    length_two_butterflies(x, n);

    if (scratch != nullptr && n >= 8) {
        fill_octant(scratch, n);
    }
    const double inv_sqrt2 = 1.0 / std::numbers::sqrt2;
    int n2 = 2;
    for (int stage = 2; stage <= log2n; ++stage) {
        n2 *= 2;
        const int n4 = n2 / 4;
        const int n8 = n2 / 8;
        const double e = 2.0 * std::numbers::pi / n2;

        // Butterflies at angle 0 and pi/4 need no general multiplications.
        int is = 0;
        int id = 2 * n2;
        do {
            for (int i = is; i < n; i += id) {
                int i1 = i, i2 = i1 + n4, i3 = i2 + n4, i4 = i3 + n4;
                double t1 = x[i4] + x[i3];
                x[i4] -= x[i3];
                x[i3] = x[i1] - t1;
                x[i1] += t1;
                if (n4 != 1) {
                    i1 += n8;
                    i2 += n8;
                    i3 += n8;
                    i4 += n8;
                    t1 = (x[i3] + x[i4]) * inv_sqrt2;
                    const double t2 = (x[i3] - x[i4]) * inv_sqrt2;
                    x[i4] = x[i2] - t1;
                    x[i3] = -x[i2] - t1;
                    x[i2] = x[i1] - t2;
                    x[i1] += t2;
                }
            }
            is = 2 * id - n2;
            id *= 4;
        } while (is < n);

        for (int j = 2; j <= n8; ++j) {
            double cc1, ss1, cc3, ss3;
            if (scratch != nullptr) {
                const int m = (j - 1) * (n / n2);
                octant_lookup(scratch, n, m, &cc1, &ss1);
                octant_lookup(scratch, n, 3 * m, &cc3, &ss3);
            } else {
                const double a = (j - 1) * e;
                cc1 = std::cos(a);
                ss1 = std::sin(a);
                cc3 = std::cos(3 * a);
                ss3 = std::sin(3 * a);
            }
            is = 0;
            id = 2 * n2;
            do {
                for (int i = is; i < n; i += id) {
                    const int i1 = i + j - 1, i2 = i1 + n4, i3 = i2 + n4, i4 = i3 + n4;
                    const int i5 = i + n4 - j + 1, i6 = i5 + n4, i7 = i6 + n4, i8 = i7 + n4;
                    double t1 = x[i3] * cc1 + x[i7] * ss1;
                    double t2 = x[i7] * cc1 - x[i3] * ss1;
                    double t3 = x[i4] * cc3 + x[i8] * ss3;
                    double t4 = x[i8] * cc3 - x[i4] * ss3;
                    const double t5 = t1 + t3;
                    const double t6 = t2 + t4;
                    t3 = t1 - t3;
                    t4 = t2 - t4;
                    t2 = x[i6] + t6;
                    x[i3] = t6 - x[i6];
                    x[i8] = t2;
                    t2 = x[i2] - t3;
                    x[i7] = -x[i2] - t3;
                    x[i4] = t2;
                    t1 = x[i1] + t5;
                    x[i6] = x[i1] - t5;
                    x[i1] = t1;
                    t1 = x[i5] + t4;
                    x[i5] -= t4;
                    x[i2] = t1;
                }
                is = 2 * id - n2;
                id *= 4;
            } while (is < n);
        }
    }
}

void Real_FFTCx(const double x[], int n, double cx[]) {
    cx[0] = x[0];
    cx[1] = 0.0;
    const int half = n / 2;
    for (int k = 1; k < half; ++k) {
        cx[2 * k] = x[k];
        cx[2 * k + 1] = x[n - k];
        cx[2 * (n - k)] = x[k];
        cx[2 * (n - k) + 1] = -x[n - k];
    }
    if (n > 1) {
        cx[2 * half] = x[half];
        cx[2 * half + 1] = 0.0;
    }
}
