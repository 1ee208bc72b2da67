// Butterflies of the mixed-radix transform on values held in registers.
//
// Each works on T, either double or a short vector of doubles (FFTVector)
// that carries the same butterfly of neighbouring data numbers side by
// side; the operations and their order are the same for both, so the
// vector build and the scalar build agree to the last bit.
//
// The radix-3, 5 and 8 constants are the 14-significant-digit values the
// engine has always used; changing them to full double precision would move
// every spectrum by a few parts in 1e15 against stored results.
#pragma once

#include <cstring>

// Two doubles through the compiler's portable vector type; define
// EVK_FFT_SCALAR to build the engine without it.
#if !defined(EVK_FFT_SCALAR) && (defined(__GNUC__) || defined(__clang__))
#define EVK_FFT_VECTOR 1
using FFTVector = double __attribute__((vector_size(2 * sizeof(double))));
constexpr int kFFTVectorWidth = 2;
#else
#define EVK_FFT_VECTOR 0
constexpr int kFFTVectorWidth = 1;
#endif

// The stages rely on the butterflies being inlined into their loops, where
// the points stay in registers.
#define EVK_FFT_INLINE [[gnu::always_inline]] inline

template <typename T> EVK_FFT_INLINE T FFTLoad(const double* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <typename T> EVK_FFT_INLINE void FFTStore(double* p, T v) {
    std::memcpy(p, &v, sizeof(T));
}

namespace fftk {

constexpr double c3_1 = -1.5;              // cos(2pi/3) - 1
constexpr double c3_2 = 0.86602540378444;  // sqrt(3)/2
constexpr double c5_1 = -1.25;             // cos(2pi/5)+cos(4pi/5) - 1, halved sums
constexpr double c5_2 = 0.55901699437495;  // sqrt(5)/4
constexpr double c5_3 = -0.95105651629515; // -sin(2pi/5)
constexpr double c5_4 = -1.5388417685876;  // -(sin(2pi/5) + sin(pi/5))
constexpr double c5_5 = 0.36327126400268;  // sin(2pi/5) - sin(pi/5)
constexpr double c8 = 0.70710678118655;    // sqrt(2)/2

template <typename T> EVK_FFT_INLINE void bf2(T zRe[], T zIm[]) {
    const T r = zRe[0], i = zIm[0];
    zRe[0] = r + zRe[1];
    zIm[0] = i + zIm[1];
    zRe[1] = r - zRe[1];
    zIm[1] = i - zIm[1];
}

template <typename T> EVK_FFT_INLINE void bf3(T zRe[], T zIm[]) {
    const T t1r = zRe[1] + zRe[2], t1i = zIm[1] + zIm[2];
    zRe[0] += t1r;
    zIm[0] += t1i;
    const T m1r = c3_1 * t1r, m1i = c3_1 * t1i;
    const T m2r = c3_2 * (zRe[1] - zRe[2]), m2i = c3_2 * (zIm[1] - zIm[2]);
    const T s1r = zRe[0] + m1r, s1i = zIm[0] + m1i;
    // X1 = s1 - i m2, X2 = s1 + i m2
    zRe[1] = s1r + m2i;
    zIm[1] = s1i - m2r;
    zRe[2] = s1r - m2i;
    zIm[2] = s1i + m2r;
}

// In-place length-4 transform of the points at z[0], z[s], z[2s], z[3s].
template <typename T> EVK_FFT_INLINE void bf4(T re[], T im[], int s = 1) {
    const T t1r = re[0] + re[2 * s], t1i = im[0] + im[2 * s];
    const T t2r = re[s] + re[3 * s], t2i = im[s] + im[3 * s];
    const T m2r = re[0] - re[2 * s], m2i = im[0] - im[2 * s];
    const T m3r = re[s] - re[3 * s], m3i = im[s] - im[3 * s];
    re[0] = t1r + t2r;
    im[0] = t1i + t2i;
    re[2 * s] = t1r - t2r;
    im[2 * s] = t1i - t2i;
    // X1 = m2 - i m3, X3 = m2 + i m3
    re[s] = m2r + m3i;
    im[s] = m2i - m3r;
    re[3 * s] = m2r - m3i;
    im[3 * s] = m2i + m3r;
}

// Winograd's length-5 transform: 5 real multiplications per component.
template <typename T> EVK_FFT_INLINE void bf5(T aRe[], T aIm[]) {
    const T t1r = aRe[1] + aRe[4], t1i = aIm[1] + aIm[4];
    const T t2r = aRe[2] + aRe[3], t2i = aIm[2] + aIm[3];
    const T t3r = aRe[1] - aRe[4], t3i = aIm[1] - aIm[4];
    const T t4r = aRe[3] - aRe[2], t4i = aIm[3] - aIm[2];
    const T t5r = t1r + t2r, t5i = t1i + t2i;
    aRe[0] += t5r;
    aIm[0] += t5i;
    const T m1r = c5_1 * t5r, m1i = c5_1 * t5i;
    const T m2r = c5_2 * (t1r - t2r), m2i = c5_2 * (t1i - t2i);
    const T m3r = c5_3 * (t3r + t4r), m3i = c5_3 * (t3i + t4i);
    const T m4r = c5_4 * t4r, m4i = c5_4 * t4i;
    const T m5r = c5_5 * t3r, m5i = c5_5 * t3i;
    const T s2r = aRe[0] + m1r, s2i = aIm[0] + m1i;
    const T s4r = s2r + m2r, s4i = s2i + m2i;
    const T s5r = s2r - m2r, s5i = s2i - m2i;
    const T s3r = m3r - m4r, s3i = m3i - m4i;
    const T s6r = m3r + m5r, s6i = m3i + m5i;
    // X1 = s4 + i s3, X4 = s4 - i s3, X2 = s5 + i s6, X3 = s5 - i s6
    aRe[1] = s4r - s3i;
    aIm[1] = s4i + s3r;
    aRe[4] = s4r + s3i;
    aIm[4] = s4i - s3r;
    aRe[2] = s5r - s6i;
    aIm[2] = s5i + s6r;
    aRe[3] = s5r + s6i;
    aIm[3] = s5i - s6r;
}

// Length 8 as two length-4 transforms (even and odd points) and one layer
// of twiddles by the eighth roots of unity.
template <typename T> EVK_FFT_INLINE void bf8(T zRe[], T zIm[]) {
    bf4(zRe, zIm, 2);
    bf4(zRe + 1, zIm + 1, 2);
    // Odd outputs O_k sit at z[2k+1]; rotate by e^{-i pi k/4}.
    const T o1r = zRe[3], o1i = zIm[3];
    const T o2r = zRe[5], o2i = zIm[5];
    const T o3r = zRe[7], o3i = zIm[7];
    const T r1r = c8 * (o1r + o1i), r1i = c8 * (o1i - o1r);  // (1 - i)/sqrt2
    const T r2r = o2i, r2i = -o2r;                           // -i
    const T r3r = c8 * (o3i - o3r), r3i = -c8 * (o3r + o3i); // -(1 + i)/sqrt2
    const T e0r = zRe[0], e0i = zIm[0], e1r = zRe[2], e1i = zIm[2];
    const T e2r = zRe[4], e2i = zIm[4], e3r = zRe[6], e3i = zIm[6];
    const T o0r = zRe[1], o0i = zIm[1];
    zRe[0] = e0r + o0r;
    zIm[0] = e0i + o0i;
    zRe[4] = e0r - o0r;
    zIm[4] = e0i - o0i;
    zRe[1] = e1r + r1r;
    zIm[1] = e1i + r1i;
    zRe[5] = e1r - r1r;
    zIm[5] = e1i - r1i;
    zRe[2] = e2r + r2r;
    zIm[2] = e2i + r2i;
    zRe[6] = e2r - r2r;
    zIm[6] = e2i - r2i;
    zRe[3] = e3r + r3r;
    zIm[3] = e3i + r3i;
    zRe[7] = e3r - r3r;
    zIm[7] = e3i - r3i;
}

// Length 10 = 2 x 5 by the prime-factor mapping: two length-5 transforms of
// the points (5 n1 + 2 n2) mod 10 combine without twiddle factors.
template <typename T> EVK_FFT_INLINE void bf10(T zRe[], T zIm[]) {
    T aRe[5], aIm[5], bRe[5], bIm[5];
#pragma GCC unroll 16
    for (int n2 = 0; n2 < 5; ++n2) {
        aRe[n2] = zRe[(2 * n2) % 10];
        aIm[n2] = zIm[(2 * n2) % 10];
        bRe[n2] = zRe[(5 + 2 * n2) % 10];
        bIm[n2] = zIm[(5 + 2 * n2) % 10];
    }
    bf5(aRe, aIm);
    bf5(bRe, bIm);
// X[k] = A[k mod 5] + (-1)^k B[k mod 5]: of k2 and k2+5, one is even.
#pragma GCC unroll 16
    for (int k2 = 0; k2 < 5; ++k2) {
        const int even = (k2 % 2 == 0) ? k2 : k2 + 5;
        const int odd = (k2 % 2 == 0) ? k2 + 5 : k2;
        zRe[even] = aRe[k2] + bRe[k2];
        zIm[even] = aIm[k2] + bIm[k2];
        zRe[odd] = aRe[k2] - bRe[k2];
        zIm[odd] = aIm[k2] - bIm[k2];
    }
}

template <int R, typename T> EVK_FFT_INLINE void butterfly(T zRe[], T zIm[]) {
    if constexpr (R == 2) {
        bf2(zRe, zIm);
    } else if constexpr (R == 3) {
        bf3(zRe, zIm);
    } else if constexpr (R == 4) {
        bf4(zRe, zIm);
    } else if constexpr (R == 5) {
        bf5(zRe, zIm);
    } else if constexpr (R == 8) {
        bf8(zRe, zIm);
    } else {
        static_assert(R == 10, "radices with their own butterfly: 2, 3, 4, 5, 8, 10");
        bf10(zRe, zIm);
    }
}

} // namespace fftk
