// Split-radix FFT of real data (Sorensen's real-valued split-radix scheme):
// bit reversal, length-2 butterflies, then log2(n) - 1 stages of L-shaped
// butterflies whose base angle starts at pi/2 and halves at each stage.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

#include "numeric/fft_engine.h"
#include "numeric/fft_trig.h"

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

// The bit-reversed index of i for an index of log2n bits, by byte lookup:
// no loop and no branch, unlike stepping a reversed counter.
struct ByteReversal {
    std::uint8_t rev[256];
    constexpr ByteReversal() : rev() {
        for (int b = 0; b < 256; ++b) {
            int r = 0;
            for (int bit = 0; bit < 8; ++bit) {
                r |= ((b >> bit) & 1) << (7 - bit);
            }
            rev[b] = static_cast<std::uint8_t>(r);
        }
    }
};
constexpr ByteReversal kByteReversal;

inline std::uint32_t reversed_index(std::uint32_t i, int log2n) {
    const auto* rev = kByteReversal.rev;
    const std::uint32_t r = static_cast<std::uint32_t>(rev[i & 0xff]) << 24 |
                            static_cast<std::uint32_t>(rev[(i >> 8) & 0xff]) << 16 |
                            static_cast<std::uint32_t>(rev[(i >> 16) & 0xff]) << 8 |
                            static_cast<std::uint32_t>(rev[i >> 24]);
    return r >> (32 - log2n);
}

// Out of place the reversal is a gather: every output is written once, with
// no test for which pairs to swap. Done naively it reads the input at
// power-of-two strides, which keeps evicting lines from the cache; so the
// index is split into top, middle and bottom 3 bits (t, m, b), the output
// (t, m, b) takes the input (rev b, rev m, rev t), and for each m the 8 x 8
// tile reads eight whole input lines and writes eight whole output lines.
void bit_reverse_copy(const double src[], double dst[], int n, int log2n) {
    if (log2n < 7) {
        for (int i = 0; i < n; ++i) {
            dst[i] = src[reversed_index(static_cast<std::uint32_t>(i), log2n)];
        }
        return;
    }
    const int middleBits = log2n - 6;
    const int topShift = middleBits + 3;
    const int middleCount = 1 << middleBits;
    for (int m = 0; m < middleCount; ++m) {
        const int rm = static_cast<int>(reversed_index(static_cast<std::uint32_t>(m), middleBits));
        for (int t = 0; t < 8; ++t) {
            const int rt = static_cast<int>(reversed_index(static_cast<std::uint32_t>(t), 3));
            double* out = dst + ((t << topShift) | (m << 3));
            const double* in = src + ((rm << 3) | rt);
            for (int b = 0; b < 8; ++b) {
                out[b] = in[static_cast<int>(reversed_index(static_cast<std::uint32_t>(b), 3))
                            << topShift];
            }
        }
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

// The general L-shaped butterfly of block i at position j of a stage whose
// blocks are n2 long, with the cosines and sines of (j-1) 2pi/n2 and of
// three times that angle.
inline void l_butterfly(double x[], int i, int j, int n4, double cc1, double ss1, double cc3,
                        double ss3) {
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

// Butterflies at angle 0 and pi/4 of block i: no general multiplications.
inline void simple_butterflies(double x[], int i, int n4, int n8) {
    const double inv_sqrt2 = 1.0 / std::numbers::sqrt2;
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

// Calls visit(i) for the start of every L-shaped block of the stage whose
// blocks are n2 long.
template <typename Visit> inline void for_each_block(int n, int n2, Visit visit) {
    int is = 0;
    int id = 2 * n2;
    do {
        for (int i = is; i < n; i += id) {
            visit(i);
        }
        is = 2 * id - n2;
        id *= 4;
    } while (is < n);
}

} // namespace

std::size_t RealFFTTableSize(int n) {
    std::size_t size = 0;
    for (int n2 = 16; n2 <= n; n2 *= 2) {
        size += 4 * static_cast<std::size_t>(n2 / 8 - 1);
    }
    return size;
}

int RealFFTTableBuild(double table[], int n) {
    for (int n2 = 16; n2 <= n; n2 *= 2) {
        for (int j = 2; j <= n2 / 8; ++j) {
            UnitRoot(j - 1, n2, &table[0], &table[1]);
            UnitRoot(3 * (j - 1), n2, &table[2], &table[3]);
            table += 4;
        }
    }
    return 0;
}

void RealFFT(double x[], int n, int log2n) {
    RealFFT(x, n, log2n, nullptr);
}

namespace {

// Everything after the bit reversal.
void real_fft_stages(double x[], int n, int log2n, const double table[]) {
    length_two_butterflies(x, n);

    int n2 = 2;
    for (int stage = 2; stage <= log2n; ++stage) {
        n2 *= 2;
        const int n4 = n2 / 4;
        const int n8 = n2 / 8;
        if (table != nullptr) {
            // Block by block, so that each block's points are visited while
            // they are in the cache; the stage's angles follow in the table.
            const double* trig = table;
            for_each_block(n, n2, [&](int i) {
                simple_butterflies(x, i, n4, n8);
                const double* t = trig;
                for (int j = 2; j <= n8; ++j, t += 4) {
                    l_butterfly(x, i, j, n4, t[0], t[1], t[2], t[3]);
                }
            });
            if (n8 >= 2) {
                table += 4 * (n8 - 1);
            }
        } else {
            for_each_block(n, n2, [&](int i) { simple_butterflies(x, i, n4, n8); });
            const double e = 2.0 * std::numbers::pi / n2;
            for (int j = 2; j <= n8; ++j) {
                const double a = (j - 1) * e;
                const double cc1 = std::cos(a), ss1 = std::sin(a);
                const double cc3 = std::cos(3 * a), ss3 = std::sin(3 * a);
                for_each_block(n, n2, [&](int i) { l_butterfly(x, i, j, n4, cc1, ss1, cc3, ss3); });
            }
        }
    }
}

} // namespace

void RealFFT(double x[], int n, int log2n, const double table[]) {
    if (n < 2) {
        return;
    }
    bit_reverse(x, n);
    real_fft_stages(x, n, log2n, table);
}

void RealFFTInto(const double x[], double out[], int n, int log2n, const double table[]) {
    bit_reverse_copy(x, out, n, log2n);
    real_fft_stages(out, n, log2n, table);
}

void UnpackHalfComplex(double re[], double im[], int n) {
    const int half = n / 2;
    re[0] = im[0];
    im[0] = 0.0;
    for (int k = 1; k < half; ++k) {
        const double a = im[k];
        const double b = im[n - k];
        re[k] = a;
        re[n - k] = a;
        im[k] = b;
        im[n - k] = -b;
    }
    re[half] = im[half];
    im[half] = 0.0;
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
