// Public entries of the FFT engine: choose the path for the length, obtain
// every buffer before touching the caller's data, run, and clean up.
#include "numeric/fft.h"

#include <cstdlib>

#include "numeric/fft_engine.h"
#include "numeric/fft_tables.h"

int Log2(int n) {
    if (n <= 0) {
        return -1;
    }
    int log = 0;
    while (n > 1) {
        n >>= 1;
        ++log;
    }
    return log;
}

FFTPath ChooseFFTPath(int n) {
    if ((n & (n - 1)) == 0) {
        return FFTPath::SplitRadix;
    }
    int nFact = 0;
    int fact[kMaxFactors + 1];
    factorize(n, &nFact, fact);
    for (int i = 1; i <= nFact; ++i) {
        if (fact[i] >= kMaxFactorPlusOne) {
            return FFTPath::Bluestein;
        }
    }
    return FFTPath::MixedRadix;
}

int BluesteinLength(int n) {
    return 1 << (Log2(n) + 2);
}

namespace {

double* alloc_doubles(int n) {
    return static_cast<double*>(fft_malloc(sizeof(double) * static_cast<std::size_t>(n)));
}

int real_fft_power_of_two(double x[], double y[], int n) {
    const FFTTableHold table(
        FFTTableAcquire(FFTTableKind::SplitRadix, n, RealFFTTableSize(n), RealFFTTableBuild));
    if (!table) {
        return kNumOutOfMemory;
    }
    RealFFTSplit(x, y, n, Log2(n), table.data());
    return kNumOk;
}

// The inverse is the forward transform with real and imaginary parts
// swapped on the way in and out, scaled by 1/n.
int inverse_fft(double re[], double im[], int n) {
    const int status = CxFFT(im, re, n, Log2(n));
    if (status != kNumOk) {
        return status;
    }
    const double scale = 1.0 / n;
    for (int k = 0; k < n; ++k) {
        re[k] *= scale;
        im[k] *= scale;
    }
    return kNumOk;
}

} // namespace

int ReFFT(double x[], double y[], int n) {
    if (n < 1) {
        return kNumCountBelowOne;
    }
    if (n == 1) {
        y[0] = 0.0; // x[0] is its own transform
        return kNumOk;
    }
    switch (ChooseFFTPath(n)) {
    case FFTPath::SplitRadix:
        return real_fft_power_of_two(x, y, n);
    case FFTPath::MixedRadix: {
        FFTWorkArea* work = FFTBufferAcquire();
        if (work == nullptr) {
            return kNumOutOfMemory;
        }
        const int status = mixRefft(n, x, y, work, -1);
        FFTBufferRelease(work);
        return status;
    }
    case FFTPath::Bluestein:
        return BluesteinFFT(x, y, n);
    }
    return kNumOk;
}

int CxFFT(double re[], double im[], int n, int /*log2n*/) {
    if (n < 1) {
        return kNumCountBelowOne;
    }
    // A factor of 999 or more would overrun the work area's butterfly
    // arrays: such lengths take Bluestein's path, as they do in ReFFT.
    if (ChooseFFTPath(n) == FFTPath::Bluestein) {
        return BluesteinTransform(re, im, re, im, n);
    }
    double* outRe = alloc_doubles(n);
    double* outIm = alloc_doubles(n);
    FFTWorkArea* work = (outRe && outIm) ? FFTBufferAcquire() : nullptr;
    int status = kNumOutOfMemory;
    if (work != nullptr) {
        status = mixfft(n, re, im, outRe, outIm, work, -1);
        if (status == kNumOk) {
            for (int k = 0; k < n; ++k) {
                re[k] = outRe[k];
                im[k] = outIm[k];
            }
        }
        FFTBufferRelease(work);
    }
    std::free(outRe);
    std::free(outIm);
    return status;
}

void CxInvFFT(double re[], double im[], int n, int /*log2n*/) {
    inverse_fft(re, im, n);
}

void CxMultiply(double aRe[], double aIm[], const double bRe[], const double bIm[], int n) {
    for (int k = 0; k < n; ++k) {
        const double re = aRe[k] * bRe[k] - aIm[k] * bIm[k];
        aIm[k] = aRe[k] * bIm[k] + aIm[k] * bRe[k];
        aRe[k] = re;
    }
}
