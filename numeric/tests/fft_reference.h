// Independent references for the FFT tests: a direct DFT in long double and
// random 24-bit integer signals.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

struct Spectrum {
    std::vector<long double> re, im;
};

inline Spectrum long_double_dft(const std::vector<double>& re, const std::vector<double>& im) {
    const std::size_t n = re.size();
    Spectrum out{std::vector<long double>(n), std::vector<long double>(n)};
    const long double pi = 3.141592653589793238462643383279502884L;
    for (std::size_t k = 0; k < n; ++k) {
        long double sr = 0, si = 0;
        for (std::size_t m = 0; m < n; ++m) {
            // Reduce k m modulo n exactly so that the angle stays small.
            const std::uint64_t phase = (static_cast<std::uint64_t>(k) * m) % n;
            const long double angle = -2.0L * pi * phase / n;
            const long double c = std::cos(angle), s = std::sin(angle);
            sr += re[m] * c - im[m] * s;
            si += re[m] * s + im[m] * c;
        }
        out.re[k] = sr;
        out.im[k] = si;
    }
    return out;
}

// Relative RMS error of the whole spectrum: |X - ref| / |ref| over all bins.
inline double relative_rms_error(const std::vector<double>& re, const std::vector<double>& im,
                                 const Spectrum& ref) {
    long double err = 0, norm = 0;
    for (std::size_t k = 0; k < re.size(); ++k) {
        const long double dr = re[k] - ref.re[k], di = im[k] - ref.im[k];
        err += dr * dr + di * di;
        norm += ref.re[k] * ref.re[k] + ref.im[k] * ref.im[k];
    }
    return static_cast<double>(std::sqrt(err / norm));
}

inline std::vector<double> random_24bit_signal(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> code(-8388608, 8388607);
    std::vector<double> x(n);
    for (auto& v : x) {
        v = code(gen);
    }
    return x;
}
