// Factorisation and digit reversal for the mixed-radix transform.
#include <cmath>
#include <cstdint>

#include "numeric/fft_engine.h"

void factorize(int n, int* nFact, int fact[]) {
    int recorded[kMaxFactors + 1];
    int count = 0;
    if (n == 1) {
        recorded[count++] = 1;
    } else {
        // The radices with their own butterflies, largest first.
        static const int radices[] = {10, 8, 5, 4, 3, 2};
        for (int radix : radices) {
            while (n > 1 && n % radix == 0) {
                recorded[count++] = radix;
                n /= radix;
            }
        }
        // A lone 2 after an 8 makes a slow radix-2 stage; 4 x 4 is faster.
        if (count > 0 && recorded[count - 1] == 2) {
            for (int i = count - 2; i >= 0; --i) {
                if (recorded[i] == 8) {
                    recorded[i] = 4;
                    recorded[count - 1] = 4;
                    break;
                }
            }
        }
        for (int k = 2; n > 1 && k < std::sqrt(static_cast<double>(n)) + 1; ++k) {
            while (n % k == 0) {
                recorded[count++] = k;
                n /= k;
            }
        }
        if (n > 1) {
            recorded[count++] = n;
        }
    }
    fact[0] = 0;
    for (int i = 0; i < count; ++i) {
        fact[i + 1] = recorded[count - 1 - i];
    }
    *nFact = count;
}

int transTableSetup(int sofar[], int fact[], int remain[], int* nFact, int n) {
    if (*nFact < 0) {
        factorize(n, nFact, fact);
    }
    remain[0] = n;
    sofar[1] = 1;
    remain[1] = n / fact[1];
    for (int i = 2; i <= *nFact; ++i) {
        sofar[i] = sofar[i - 1] * fact[i - 1];
        remain[i] = remain[i - 1] / fact[i];
    }
    return 0;
}

namespace {

// Calls take(i, k) for every output position i with the input position k it
// takes, counting k in the mixed-radix digit-reversed order of the factors.
template <typename Take>
void for_each_digit_reversed(int n, int nFact, const int fact[], const int remain[], Take take) {
    int count[kMaxFactors + 2] = {};
    // remain[nFact + 1] is read when the last digit rolls over (at i = n-1,
    // which the loop stops short of); give it a harmless value.
    int rem[kMaxFactors + 2];
    for (int j = 0; j <= nFact; ++j) {
        rem[j] = remain[j];
    }
    rem[nFact + 1] = 0;
    int k = 0;
    for (int i = 0; i < n - 1; ++i) {
        take(i, k);
        int j = 1;
        k += rem[j];
        ++count[1];
        while (count[j] >= fact[j]) {
            count[j] = 0;
            k = k - rem[j - 1] + rem[j + 1];
            ++j;
            ++count[j];
        }
    }
    take(n - 1, n - 1);
}

} // namespace

void permute(int n, int nFact, const int fact[], const int remain[], const double xRe[],
             const double xIm[], double yRe[], double yIm[]) {
    for_each_digit_reversed(n, nFact, fact, remain, [&](int i, int k) {
        yRe[i] = xRe[k];
        yIm[i] = xIm[k];
    });
}

void Repermute(int n, int nFact, const int fact[], const int remain[], double re[], double im[]) {
    for_each_digit_reversed(n, nFact, fact, remain, [&](int i, int k) { im[i] = re[k]; });
    for (int i = 0; i < n; ++i) {
        re[i] = im[i];
        im[i] = 0.0;
    }
}

void DigitReversalTable(int n, int nFact, const int fact[], const int remain[],
                        std::int32_t perm[]) {
    for_each_digit_reversed(n, nFact, fact, remain, [&](int i, int k) { perm[i] = k; });
}
