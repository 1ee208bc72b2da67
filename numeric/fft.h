// Discrete Fourier transforms of any length.
//
// All transforms are forward, X[k] = sum_m x[m] e^{-2 pi i k m / n}, without
// scaling; CxInvFFT is the inverse scaled by 1/n. Complex data is held as two
// arrays of n doubles (real parts, imaginary parts).
//
// Three engines sit behind the entries: a split-radix real FFT for powers of
// two, a mixed-radix complex FFT for lengths whose prime factors are all
// below 999, and Bluestein's chirp-z method for lengths with a larger prime
// factor. Transforms may run on several threads at once.
#pragma once

#include "numeric/status.h"

// Transforms the real signal x[0..n-1]; on return x holds the real parts and
// y the imaginary parts of all n bins (X[n-k] is the conjugate of X[k]).
// y is output only. Returns kNumOk, kNumCountBelowOne, or kNumOutOfMemory
// with x and y unchanged.
int ReFFT(double x[], double y[], int n);

// In-place complex transform of any length n >= 1: mixed radix when every
// prime factor is below 999, Bluestein's method otherwise. log2n is not
// used. Returns kNumOk, kNumCountBelowOne, or kNumOutOfMemory with re and
// im unchanged.
int CxFFT(double re[], double im[], int n, int log2n);

// In-place inverse transform, scaled by 1/n (unchanged when memory cannot
// be obtained).
void CxInvFFT(double re[], double im[], int n, int log2n);

// a[k] = a[k] * b[k] (complex products) for k = 0..n-1.
void CxMultiply(double aRe[], double aIm[], const double bRe[], const double bIm[], int n);

// floor(log2 n); 0 for n = 1; -1 for n <= 0.
int Log2(int n);
