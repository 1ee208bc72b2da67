// Figures of merit from the power spectrum of one (or the mean of several)
// windowed blocks. Bands are 2*ndt+2 bins wide: the window's main lobe
// plus one bin on the side of the fundamental's larger neighbour, since
// the tone rarely sits on a bin centre.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "analysis/fft_figures.h"

namespace {

double band_sum(int from, int to) {
    double sum = 0.0;
    for (int i = from; i <= to; ++i) {
        sum += power_spectrum[i];
    }
    return sum;
}

double floor_at(double value, double least) {
    return value < least ? least : value;
}

struct Band {
    int lo, hi;
    bool holds(int bin) const { return bin >= lo && bin <= hi; }
};

} // namespace

FigureResult compute_fft_figures() {
    FigureResult r;
    const int n = samples;
    const int half = n / 2;
    const double* p = power_spectrum;
    bool flag = false;

    maxf = static_cast<int>(fundamental(0));
    const int s = p[maxf + 1] > p[maxf - 1] ? 1 : 0;
    int lo = maxf - ndt - 1 + s;
    const int hi = maxf + ndt + s;

    // Below the fundamental: the noise region runs from the DC zone up to
    // dcEnd - 1.
    int dc_end = 0;
    if (lo <= 0) {
        lo = 1;
        dc_end = 1;
        dclim = 0;
        r.too_low = true;
        flag = true;
    } else if (lo <= dclim) {
        dc_end = lo;
        dclim = lo - 1;
        flag = true;
    } else {
        dc_end = lo;
    }

    // Above it: bins beyond N/2 mirror those below, so a band passing N/2
    // ends there and leaves no noise region above the fundamental.
    int hi_end = hi;
    if (hi > half) {
        hi_end = half;
        r.too_high = true;
        flag = true;
    }

    double noise = 1e-12;
    int m = 0;
    if (dc_end - 1 >= dclim + 1) {
        m = dc_end - 1;
        for (int i = dc_end - 1; i >= dclim + 1; --i) {
            noise += p[i];
            if (p[i] > p[m]) {
                m = i;
            }
        }
    }
    int m2 = hi_end + 1;
    for (int i = hi_end + 1; i <= half; ++i) {
        noise += p[i];
        if (p[i] > p[m2]) {
            m2 = i;
        }
    }

    const double pf = floor_at(band_sum(lo, hi_end), 1e-20);
    const double sig = 10.0 * std::log10(pf);
    r.signal_db = sig;
    sig2fs = maxy > 0 ? 10.0 * std::log10(maxy) - sig : std::numeric_limits<double>::quiet_NaN();

    const int spur = (m == 0 || p[m2] >= p[m]) ? m2 : m;
    int spur_lo = spur - ndt - 1 + s;
    int spur_hi = spur + ndt + s;
    if (spur < maxf) {
        if (spur_lo <= dclim) {
            spur_lo = dclim + 1;
            flag = true;
        }
        if (spur_hi >= dc_end) {
            spur_hi = dc_end - 1;
            flag = true;
        }
    } else {
        if (spur_lo <= hi_end) {
            spur_lo = hi_end + 1;
            flag = true;
        }
        if (spur_hi > half) {
            spur_hi = half;
            flag = true;
        }
    }
    double ps = band_sum(spur_lo, spur_hi);

    // The integer quotient is deliberate: it scales the noise only when
    // more than about half the bins were excluded from its sum.
    const int kept = half - dclim - hi_end + dc_end;
    const int q = kept > 0 ? (half + 1) / kept : 1;
    noise = floor_at(noise * q, 1e-20);
    ps = floor_at(ps, 1e-20);

    r.figures.sinad = sig - 10.0 * std::log10(noise);
    r.figures.spn = sig - 10.0 * std::log10(ps);

    // Harmonics 2 to 5, folded about N/2.
    double distortion = 1e-12;
    int harmonic_bins = 0;
    std::vector<Band> accepted;
    for (int k = 1; k <= 4; ++k) {
        const int l = static_cast<int>((static_cast<long long>(k) * maxf + lo) % n);
        const int h = static_cast<int>((static_cast<long long>(k) * maxf + hi) % n);
        Band band{};
        if (l < half && h < half) {
            band = {l, h};
        } else if (l < half) {
            band = {std::min(l, n - h), half};
        } else if (h > half) {
            band = {n - h, n - l};
        } else {
            band = {dclim, n - l};
        }
        const Band fundamental_band{dc_end, hi_end};
        if (band.lo > band.hi || band.lo < dclim || fundamental_band.holds(band.lo) ||
            fundamental_band.holds(band.hi)) {
            flag = true;
            continue;
        }
        const bool overlaps = std::any_of(accepted.begin(), accepted.end(), [&](const Band& b) {
            return b.holds(band.lo) || b.holds(band.hi);
        });
        if (overlaps) {
            continue;
        }
        accepted.push_back(band);
        distortion += 1e-12 + band_sum(band.lo, band.hi);
        harmonic_bins += band.hi - band.lo + 1;
    }
    r.figures.sd = sig - 10.0 * std::log10(distortion);

    double noise2 = (noise - distortion) * n / 2.0 / (half - harmonic_bins);
    if (!(noise2 >= 1e-20)) {
        noise2 = 1e-20;
    }
    r.figures.snr = sig - 10.0 * std::log10(noise2);
    r.figures.fs_pdb = sig2fs;
    r.figures.flagged = flag;
    return r;
}
