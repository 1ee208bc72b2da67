// The FFT engine's inner routines, shared by its source files and its tests.
#pragma once

#include <cstddef>
#include <cstdint>

// Largest factor the mixed-radix engine handles, plus one; the sizes of the
// work-area arrays follow from it.
constexpr int kMaxFactorPlusOne = 999;
constexpr int kMaxFactors = 20;
constexpr int kHalfArray = 500;

// One mixed-radix work area: 63936 bytes. The four half-size arrays hold the
// symmetric halves of an odd butterfly of length up to 997.
struct FFTWorkArea {
    double twiddleRe[kMaxFactorPlusOne];
    double twiddleIm[kMaxFactorPlusOne];
    double trigRe[kMaxFactorPlusOne];
    double trigIm[kMaxFactorPlusOne];
    double zRe[kMaxFactorPlusOne];
    double zIm[kMaxFactorPlusOne];
    double vRe[kHalfArray];
    double vIm[kHalfArray];
    double wRe[kHalfArray];
    double wIm[kHalfArray - 2];
};
static_assert(sizeof(FFTWorkArea) == 63936, "the cache's areas are 63936 bytes");

// The path ReFFT takes for a length n >= 2.
enum class FFTPath { SplitRadix, MixedRadix, Bluestein };
FFTPath ChooseFFTPath(int n);

// Bluestein's transform length: a power of two with 2n < M <= 4n, room for
// the linear convolution of the chirped input with the chirp filter. M must
// fit in an int, so n may be at most kMaxBluesteinInput.
int BluesteinLength(int n);
constexpr int kMaxBluesteinInput = (1 << 29) - 1;

// Allocation used by every transform; tests replace it to run out of memory.
extern void* (*fft_malloc)(std::size_t bytes);

// Factor list of n: fact[1..nFact], largest leftover prime first, the radix
// factors last. fact[0] is 0.
void factorize(int n, int* nFact, int fact[]);

// Fills sofar[1..nFact] and remain[0..nFact]; factorises n first when
// *nFact < 0. Returns 0.
int transTableSetup(int sofar[], int fact[], int remain[], int* nFact, int n);

// Digit-reversal copy of the complex input x into y.
void permute(int n, int nFact, const int fact[], const int remain[], const double xRe[],
             const double xIm[], double yRe[], double yIm[]);

// Digit reversal of the real input held in re, in place, using im as the
// scratch copy; im is cleared afterwards.
void Repermute(int n, int nFact, const int fact[], const int remain[], double re[], double im[]);

// perm[i] = the input position permute() copies to position i.
void DigitReversalTable(int n, int nFact, const int fact[], const int remain[],
                        std::int32_t perm[]);

// trig[k] = e^{-2 pi i k / radix}, k = 0..radix-1, each computed directly.
void initTrig(int radix, double trigRe[], double trigIm[]);

// The mixed-radix table of length n: the digit reversal (DigitReversalTable,
// n int32 in the first (n+1)/2 doubles), then for each stage after the first the
// twiddles w^(b d) (all real parts, then all imaginary parts, indexed
// (b-1) sofar + d), followed by initTrig's values for a radix without its
// own butterfly.
std::size_t MixedRadixTableSize(int n);
int MixedRadixTableBuild(double table[], int n);

// One stage: twiddle and butterfly every group of `radix` points, with the
// stage's part of the length's table.
void twiddleTransf(int sofarRadix, int radix, int remainRadix, double yRe[], double yIm[],
                   FFTWorkArea* work, const double stageTable[]);

void fft_5(double aRe[], double aIm[]);
void fft_8(double zRe[], double zIm[]);
void fft_10(double zRe[], double zIm[]);
void fft_odd(int radix, FFTWorkArea* work);

// Complex transform of x into y (the input is left unchanged). Returns 0,
// or kNumOutOfMemory (y untouched) when the length's table cannot be had.
int mixfft(int n, const double xRe[], const double xIm[], double yRe[], double yIm[],
           FFTWorkArea* work, int nFact);

// Transform of the real signal re in place: re gets the real parts, im the
// imaginary parts (im is output only). Returns 0, or kNumOutOfMemory with
// re and im untouched.
int mixRefft(int n, double re[], double im[], FFTWorkArea* work, int nFact);

// Split-radix real FFT in place, leaving the half-complex layout:
// x[0] = Re X0, x[k] = Re Xk, x[n-k] = Im Xk, x[n/2] = Re X(n/2).
// Computes the butterflies' cosines and sines as it goes.
void RealFFT(double x[], int n, int log2n);
// The same, taking them from the length's table (RealFFTTableBuild).
void RealFFT(double x[], int n, int log2n, const double table[]);

// The split-radix table of length n: for each stage with L-shaped
// butterflies, cos a, sin a, cos 3a, sin 3a for every angle it uses.
std::size_t RealFFTTableSize(int n);
int RealFFTTableBuild(double table[], int n);

// Unpacks RealFFT's layout into n complex values (re, im interleaved).
void Real_FFTCx(const double x[], int n, double cx[]);

// ReFFT's power-of-two transform (n >= 2) with the length's table: x (in:
// the signal; out: real parts) and y (out: imaginary parts) of all n bins.
// The bit reversal is a gather into y, and the last stage writes its
// results unpacked.
void RealFFTSplit(double x[], double y[], int n, int log2n, const double table[]);
// Unpacks the half-complex layout held in im in place: re gets the real
// parts and im the imaginary parts of all n bins.
void UnpackHalfComplex(double re[], double im[], int n);

// Bluestein set-up: multiplies x (n values, zero-padded to M) by the chirp
// e^{-i pi k^2/n}, returns that chirp, and builds the filter e^{+i pi k^2/n}
// for k = 0..n-1 with its mirror at M-k.
void Chirp_Z(double xRe[], double xIm[], double chirpRe[], double chirpIm[], double hRe[],
             double hIm[], int n, int M);

// The Bluestein table of length n: the chirp e^{-i pi k^2/n} (n real
// parts, n imaginary parts), then the spectrum of the filter, scaled by
// 1/M (M real parts, M imaginary parts).
std::size_t BluesteinTableSize(int n);
int BluesteinTableBuild(double table[], int n);

// Bluestein's transform of x (xIm may be null for a real signal) into out,
// which may be x itself. Returns 0 or kNumOutOfMemory (out untouched).
int BluesteinTransform(const double xRe[], const double xIm[], double outRe[], double outIm[],
                       int n);
// ReFFT's Bluestein path. Returns 0 or kNumOutOfMemory (x, y untouched).
int BluesteinFFT(double x[], double y[], int n);

// Work-area cache (4 slots).
FFTWorkArea* FFTBufferAcquire();
void FFTBufferRelease(FFTWorkArea* area);
void CreateFFTBufferCache();
void DestroyFFTBufferCache();

// Areas held in the cache now, and areas freed because it was full.
int FFTBufferCachedCount();
int FFTBufferOverflowFrees();

namespace oslock {
struct CriticalSection;
}

// Initialises *section under the per-process named mutex unless *initialised
// says it already is; sets *initialised. Returns 0, or -1 (and clears
// *initialised) when the named mutex cannot be created.
int DSPMutexCreate(oslock::CriticalSection* section, int* initialised);
int DSPMutexDestroy(oslock::CriticalSection* section);
int DSPMutexGet(oslock::CriticalSection* section);
int DSPMutexRelease(oslock::CriticalSection* section);
