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
#pragma GCC unroll 16
    for (int b = 1; b < R; ++b) {
        const T xr = FFTLoad<T>(re + b * sofar);
        const T xi = FFTLoad<T>(im + b * sofar);
        const T wr = FFTLoad<T>(twRe + (b - 1) * sofar);
        const T wi = FFTLoad<T>(twIm + (b - 1) * sofar);
        zRe[b] = wr * xr - wi * xi;
        zIm[b] = wr * xi + wi * xr;
    }
    fftk::butterfly<R>(zRe, zIm);
#pragma GCC unroll 16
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
#pragma GCC unroll 16
            for (int b = 0; b < R; ++b) {
                zRe[b] = r[b];
                zIm[b] = i[b];
            }
            fftk::butterfly<R>(zRe, zIm);
#pragma GCC unroll 16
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

// The first stage (no twiddles) reading its points through load(i, re, im)
// from wherever the digit reversal leaves them, and writing group by group;
// the digit reversal and the first stage thus share one pass.
template <int R, typename Load>
void first_fixed_stage(int remain, double dstRe[], double dstIm[], Load load) {
    for (int g = 0; g < remain; ++g) {
        double zRe[R], zIm[R];
#pragma GCC unroll 16
        for (int b = 0; b < R; ++b) {
            load(g * R + b, zRe[b], zIm[b]);
        }
        fftk::butterfly<R>(zRe, zIm);
#pragma GCC unroll 16
        for (int b = 0; b < R; ++b) {
            dstRe[g * R + b] = zRe[b];
            dstIm[g * R + b] = zIm[b];
        }
    }
}

template <typename Load>
void first_odd_stage(int radix, int remain, double dstRe[], double dstIm[], const double trig[],
                     FFTWorkArea* work, Load load) {
    for (int k = 0; k < radix; ++k) {
        work->trigRe[k] = trig[k];
        work->trigIm[k] = trig[radix + k];
    }
    for (int g = 0; g < remain; ++g) {
        for (int b = 0; b < radix; ++b) {
            load(g * radix + b, work->zRe[b], work->zIm[b]);
        }
        fft_odd(radix, work);
        for (int b = 0; b < radix; ++b) {
            dstRe[g * radix + b] = work->zRe[b];
            dstIm[g * radix + b] = work->zIm[b];
        }
    }
}

template <typename Load>
void first_stage(int radix, int remain, double dstRe[], double dstIm[], const double table[],
                 FFTWorkArea* work, Load load) {
    switch (radix) {
    case 2:
        first_fixed_stage<2>(remain, dstRe, dstIm, load);
        break;
    case 3:
        first_fixed_stage<3>(remain, dstRe, dstIm, load);
        break;
    case 4:
        first_fixed_stage<4>(remain, dstRe, dstIm, load);
        break;
    case 5:
        first_fixed_stage<5>(remain, dstRe, dstIm, load);
        break;
    case 8:
        first_fixed_stage<8>(remain, dstRe, dstIm, load);
        break;
    case 10:
        first_fixed_stage<10>(remain, dstRe, dstIm, load);
        break;
    default:
        first_odd_stage(radix, remain, dstRe, dstIm, table, work, load);
        break;
    }
}

// Radices without their own butterfly (the primes from 7 up) go through
// the work area and the general odd butterfly.
void odd_stage(int sofar, int radix, int remain, double re[], double im[], const double table[],
               FFTWorkArea* work) {
    const double* twRe = table;
    const double* twIm = table + (radix - 1) * sofar;
    // The twiddles of the last stage of a length above 2^30 number more
    // than an int holds.
    const double* trig =
        sofar > 1 ? table + 2 * static_cast<std::size_t>(radix - 1) * sofar : table;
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

std::size_t permutation_size(int n) {
    return (static_cast<std::size_t>(n) + 1) / 2;
}

// Runs every stage; load(i, re, im) gives the i-th point in digit-reversed
// order for the first stage, whose output goes to re, im.
template <typename Load>
void run_stages(const Plan& plan, const double table[], double re[], double im[], FFTWorkArea* work,
                Load load) {
    first_stage(plan.fact[1], plan.remain[1], re, im, table, work, load);
    table += stage_table_size(plan.sofar[1], plan.fact[1]);
    for (int i = 2; i <= plan.nFact; ++i) {
        twiddleTransf(plan.sofar[i], plan.fact[i], plan.remain[i], re, im, work, table);
        table += stage_table_size(plan.sofar[i], plan.fact[i]);
    }
}

const std::int32_t* permutation(const double table[]) {
    return reinterpret_cast<const std::int32_t*>(table);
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
    std::size_t size = permutation_size(n);
    for (int i = 1; i <= plan.nFact; ++i) {
        size += stage_table_size(plan.sofar[i], plan.fact[i]);
    }
    return size;
}

int MixedRadixTableBuild(double table[], int n) {
    const Plan plan = plan_for(n);
    DigitReversalTable(n, plan.nFact, plan.fact, plan.remain,
                       reinterpret_cast<std::int32_t*>(table));
    table += permutation_size(n);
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
            table += 2 * static_cast<std::size_t>(radix - 1) * sofar;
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
    // The digit-reversed copy of x into y happens as the first stage reads.
    const std::int32_t* perm = permutation(table.data());
    run_stages(plan, table.data() + permutation_size(n), yRe, yIm, work,
               [&](int i, double& re, double& im) {
                   re = xRe[perm[i]];
                   im = xIm[perm[i]];
               });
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
    // The digit-reversed signal goes to im, the free array; the first stage
    // reads each group from there, with imaginary parts zero, before it
    // writes that group's results over it.
    const std::int32_t* perm = permutation(table.data());
    for (int i = 0; i < n; ++i) {
        im[i] = re[perm[i]];
    }
    run_stages(plan, table.data() + permutation_size(n), re, im, work,
               [&](int i, double& r, double& m) {
                   r = im[i];
                   m = 0.0;
               });
    return 0;
}
