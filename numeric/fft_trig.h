// Exact-as-possible roots of unity for the FFT tables.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

// cos and sin of 2 pi m / N. The angle is folded into [0, pi/4] in exact
// integer arithmetic first: cos and sin of a small angle are correct to
// their last bit, whereas 2 pi m / N itself carries the rounding of a
// large argument into every entry near a multiple of pi/2.
inline void UnitRoot(std::int64_t m, std::int64_t N, double* c, double* s) {
    // The angle in units of 2 pi / (8N): p in [0, 8N).
    std::int64_t p = 8 * (((m % N) + N) % N);
    const std::int64_t q = 8 * N;
    bool negateSin = false, negateCos = false, swap = false;
    if (2 * p > q) { // (pi, 2pi): mirror about pi
        p = q - p;
        negateSin = true;
    }
    if (4 * p > q) { // (pi/2, pi]: mirror about pi/2
        p = q / 2 - p;
        negateCos = true;
    }
    if (8 * p > q) { // (pi/4, pi/2]: complementary angle
        p = q / 4 - p;
        swap = true;
    }
    const double angle = std::numbers::pi * static_cast<double>(p) / (4.0 * static_cast<double>(N));
    double cv = std::cos(angle), sv = std::sin(angle);
    if (swap) {
        const double t = cv;
        cv = sv;
        sv = t;
    }
    *c = negateCos ? -cv : cv;
    *s = negateSin ? -sv : sv;
}
