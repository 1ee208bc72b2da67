// Mixed-radix decimation-in-time transform: digit-reverse the input with
// respect to the factor list, then run one stage per factor.
//
// The twiddle factors of every stage come from the length's table, built
// once (fft_tables.h). Within a stage the groups are the outer loop and the
// data numbers the inner one: consecutive data numbers sit side by side in
// memory and in the table, so neighbouring butterflies run together in one
// vector and every access is sequential.
#include <cstdint>

#include "numeric/fft_engine.h"
#include "numeric/fft_kernels.h"
#include "numeric/fft_tables.h"
#include "numeric/fft_trig.h"
#include "numeric/status.h"

namespace {

bool has_own_butterfly(int radix) {
    return radix == 2 || radix == 3 || radix == 4 || radix == 5 || radix == 8 || radix == 10;
}

// Doubles a stage takes in the table: the twiddles w^(b d), b = 1..radix-1,
// d = 0..sofar-1 (real parts, then imaginary parts), and for a radix
// without its own butterfly the radix's roots of unity.
std::size_t stage_table_size(int sofar, int radix) {
    std::size_t size = 0;
    if (sofar > 1) {
        size += 2 * static_cast<std::size_t>(radix - 1) * static_cast<std::size_t>(sofar);
    }
    if (!has_own_butterfly(radix)) {
        size += 2 * static_cast<std::size_t>(radix);
    }
    return size;
}

struct Plan {
    int nFact;
    int fact[kMaxFactors + 1];
    int sofar[kMaxFactors + 1];
    int remain[kMaxFactors + 1];
};

Plan plan_for(int n) {
    Plan plan{};
    plan.nFact = -1;
    transTableSetup(plan.sofar, plan.fact, plan.remain, &plan.nFact, n);
    return plan;
}

template <int R, typename T>
inline void twiddled_butterfly(double re[], double im[], int sofar, const double twRe[],
                               const double twIm[]) {
    T zRe[R], zIm[R];
    zRe[0] = FFTLoad<T>(re);
    zIm[0] = FFTLoad<T>(im);
    for (int b = 1; b < R; ++b) {
        const T xr = FFTLoad<T>(re + b * sofar);
        const T xi = FFTLoad<T>(im + b * sofar);
        const T wr = FFTLoad<T>(twRe + (b - 1) * sofar);
        const T wi = FFTLoad<T>(twIm + (b - 1) * sofar);
        zRe[b] = wr * xr - wi * xi;
        zIm[b] = wr * xi + wi * xr;
    }
    fftk::butterfly<R>(zRe, zIm);
    for (int b = 0; b < R; ++b) {
        FFTStore(re + b * sofar, zRe[b]);
        FFTStore(im + b * sofar, zIm[b]);
    }
}

template <int R>
void fixed_stage(int sofar, int remain, double re[], double im[], const double table[]) {
    if (sofar == 1) {
        // The first stage: no twiddles, each group's points adjacent.
        for (int g = 0; g < remain; ++g) {
            double* r = re + g * R;
            double* i = im + g * R;
            double zRe[R], zIm[R];
            for (int b = 0; b < R; ++b) {
                zRe[b] = r[b];
                zIm[b] = i[b];
            }
            fftk::butterfly<R>(zRe, zIm);
            for (int b = 0; b < R; ++b) {
                r[b] = zRe[b];
                i[b] = zIm[b];
            }
        }
        return;
    }
    const double* twRe = table;
    const double* twIm = table + (R - 1) * sofar;
    const int span = sofar * R;
    for (int g = 0; g < remain; ++g) {
        double* r = re + g * span;
        double* i = im + g * span;
        int d = 0;
#if EVK_FFT_VECTOR
        for (; d + kFFTVectorWidth <= sofar; d += kFFTVectorWidth) {
            twiddled_butterfly<R, FFTVector>(r + d, i + d, sofar, twRe + d, twIm + d);
        }
#endif
        for (; d < sofar; ++d) {
            twiddled_butterfly<R, double>(r + d, i + d, sofar, twRe + d, twIm + d);
        }
    }
}

// Radices without their own butterfly (the primes from 7 up) go through
// the work area and the general odd butterfly.
void odd_stage(int sofar, int radix, int remain, double re[], double im[], const double table[],
               FFTWorkArea* work) {
    const double* twRe = table;
    const double* twIm = table + (radix - 1) * sofar;
    const double* trig = sofar > 1 ? table + 2 * (radix - 1) * sofar : table;
    for (int k = 0; k < radix; ++k) {
        work->trigRe[k] = trig[k];
        work->trigIm[k] = trig[radix + k];
    }
    double* zRe = work->zRe;
    double* zIm = work->zIm;
    const int span = sofar * radix;
    for (int g = 0; g < remain; ++g) {
        for (int d = 0; d < sofar; ++d) {
            double* r = re + g * span + d;
            double* i = im + g * span + d;
            zRe[0] = r[0];
            zIm[0] = i[0];
            for (int b = 1; b < radix; ++b) {
                const double xr = r[b * sofar], xi = i[b * sofar];
                if (sofar > 1) {
                    const double wr = twRe[(b - 1) * sofar + d];
                    const double wi = twIm[(b - 1) * sofar + d];
                    zRe[b] = wr * xr - wi * xi;
                    zIm[b] = wr * xi + wi * xr;
                } else {
                    zRe[b] = xr;
                    zIm[b] = xi;
                }
            }
            fft_odd(radix, work);
            for (int b = 0; b < radix; ++b) {
                r[b * sofar] = zRe[b];
                i[b * sofar] = zIm[b];
            }
        }
    }
}

void run_stages(const Plan& plan, const double table[], double re[], double im[],
                FFTWorkArea* work) {
    for (int i = 1; i <= plan.nFact; ++i) {
        twiddleTransf(plan.sofar[i], plan.fact[i], plan.remain[i], re, im, work, table);
        table += stage_table_size(plan.sofar[i], plan.fact[i]);
    }
}

const FFTTable* acquire_table(int n) {
    return FFTTableAcquire(FFTTableKind::MixedRadix, n, MixedRadixTableSize(n),
                           MixedRadixTableBuild);
}

} // namespace

