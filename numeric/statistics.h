// Statistics on caller-owned double arrays. Each returns a NumericStatus and
// writes nothing on an error.
#pragma once

#include <cstdint>

#include "numeric/status.h"

// Largest and smallest values with their first positions. NaNs are skipped.
int MaxMin1D(const double x[], int n, double* max, int* imax, double* min, int* imin);

// Mean and population standard deviation (divides by n).
int StdDev(const double x[], int n, double* mean, double* sdev);

// Mean and population variance (divides by n).
int Variance(const double x[], int n, double* mean, double* var);

// Counts of x in m equal intervals of [base, top]; a value equal to top
// counts in the last interval, values outside are not counted.
int Histogram(const double x[], int n, double base, double top, int32_t counts[], double centres[],
              int m);
