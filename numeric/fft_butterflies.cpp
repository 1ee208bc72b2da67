// Butterflies of the mixed-radix transform: each transforms the radix points
// held in the work area's z arrays in place. The fixed radices are in
// fft_kernels.h, where the stages inline them.
#include "numeric/fft_engine.h"
#include "numeric/fft_kernels.h"

void fft_5(double aRe[], double aIm[]) {
    fftk::bf5(aRe, aIm);
}

void fft_8(double zRe[], double zIm[]) {
    fftk::bf8(zRe, zIm);
}

void fft_10(double zRe[], double zIm[]) {
    fftk::bf10(zRe, zIm);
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
