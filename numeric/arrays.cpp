/*
 * Element-wise loops over caller-owned double arrays. Each checks n first and returns
 * kNumCountBelowOne without writing anything when n is below 1; Clear1D is Set1D with value 0.0.
 */
#include "numeric/arrays.h"

int Clear1D(double x[], int n) {
    return Set1D(x, n, 0.0);
}

int Copy1D(const double src[], int n, double dst[]) {
    if (n < 1) {
        return kNumCountBelowOne;
    }
    for (int i = 0; i < n; ++i) {
        dst[i] = src[i];
    }
    return kNumOk;
}

int Set1D(double x[], int n, double value) {
    if (n < 1) {
        return kNumCountBelowOne;
    }
    for (int i = 0; i < n; ++i) {
        x[i] = value;
    }
    return kNumOk;
}

int Mul1D(const double a[], const double b[], int n, double out[]) {
    if (n < 1) {
        return kNumCountBelowOne;
    }
    for (int i = 0; i < n; ++i) {
        out[i] = a[i] * b[i];
    }
    return kNumOk;
}

int Div1D(const double a[], const double b[], int n, double out[]) {
    if (n < 1) {
        return kNumCountBelowOne;
    }
    for (int i = 0; i < n; ++i) {
        // A NaN divisor is as useless as a zero one: both stop the division.
        if (b[i] == 0.0 || b[i] != b[i]) {
            return kNumZeroDivisor;
        }
        // Results are written one index at a time, so for a = {1, 2} and b = {1, 0}, out[0]
        // becomes 1 before index 1 returns kNumZeroDivisor, leaving out[1] untouched.
        out[i] = a[i] / b[i];
    }
    return kNumOk;
}
