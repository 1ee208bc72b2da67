// Bluestein's chirp-z set-up for lengths with a prime factor of 999 or more.
#include <cmath>
#include <cstdint>
#include <numbers>

#include "numeric/fft_engine.h"

void Chirp_Z(double xRe[], double xIm[], double chirpRe[], double chirpIm[], double hRe[],
             double hIm[], int n, int M) {
    // e^{i pi k^2/n} has period 2n in k^2; reducing k^2 exactly in integers
    // keeps the angle small, so the chirp stays accurate for large n.
    const std::int64_t period = 2 * static_cast<std::int64_t>(n);
    for (int k = 0; k < n; ++k) {
        const std::int64_t phase = static_cast<std::int64_t>(k) * k % period;
        const double angle = std::numbers::pi * static_cast<double>(phase) / n;
        chirpRe[k] = std::cos(angle);
        chirpIm[k] = -std::sin(angle);
    }
    for (int k = 0; k < n; ++k) {
        const double re = xRe[k] * chirpRe[k] - xIm[k] * chirpIm[k];
        const double im = xRe[k] * chirpIm[k] + xIm[k] * chirpRe[k];
        xRe[k] = re;
        xIm[k] = im;
    }
    for (int k = n; k < M; ++k) {
        xRe[k] = 0.0;
        xIm[k] = 0.0;
        hRe[k] = 0.0;
        hIm[k] = 0.0;
    }
    // The filter is the conjugate chirp, and symmetric: h[M-k] = h[k].
    hRe[0] = chirpRe[0];
    hIm[0] = -chirpIm[0];
    for (int k = 1; k < n; ++k) {
        hRe[k] = chirpRe[k];
        hIm[k] = -chirpIm[k];
        hRe[M - k] = hRe[k];
        hIm[M - k] = hIm[k];
    }
}
