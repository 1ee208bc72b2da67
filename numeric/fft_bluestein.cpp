// Bluestein's chirp-z transform for lengths with a prime factor of 999 or
// more: X[k] = c[k] sum_m (x[m] c[m]) h[k-m], with the chirp
// c[k] = e^{-i pi k^2/n} and the filter h = conj(c), a convolution done with
// power-of-two transforms of length M.
//
// The chirp and the filter's spectrum depend on n alone; they are the
// length's table, computed once, so that a call runs two transforms of
// length M where the set-up took a third and n cosines and sines.
#include <cstdint>
#include <cstdlib>

#include "numeric/fft.h"
#include "numeric/fft_engine.h"
#include "numeric/fft_tables.h"
#include "numeric/fft_trig.h"
#include "numeric/status.h"

namespace {

// e^{-i pi k^2/n}: the angle has period 2n in k^2, and reducing k^2 exactly
// in integers keeps it accurate for large n.
void chirp(double chirpRe[], double chirpIm[], int n) {
    const std::int64_t period = 2 * static_cast<std::int64_t>(n);
    for (int k = 0; k < n; ++k) {
        double c, s;
        UnitRoot(static_cast<std::int64_t>(k) * k % period, period, &c, &s);
        chirpRe[k] = c;
        chirpIm[k] = -s;
    }
}

// The filter is the conjugate chirp, and symmetric: h[M-k] = h[k].
void filter(const double chirpRe[], const double chirpIm[], double hRe[], double hIm[], int n,
            int M) {
    for (int k = n; k < M; ++k) {
        hRe[k] = 0.0;
        hIm[k] = 0.0;
    }
    hRe[0] = chirpRe[0];
    hIm[0] = -chirpIm[0];
    for (int k = 1; k < n; ++k) {
        hRe[k] = chirpRe[k];
        hIm[k] = -chirpIm[k];
        hRe[M - k] = hRe[k];
        hIm[M - k] = hIm[k];
    }
}

double* alloc_doubles(int n) {
    return static_cast<double*>(fft_malloc(sizeof(double) * static_cast<std::size_t>(n)));
}

// Transform of length M (a power of two) of x into y through a work area.
int transform(int M, const double xRe[], const double xIm[], double yRe[], double yIm[]) {
    FFTWorkArea* work = FFTBufferAcquire();
    if (work == nullptr) {
        return kNumOutOfMemory;
    }
    const int status = mixfft(M, xRe, xIm, yRe, yIm, work, -1);
    FFTBufferRelease(work);
    return status;
}

} // namespace

void Chirp_Z(double xRe[], double xIm[], double chirpRe[], double chirpIm[], double hRe[],
             double hIm[], int n, int M) {
    chirp(chirpRe, chirpIm, n);
    for (int k = 0; k < n; ++k) {
        const double re = xRe[k] * chirpRe[k] - xIm[k] * chirpIm[k];
        const double im = xRe[k] * chirpIm[k] + xIm[k] * chirpRe[k];
        xRe[k] = re;
        xIm[k] = im;
    }
    for (int k = n; k < M; ++k) {
        xRe[k] = 0.0;
        xIm[k] = 0.0;
    }
    filter(chirpRe, chirpIm, hRe, hIm, n, M);
}

std::size_t BluesteinTableSize(int n) {
    return 2 * static_cast<std::size_t>(n) + 2 * static_cast<std::size_t>(BluesteinLength(n));
}

int BluesteinTableBuild(double table[], int n) {
    const int M = BluesteinLength(n);
    double* chirpRe = table;
    double* chirpIm = table + n;
    double* HRe = table + 2 * n;
    double* HIm = HRe + M;
    double* hRe = alloc_doubles(M);
    double* hIm = alloc_doubles(M);
    int status = kNumOutOfMemory;
    if (hRe != nullptr && hIm != nullptr) {
        chirp(chirpRe, chirpIm, n);
        filter(chirpRe, chirpIm, hRe, hIm, n, M);
        status = transform(M, hRe, hIm, HRe, HIm);
    }
    if (status == kNumOk) {
        // The inverse transform's 1/M, folded in here; a power of two, so
        // exact.
        const double scale = 1.0 / M;
        for (int k = 0; k < M; ++k) {
            HRe[k] *= scale;
            HIm[k] *= scale;
        }
    }
    std::free(hRe);
    std::free(hIm);
    return status;
}

int BluesteinTransform(const double xRe[], const double xIm[], double outRe[], double outIm[],
                       int n) {
    if (n > kMaxBluesteinInput) {
        // Its convolution would take arrays of more than 2^30 points (four
        // of them 8 GiB each): no memory to be had for it.
        return kNumOutOfMemory;
    }
    const int M = BluesteinLength(n);
    double* aRe = alloc_doubles(M);
    double* aIm = alloc_doubles(M);
    double* bRe = alloc_doubles(M);
    double* bIm = alloc_doubles(M);
    const FFTTable* table = (aRe && aIm && bRe && bIm)
                                ? FFTTableAcquire(FFTTableKind::Bluestein, n, BluesteinTableSize(n),
                                                  BluesteinTableBuild)
                                : nullptr;
    int status = kNumOutOfMemory;
    if (table != nullptr) {
        const double* chirpRe = FFTTableData(table);
        const double* chirpIm = chirpRe + n;
        const double* HRe = chirpIm + n;
        const double* HIm = HRe + M;
        if (xIm == nullptr) {
            for (int k = 0; k < n; ++k) {
                aRe[k] = xRe[k] * chirpRe[k];
                aIm[k] = xRe[k] * chirpIm[k];
            }
        } else {
            for (int k = 0; k < n; ++k) {
                aRe[k] = xRe[k] * chirpRe[k] - xIm[k] * chirpIm[k];
                aIm[k] = xRe[k] * chirpIm[k] + xIm[k] * chirpRe[k];
            }
        }
        for (int k = n; k < M; ++k) {
            aRe[k] = 0.0;
            aIm[k] = 0.0;
        }
        status = transform(M, aRe, aIm, bRe, bIm);
        if (status == kNumOk) {
            CxMultiply(bRe, bIm, HRe, HIm, M);
            // The inverse as the forward transform with real and imaginary
            // parts swapped on the way in and out.
            status = transform(M, bIm, bRe, aIm, aRe);
        }
        if (status == kNumOk) {
            // The output is written only now that nothing can fail (it
            // may be the input).
            for (int k = 0; k < n; ++k) {
                outRe[k] = aRe[k] * chirpRe[k] - aIm[k] * chirpIm[k];
                outIm[k] = aRe[k] * chirpIm[k] + aIm[k] * chirpRe[k];
            }
        }
        FFTTableRelease(table);
    }
    std::free(aRe);
    std::free(aIm);
    std::free(bRe);
    std::free(bIm);
    return status;
}

int BluesteinFFT(double x[], double y[], int n) {
    return BluesteinTransform(x, nullptr, x, y, n);
}
