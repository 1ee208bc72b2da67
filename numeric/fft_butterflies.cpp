// Butterflies of the mixed-radix transform: each transforms the radix points
// held in the work area's z arrays in place.
//
// The radix-3, 5 and 8 constants are the 14-significant-digit values the
// engine has always used; changing them to full double precision would move
// every spectrum by a few parts in 1e15 against stored results.
#include "numeric/fft_engine.h"

namespace {

constexpr double c5_1 = -1.25;             // cos(2pi/5)+cos(4pi/5) - 1, halved sums
constexpr double c5_2 = 0.55901699437495;  // sqrt(5)/4
constexpr double c5_3 = -0.95105651629515; // -sin(2pi/5)
constexpr double c5_4 = -1.5388417685876;  // -(sin(2pi/5) + sin(pi/5))
constexpr double c5_5 = 0.36327126400268;  // sin(2pi/5) - sin(pi/5)
constexpr double c8 = 0.70710678118655;    // sqrt(2)/2

// In-place length-4 transform of the points at a[0], a[s], a[2s], a[3s].
inline void radix4(double re[], double im[], int s) {
    const double t1r = re[0] + re[2 * s], t1i = im[0] + im[2 * s];
    const double t2r = re[s] + re[3 * s], t2i = im[s] + im[3 * s];
    const double m2r = re[0] - re[2 * s], m2i = im[0] - im[2 * s];
    const double m3r = re[s] - re[3 * s], m3i = im[s] - im[3 * s];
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

} // namespace

// Winograd's length-5 transform: 5 real multiplications per component.
void fft_5(double aRe[], double aIm[]) {
    const double t1r = aRe[1] + aRe[4], t1i = aIm[1] + aIm[4];
    const double t2r = aRe[2] + aRe[3], t2i = aIm[2] + aIm[3];
    const double t3r = aRe[1] - aRe[4], t3i = aIm[1] - aIm[4];
    const double t4r = aRe[3] - aRe[2], t4i = aIm[3] - aIm[2];
    const double t5r = t1r + t2r, t5i = t1i + t2i;
    aRe[0] += t5r;
    aIm[0] += t5i;
    const double m1r = c5_1 * t5r, m1i = c5_1 * t5i;
    const double m2r = c5_2 * (t1r - t2r), m2i = c5_2 * (t1i - t2i);
    const double m3r = c5_3 * (t3r + t4r), m3i = c5_3 * (t3i + t4i);
    const double m4r = c5_4 * t4r, m4i = c5_4 * t4i;
    const double m5r = c5_5 * t3r, m5i = c5_5 * t3i;
    const double s2r = aRe[0] + m1r, s2i = aIm[0] + m1i;
    const double s4r = s2r + m2r, s4i = s2i + m2i;
    const double s5r = s2r - m2r, s5i = s2i - m2i;
    const double s3r = m3r - m4r, s3i = m3i - m4i;
    const double s6r = m3r + m5r, s6i = m3i + m5i;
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
void fft_8(double zRe[], double zIm[]) {
    radix4(zRe, zIm, 2);
    radix4(zRe + 1, zIm + 1, 2);
    // Odd outputs O_k sit at z[2k+1]; rotate by e^{-i pi k/4}.
    double o1r = zRe[3], o1i = zIm[3];
    double o2r = zRe[5], o2i = zIm[5];
    double o3r = zRe[7], o3i = zIm[7];
    const double r1r = c8 * (o1r + o1i), r1i = c8 * (o1i - o1r);  // (1 - i)/sqrt2
    const double r2r = o2i, r2i = -o2r;                           // -i
    const double r3r = c8 * (o3i - o3r), r3i = -c8 * (o3r + o3i); // -(1 + i)/sqrt2
    const double e0r = zRe[0], e0i = zIm[0], e1r = zRe[2], e1i = zIm[2];
    const double e2r = zRe[4], e2i = zIm[4], e3r = zRe[6], e3i = zIm[6];
    const double o0r = zRe[1], o0i = zIm[1];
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
void fft_10(double zRe[], double zIm[]) {
    double aRe[5], aIm[5], bRe[5], bIm[5];
    for (int n2 = 0; n2 < 5; ++n2) {
        aRe[n2] = zRe[(2 * n2) % 10];
        aIm[n2] = zIm[(2 * n2) % 10];
        bRe[n2] = zRe[(5 + 2 * n2) % 10];
        bIm[n2] = zIm[(5 + 2 * n2) % 10];
    }
    fft_5(aRe, aIm);
    fft_5(bRe, bIm);
    // X[k] = A[k mod 5] + (-1)^k B[k mod 5]: of k2 and k2+5, one is even.
    for (int k2 = 0; k2 < 5; ++k2) {
        const int even = (k2 % 2 == 0) ? k2 : k2 + 5;
        const int odd = (k2 % 2 == 0) ? k2 + 5 : k2;
        zRe[even] = aRe[k2] + bRe[k2];
        zIm[even] = aIm[k2] + bIm[k2];
        zRe[odd] = aRe[k2] - bRe[k2];
        zIm[odd] = aIm[k2] - bIm[k2];
    }
}

// Any odd length p: with v_j = z_j + z_{p-j} and w_j = z_j - z_{p-j},
// X_k and X_{p-k} share the sums A = sum cos(2pi jk/p) v_j and
// B = sum -sin(2pi jk/p) w_j; X_k = z0 + A + iB, X_{p-k} = z0 + A - iB.
void fft_odd(int radix, FFTWorkArea* work) {
    double* zRe = work->zRe;
    double* zIm = work->zIm;
    const double* trigRe = work->trigRe;
    const double* trigIm = work->trigIm;
    // v and w are stored from index 0 for j = 1: the largest prime below
    // 999 (997) needs 498 of each.
    double* vRe = work->vRe;
    double* vIm = work->vIm;
    double* wRe = work->wRe;
    double* wIm = work->wIm;
    const int half = (radix + 1) / 2;
    const double z0Re = zRe[0];
    const double z0Im = zIm[0];
    double sumRe = z0Re;
    double sumIm = z0Im;
    for (int j = 1; j < half; ++j) {
        vRe[j - 1] = zRe[j] + zRe[radix - j];
        vIm[j - 1] = zIm[j] + zIm[radix - j];
        wRe[j - 1] = zRe[j] - zRe[radix - j];
        wIm[j - 1] = zIm[j] - zIm[radix - j];
        sumRe += vRe[j - 1];
        sumIm += vIm[j - 1];
    }
    // Everything the outputs need is in v, w and z0 now, so z is free.
    for (int k = 1; k < half; ++k) {
        double aRe = z0Re, aIm = z0Im;
        double bRe = 0.0, bIm = 0.0;
        int m = 0;
        for (int j = 0; j < half - 1; ++j) {
            m += k;
            if (m >= radix) {
                m -= radix;
            }
            aRe += trigRe[m] * vRe[j];
            aIm += trigRe[m] * vIm[j];
            bRe += trigIm[m] * wRe[j];
            bIm += trigIm[m] * wIm[j];
        }
        // i B = (-bIm, bRe)
        zRe[k] = aRe - bIm;
        zIm[k] = aIm + bRe;
        zRe[radix - k] = aRe + bIm;
        zIm[radix - k] = aIm - bRe;
    }
    zRe[0] = sumRe;
    zIm[0] = sumIm;
}
