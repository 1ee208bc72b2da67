// Element-wise routines on caller-owned double arrays. Each takes the count
// n explicitly, allocates nothing and returns a NumericStatus; on an error
// nothing is written (Div1D excepted, see there).
#pragma once

#include "numeric/status.h"

int Clear1D(double x[], int n);
int Copy1D(const double src[], int n, double dst[]); // ascending order
int Set1D(double x[], int n, double value);
int Mul1D(const double a[], const double b[], int n, double out[]); // out may alias a or b
// out[i] = a[i] / b[i] in ascending order; stops with kNumZeroDivisor at the
// first divisor that is zero (or undefined), leaving the results before it.
int Div1D(const double a[], const double b[], int n, double out[]);
