// Mixed-radix decimation-in-time transform: digit-reverse the input with
// respect to the factor list, then run one stage per factor.
#include <cmath>
#include <numbers>

#include "numeric/fft_engine.h"

namespace {

constexpr double c3_1 = -1.5;             // cos(2pi/3) - 1
constexpr double c3_2 = 0.86602540378444; // sqrt(3)/2, 14 digits as always used

inline void butterfly_2(double zRe[], double zIm[]) {
    const double r = zRe[0], i = zIm[0];
    zRe[0] = r + zRe[1];
    zIm[0] = i + zIm[1];
    zRe[1] = r - zRe[1];
    zIm[1] = i - zIm[1];
}

inline void butterfly_3(double zRe[], double zIm[]) {
    const double t1r = zRe[1] + zRe[2], t1i = zIm[1] + zIm[2];
    zRe[0] += t1r;
    zIm[0] += t1i;
    const double m1r = c3_1 * t1r, m1i = c3_1 * t1i;
    const double m2r = c3_2 * (zRe[1] - zRe[2]), m2i = c3_2 * (zIm[1] - zIm[2]);
    const double s1r = zRe[0] + m1r, s1i = zIm[0] + m1i;
    // X1 = s1 - i m2, X2 = s1 + i m2
    zRe[1] = s1r + m2i;
    zIm[1] = s1i - m2r;
    zRe[2] = s1r - m2i;
    zIm[2] = s1i + m2r;
}

inline void butterfly_4(double zRe[], double zIm[]) {
    const double t1r = zRe[0] + zRe[2], t1i = zIm[0] + zIm[2];
    const double t2r = zRe[1] + zRe[3], t2i = zIm[1] + zIm[3];
    const double m2r = zRe[0] - zRe[2], m2i = zIm[0] - zIm[2];
    const double m3r = zRe[1] - zRe[3], m3i = zIm[1] - zIm[3];
    zRe[0] = t1r + t2r;
    zIm[0] = t1i + t2i;
    zRe[2] = t1r - t2r;
    zIm[2] = t1i - t2i;
    zRe[1] = m2r + m3i;
    zIm[1] = m2i - m3r;
    zRe[3] = m2r - m3i;
    zIm[3] = m2i + m3r;
}

void butterfly(int radix, FFTWorkArea* work) {
    switch (radix) {
    case 2:
        butterfly_2(work->zRe, work->zIm);
        break;
    case 3:
        butterfly_3(work->zRe, work->zIm);
        break;
    case 4:
        butterfly_4(work->zRe, work->zIm);
        break;
    case 5:
        fft_5(work->zRe, work->zIm);
        break;
    case 8:
        fft_8(work->zRe, work->zIm);
        break;
    case 10:
        fft_10(work->zRe, work->zIm);
        break;
    default:
        fft_odd(radix, work);
        break;
    }
}

bool needs_trig_table(int radix) {
    return radix != 2 && radix != 3 && radix != 4 && radix != 5 && radix != 8 && radix != 10;
}

} // namespace

void initTrig(int radix, double trigRe[], double trigIm[]) {
    const double w = 2.0 * std::numbers::pi / radix;
    const double c = std::cos(w);
    const double s = -std::sin(w);
    trigRe[0] = 1.0;
    trigIm[0] = 0.0;
    for (int i = 1; i < radix; ++i) {
        trigRe[i] = c * trigRe[i - 1] - s * trigIm[i - 1];
        trigIm[i] = s * trigRe[i - 1] + c * trigIm[i - 1];
    }
}

void twiddleTransf(int sofarRadix, int radix, int remainRadix, double yRe[], double yIm[],
                   FFTWorkArea* work) {
    if (needs_trig_table(radix)) {
        initTrig(radix, work->trigRe, work->trigIm);
    }
    // The stage's twiddle e^{-2 pi i d/(sofar radix)} advances by one complex
    // multiplication per data number.
    const double omega = 2.0 * std::numbers::pi / (static_cast<double>(sofarRadix) * radix);
    const double cosw = std::cos(omega);
    const double sinw = -std::sin(omega);
    double twRe = 1.0;
    double twIm = 0.0;
    double* zRe = work->zRe;
    double* zIm = work->zIm;
    double* twiddleRe = work->twiddleRe;
    double* twiddleIm = work->twiddleIm;
    const int span = sofarRadix * radix;

    for (int dataNo = 0; dataNo < sofarRadix; ++dataNo) {
        const bool twiddled = sofarRadix > 1 && dataNo > 0;
        if (sofarRadix > 1) {
            twiddleRe[0] = 1.0;
            twiddleIm[0] = 0.0;
            twiddleRe[1] = twRe;
            twiddleIm[1] = twIm;
            for (int t = 2; t < radix; ++t) {
                twiddleRe[t] = twRe * twiddleRe[t - 1] - twIm * twiddleIm[t - 1];
                twiddleIm[t] = twIm * twiddleRe[t - 1] + twRe * twiddleIm[t - 1];
            }
            const double next = cosw * twRe - sinw * twIm;
            twIm = sinw * twRe + cosw * twIm;
            twRe = next;
        }
        for (int groupNo = 0; groupNo < remainRadix; ++groupNo) {
            const int base = dataNo + groupNo * span;
            if (twiddled) {
                zRe[0] = yRe[base];
                zIm[0] = yIm[base];
                for (int b = 1; b < radix; ++b) {
                    const int a = base + b * sofarRadix;
                    zRe[b] = twiddleRe[b] * yRe[a] - twiddleIm[b] * yIm[a];
                    zIm[b] = twiddleRe[b] * yIm[a] + twiddleIm[b] * yRe[a];
                }
            } else {
                for (int b = 0; b < radix; ++b) {
                    zRe[b] = yRe[base + b * sofarRadix];
                    zIm[b] = yIm[base + b * sofarRadix];
                }
            }
            butterfly(radix, work);
            for (int b = 0; b < radix; ++b) {
                yRe[base + b * sofarRadix] = zRe[b];
                yIm[base + b * sofarRadix] = zIm[b];
            }
        }
    }
}

namespace {

void run_stages(int nFact, const int fact[], const int sofar[], const int remain[], double re[],
                double im[], FFTWorkArea* work) {
    for (int i = 1; i <= nFact; ++i) {
        twiddleTransf(sofar[i], fact[i], remain[i], re, im, work);
    }
}

} // namespace

int mixfft(int n, const double xRe[], const double xIm[], double yRe[], double yIm[],
           FFTWorkArea* work, int nFact) {
    int fact[kMaxFactors + 1];
    int sofar[kMaxFactors + 1];
    int remain[kMaxFactors + 1];
    transTableSetup(sofar, fact, remain, &nFact, n);
    permute(n, nFact, fact, remain, xRe, xIm, yRe, yIm);
    run_stages(nFact, fact, sofar, remain, yRe, yIm, work);
    return 0;
}

int mixRefft(int n, double re[], double im[], FFTWorkArea* work, int nFact) {
    int fact[kMaxFactors + 1];
    int sofar[kMaxFactors + 1];
    int remain[kMaxFactors + 1];
    transTableSetup(sofar, fact, remain, &nFact, n);
    Repermute(n, nFact, fact, remain, re, im);
    run_stages(nFact, fact, sofar, remain, re, im, work);
    return 0;
}