void initTrig(int radix, double trigRe[], double trigIm[]) {
    for (int k = 0; k < radix; ++k) {
        double c, s;
        UnitRoot(k, radix, &c, &s);
        trigRe[k] = c;
        trigIm[k] = -s;
    }
}

std::size_t MixedRadixTableSize(int n) {
    const Plan plan = plan_for(n);
    std::size_t size = 0;
    for (int i = 1; i <= plan.nFact; ++i) {
        size += stage_table_size(plan.sofar[i], plan.fact[i]);
    }
    return size;
}

int MixedRadixTableBuild(double table[], int n) {
    const Plan plan = plan_for(n);
    for (int i = 1; i <= plan.nFact; ++i) {
        const int sofar = plan.sofar[i];
        const int radix = plan.fact[i];
        if (sofar > 1) {
            const std::int64_t span = static_cast<std::int64_t>(sofar) * radix;
            double* twRe = table;
            double* twIm = table + (radix - 1) * sofar;
            for (int b = 1; b < radix; ++b) {
                for (int d = 0; d < sofar; ++d) {
                    double c, s;
                    UnitRoot(static_cast<std::int64_t>(b) * d, span, &c, &s);
                    twRe[(b - 1) * sofar + d] = c;
                    twIm[(b - 1) * sofar + d] = -s;
                }
            }
            table += 2 * (radix - 1) * sofar;
        }
        if (!has_own_butterfly(radix)) {
            initTrig(radix, table, table + radix);
            table += 2 * radix;
        }
    }
    return 0;
}

void twiddleTransf(int sofarRadix, int radix, int remainRadix, double yRe[], double yIm[],
                   FFTWorkArea* work, const double stageTable[]) {
    switch (radix) {
    case 2:
        fixed_stage<2>(sofarRadix, remainRadix, yRe, yIm, stageTable);
        break;
    case 3:
        fixed_stage<3>(sofarRadix, remainRadix, yRe, yIm, stageTable);
        break;
    case 4:
        fixed_stage<4>(sofarRadix, remainRadix, yRe, yIm, stageTable);
        break;
    case 5:
        fixed_stage<5>(sofarRadix, remainRadix, yRe, yIm, stageTable);
        break;
    case 8:
        fixed_stage<8>(sofarRadix, remainRadix, yRe, yIm, stageTable);
        break;
    case 10:
        fixed_stage<10>(sofarRadix, remainRadix, yRe, yIm, stageTable);
        break;
    default:
        odd_stage(sofarRadix, radix, remainRadix, yRe, yIm, stageTable, work);
        break;
    }
}

int mixfft(int n, const double xRe[], const double xIm[], double yRe[], double yIm[],
           FFTWorkArea* work, int nFact) {
    Plan plan{};
    plan.nFact = nFact;
    transTableSetup(plan.sofar, plan.fact, plan.remain, &plan.nFact, n);
    const FFTTableHold table(acquire_table(n));
    if (!table) {
        return kNumOutOfMemory;
    }
    permute(n, plan.nFact, plan.fact, plan.remain, xRe, xIm, yRe, yIm);
    run_stages(plan, table.data(), yRe, yIm, work);
    return 0;
}

int mixRefft(int n, double re[], double im[], FFTWorkArea* work, int nFact) {
    Plan plan{};
    plan.nFact = nFact;
    transTableSetup(plan.sofar, plan.fact, plan.remain, &plan.nFact, n);
    // Obtained before the data is touched: a failure leaves it as it was.
    const FFTTableHold table(acquire_table(n));
    if (!table) {
        return kNumOutOfMemory;
    }
    Repermute(n, plan.nFact, plan.fact, plan.remain, re, im);
    run_stages(plan, table.data(), re, im, work);
    return 0;
}
