// Split-radix FFT of real data (Sorensen's real-valued split-radix scheme):
// bit reversal, length-2 butterflies, then log2(n) - 1 stages of L-shaped
// butterflies whose base angle starts at pi/2 and halves at each stage.
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

#include "numeric/fft_engine.h"
#include "numeric/fft_kernels.h"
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
// no test for which pairs to swap. The index is split into top, middle and
// bottom 3 bits (t, m, b), and the output (t, m, b) takes the input
// (rev b, rev m, rev t). For each m the eight input lines (rev b, rev m, *)
// are read whole into a tile and the eight output lines (t, m, *) written
// whole from its columns. Read naively, at a stride of n/8 points, the same
// lines would be fetched again for each t, and for n >= 4096 the stride is a
// multiple of 4 KiB, so all of them compete for one set of the cache.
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
    static constexpr int kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int m = 0; m < middleCount; ++m) {
        const int rm = static_cast<int>(reversed_index(static_cast<std::uint32_t>(m), middleBits));
        double tile[8][8];
        for (int b = 0; b < 8; ++b) {
            const double* line = src + ((kRev3[b] << topShift) | (rm << 3));
            for (int k = 0; k < 8; ++k) {
                tile[b][k] = line[k];
            }
        }
#pragma GCC unroll 8
        for (int t = 0; t < 8; ++t) {
            double* out = dst + ((t << topShift) | (m << 3));
#pragma GCC unroll 8
            for (int b = 0; b < 8; ++b) {
                out[b] = tile[b][kRev3[t]];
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

// Access to the points of an L-shaped butterfly. Of the eight points,
// four move up with j and four move down; T holds the points of one or of
// neighbouring j side by side, in the order of j.
template <typename T> struct Points;

template <> struct Points<double> {
    static double up(const double x[], int p) { return x[p]; }
    static double down(const double x[], int p) { return x[p]; }
    static void set_up(double x[], int p, double v) { x[p] = v; }
    static void set_down(double x[], int p, double v) { x[p] = v; }
};

#if EVK_FFT_VECTOR
// For j and j+1 a downward point and its successor are adjacent in memory
// in reverse order: load them as a pair and swap.
inline FFTVector swapped(FFTVector v) {
    return __builtin_shufflevector(v, v, 1, 0);
}

template <> struct Points<FFTVector> {
    static FFTVector up(const double x[], int p) { return FFTLoad<FFTVector>(x + p); }
    static FFTVector down(const double x[], int p) {
        return swapped(FFTLoad<FFTVector>(x + p - 1));
    }
    static void set_up(double x[], int p, FFTVector v) { FFTStore(x + p, v); }
    static void set_down(double x[], int p, FFTVector v) { FFTStore(x + p - 1, swapped(v)); }
};
#endif

// Where an L-shaped butterfly's results go. In place they go back to the
// points they came from. In the last stage, whose one block is the whole
// transform, each result is the real or the imaginary part of a bin, and
// its mirror n-p is among the same butterfly's points; there the results go
// straight to the separate real and imaginary outputs (see
// UnpackHalfComplex), which saves a pass over the data. Points below n/2
// ("low") hold real parts, points above ("high") imaginary parts.
template <typename T> struct InPlace {
    double* x;
    void low_up(int p, T v) const { Points<T>::set_up(x, p, v); }
    void low_down(int p, T v) const { Points<T>::set_down(x, p, v); }
    void high_up(int p, T v) const { Points<T>::set_up(x, p, v); }
    void high_down(int p, T v) const { Points<T>::set_down(x, p, v); }
};

template <typename T> struct Unpacked {
    double* re;
    double* im;
    int n;
    void low_up(int p, T v) const {
        Points<T>::set_up(re, p, v);
        Points<T>::set_down(re, n - p, v);
    }
    void low_down(int p, T v) const {
        Points<T>::set_down(re, p, v);
        Points<T>::set_up(re, n - p, v);
    }
    void high_up(int p, T v) const {
        Points<T>::set_up(im, p, -v);
        Points<T>::set_down(im, n - p, v);
    }
    void high_down(int p, T v) const {
        Points<T>::set_down(im, p, -v);
        Points<T>::set_up(im, n - p, v);
    }
};

// The general L-shaped butterfly of block i at position j of a stage whose
// blocks are n2 long, with the cosines and sines of (j-1) 2pi/n2 and of
// three times that angle. Every point is read before any is written, so
// the order of the arithmetic is all that matters, and it is the same for
// double and for vectors.
template <typename T, typename Sink>
EVK_FFT_INLINE void l_butterfly(const double x[], int i, int j, int n4, T cc1, T ss1, T cc3, T ss3,
                                const Sink& out) {
    using P = Points<T>;
    const int i1 = i + j - 1, i2 = i1 + n4, i3 = i2 + n4, i4 = i3 + n4;
    const int i5 = i + n4 - j + 1, i6 = i5 + n4, i7 = i6 + n4, i8 = i7 + n4;
    const T x1 = P::up(x, i1), x2 = P::up(x, i2), x3 = P::up(x, i3), x4 = P::up(x, i4);
    const T x5 = P::down(x, i5), x6 = P::down(x, i6), x7 = P::down(x, i7), x8 = P::down(x, i8);
    const T t1 = x3 * cc1 + x7 * ss1;
    const T t2 = x7 * cc1 - x3 * ss1;
    const T t3 = x4 * cc3 + x8 * ss3;
    const T t4 = x8 * cc3 - x4 * ss3;
    const T t5 = t1 + t3;
    const T t6 = t2 + t4;
    const T d3 = t1 - t3;
    const T d4 = t2 - t4;
    out.high_up(i3, t6 - x6);
    out.high_down(i8, x6 + t6);
    out.high_down(i7, -x2 - d3);
    out.high_up(i4, x2 - d3);
    out.low_down(i6, x1 - t5);
    out.low_up(i1, x1 + t5);
    out.low_down(i5, x5 - d4);
    out.low_up(i2, x5 + d4);
}

template <typename T>
EVK_FFT_INLINE void l_butterfly(double x[], int i, int j, int n4, T cc1, T ss1, T cc3, T ss3) {
    l_butterfly(x, i, j, n4, cc1, ss1, cc3, ss3, InPlace<T>{x});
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

// Per stage, four arrays of n8 - 1 values: cos a, sin a, cos 3a, sin 3a for
// j = 2..n8, a = (j-1) 2pi/n2; separate arrays so that neighbouring j load
// as one vector.
std::size_t RealFFTTableSize(int n) {
    std::size_t size = 0;
    for (int n2 = 16; n2 <= n; n2 *= 2) {
        size += 4 * static_cast<std::size_t>(n2 / 8 - 1);
    }
    return size;
}

int RealFFTTableBuild(double table[], int n) {
    for (int n2 = 16; n2 <= n; n2 *= 2) {
        const int count = n2 / 8 - 1;
        for (int j = 2; j <= n2 / 8; ++j) {
            const int e = j - 2;
            UnitRoot(j - 1, n2, &table[e], &table[count + e]);
            UnitRoot(3 * (j - 1), n2, &table[2 * count + e], &table[3 * count + e]);
        }
        table += 4 * count;
    }
    return 0;
}

void RealFFT(double x[], int n, int log2n) {
    RealFFT(x, n, log2n, nullptr);
}

namespace {

// The L-shaped butterflies of block i of the stage whose blocks are n2
// long, for every angle after 0 and pi/4.
template <typename Sink>
EVK_FFT_INLINE void l_butterflies(const double x[], int i, int n2, const double stageTable[],
                                  const Sink& out) {
    const int n4 = n2 / 4;
    const int n8 = n2 / 8;
    const int count = n8 - 1;
    const double* c1 = stageTable;
    const double* s1 = c1 + count;
    const double* c3 = s1 + count;
    const double* s3 = c3 + count;
    int j = 2;
#if EVK_FFT_VECTOR
    for (; j + 1 <= n8; j += 2) {
        const int e = j - 2;
        l_butterfly(x, i, j, n4, FFTLoad<FFTVector>(c1 + e), FFTLoad<FFTVector>(s1 + e),
                    FFTLoad<FFTVector>(c3 + e), FFTLoad<FFTVector>(s3 + e), out.vector());
    }
#endif
    for (; j <= n8; ++j) {
        const int e = j - 2;
        l_butterfly(x, i, j, n4, c1[e], s1[e], c3[e], s3[e], out.scalar());
    }
}

// A sink for both widths.
struct InPlaceSink {
    double* x;
    InPlace<double> scalar() const { return {x}; }
#if EVK_FFT_VECTOR
    InPlace<FFTVector> vector() const {
        return {x};
    }
#endif
};

struct UnpackedSink {
    double* re;
    double* im;
    int n;
    Unpacked<double> scalar() const { return {re, im, n}; }
#if EVK_FFT_VECTOR
    Unpacked<FFTVector> vector() const {
        return {re, im, n};
    }
#endif
};

// The stage whose blocks are n2 long: the butterflies of block i.
EVK_FFT_INLINE void combine_block(double x[], int i, int n2, const double stageTable[]) {
    simple_butterflies(x, i, n2 / 4, n2 / 8);
    l_butterflies(x, i, n2, stageTable, InPlaceSink{x});
}

// The last stage (n >= 16) on the half-complex data in im, its results
// unpacked into re and im. The butterflies at angle 0 and pi/4 are those of
// simple_butterflies, with every point read first.
void last_stage_unpacked(double re[], double im[], int n, const double stageTable[]) {
    const double inv_sqrt2 = 1.0 / std::numbers::sqrt2;
    const int n4 = n / 4, n8 = n / 8;
    const Unpacked<double> out{re, im, n};
    const double a1 = im[0], a2 = im[n4], a3 = im[2 * n4], a4 = im[3 * n4];
    const double b1 = im[n8], b2 = im[n4 + n8], b3 = im[2 * n4 + n8], b4 = im[3 * n4 + n8];
    const double t1 = a4 + a3;
    const double u1 = (b3 + b4) * inv_sqrt2;
    const double u2 = (b3 - b4) * inv_sqrt2;
    re[0] = a1 + t1; // X0 and X(n/2) are real
    im[0] = 0.0;
    re[2 * n4] = a1 - t1;
    im[2 * n4] = 0.0;
    out.low_up(n4, a2);
    out.high_up(3 * n4, a4 - a3);
    out.low_up(n8, b1 + u2);
    out.low_up(n4 + n8, b1 - u2);
    out.high_up(2 * n4 + n8, -b2 - u1);
    out.high_up(3 * n4 + n8, b2 - u1);
    l_butterflies(im, 0, n, stageTable, UnpackedSink{re, im, n});
}

// Where each stage's part of the table starts, by log2 of its block length.
struct StageTables {
    const double* at[32];
};

StageTables stage_tables(const double table[], int n) {
    StageTables t{};
    for (int n2 = 16, log2n2 = 4; n2 <= n; n2 *= 2, ++log2n2) {
        t.at[log2n2] = table;
        table += 4 * (n2 / 8 - 1);
    }
    return t;
}

inline void length_two(double x[], int i0) {
    const double t = x[i0];
    x[i0] = t + x[i0 + 1];
    x[i0 + 1] = t - x[i0 + 1];
}

// A whole block of at most 8 points, straight through: the steps the
// stages would take on it, in an order they allow.
EVK_FFT_INLINE void small_block(double x[], int n2) {
    if (n2 == 2) {
        length_two(x, 0);
    } else if (n2 == 4) {
        length_two(x, 0);
        simple_butterflies(x, 0, 1, 0);
    } else if (n2 == 8) {
        length_two(x, 0);
        simple_butterflies(x, 0, 1, 0);
        length_two(x, 4);
        length_two(x, 6);
        simple_butterflies(x, 0, 2, 1);
    }
}

// Blocks of up to 32 points: the recursion below unrolled at compile time,
// so that every loop has a fixed count and no call is made.
template <int N> EVK_FFT_INLINE void fixed_block(double x[], const StageTables& tables) {
    if constexpr (N <= 8) {
        small_block(x, N);
    } else {
        fixed_block<N / 2>(x, tables);
        fixed_block<N / 4>(x + N / 2, tables);
        fixed_block<N / 4>(x + 3 * N / 4, tables);
        combine_block(x, 0, N, tables.at[std::countr_zero(static_cast<unsigned>(N))]);
    }
}

// The split-radix recursion, depth first: a block of n2 points is a block
// of n2/2 followed by two of n2/4, combined by the stage of length n2. The
// breadth-first stages do the same butterflies on the same values, one
// stage over the whole array at a time; depth first, a block's whole
// transform runs while its points are in the cache, and small blocks run
// straight through without the stages' loop overhead.
void split_radix_block(double x[], int n2, const StageTables& tables) {
    switch (n2) {
    case 1:
        return;
    case 2:
        fixed_block<2>(x, tables);
        return;
    case 4:
        fixed_block<4>(x, tables);
        return;
    case 8:
        fixed_block<8>(x, tables);
        return;
    case 16:
        fixed_block<16>(x, tables);
        return;
    case 32:
        fixed_block<32>(x, tables);
        return;
    default:
        break;
    }
    split_radix_block(x, n2 / 2, tables);
    split_radix_block(x + n2 / 2, n2 / 4, tables);
    split_radix_block(x + 3 * n2 / 4, n2 / 4, tables);
    combine_block(x, 0, n2, tables.at[std::countr_zero(static_cast<unsigned>(n2))]);
}

// Everything after the bit reversal, breadth first with the angles
// computed per stage (no table).
void real_fft_stages(double x[], int n, int log2n) {
    length_two_butterflies(x, n);
    int n2 = 2;
    for (int stage = 2; stage <= log2n; ++stage) {
        n2 *= 2;
        const int n4 = n2 / 4;
        const int n8 = n2 / 8;
        for_each_block(n, n2, [&](int i) { simple_butterflies(x, i, n4, n8); });
        const double e = 2.0 * std::numbers::pi / n2;
        for (int j = 2; j <= n8; ++j) {
            const double a = (j - 1) * e;
            const double cc1 = std::cos(a), ss1 = std::sin(a);
            const double cc3 = std::cos(3 * a), ss3 = std::sin(3 * a);
            for_each_block(n, n2,
                           [&](int i) { l_butterfly<double>(x, i, j, n4, cc1, ss1, cc3, ss3); });
        }
    }
}

} // namespace

void RealFFT(double x[], int n, int log2n, const double table[]) {
    if (n < 2) {
        return;
    }
    bit_reverse(x, n);
    if (table != nullptr) {
        split_radix_block(x, n, stage_tables(table, n));
    } else {
        real_fft_stages(x, n, log2n);
    }
}

void RealFFTSplit(double x[], double y[], int n, int log2n, const double table[]) {
    bit_reverse_copy(x, y, n, log2n);
    const StageTables tables = stage_tables(table, n);
    // Unpacked, the last stage keeps twelve lines live at the four quarter
    // points (its input in y, its outputs in x and y). From n = 2048 on the
    // quarters are 4 KiB apart, all twelve compete for one set of the
    // cache, and a separate unpacking pass is faster.
    if (n < 16 || n > 1024) {
        split_radix_block(y, n, tables);
        UnpackHalfComplex(x, y, n);
        return;
    }
    split_radix_block(y, n / 2, tables);
    split_radix_block(y + n / 2, n / 4, tables);
    split_radix_block(y + 3 * n / 4, n / 4, tables);
    last_stage_unpacked(x, y, n, tables.at[log2n]);
}

void UnpackHalfComplex(double re[], double im[], int n) {
    const int half = n / 2;
    re[0] = im[0];
    im[0] = 0.0;
    int k = 1;
#if EVK_FFT_VECTOR
    // k and k+1 together; their mirrors n-k-1, n-k are a pair in reverse.
    for (; k + 1 < half; k += 2) {
        const FFTVector a = FFTLoad<FFTVector>(im + k);
        const FFTVector b = FFTLoad<FFTVector>(im + n - k - 1);
        FFTStore(re + k, a);
        FFTStore(re + n - k - 1, swapped(a));
        FFTStore(im + k, swapped(b));
        FFTStore(im + n - k - 1, -b);
    }
#endif
    for (; k < half; ++k) {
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
