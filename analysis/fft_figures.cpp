// Figures of merit from the power spectrum of one (or the mean of several)
// windowed blocks. Bands are 2*ndt+2 bins wide: the window's main lobe
// plus one bin on the side of the fundamental's larger neighbour, since
// the tone rarely sits on a bin centre. The work goes in three steps: the
// fundamental's band, the noise and the largest spur beside it, and the
// harmonics' bands.
//
// Throughout, N is the block length (`samples`), `half` the bin N/2 (the
// bins above it mirror those below) and p the power spectrum.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "analysis/fft_figures.h"

double band_power(BinRange bins) {
    double sum = 0.0;
    for (int i = bins.lo; i <= bins.hi; ++i) {
        sum += power_spectrum[i];
    }
    return sum;
}

namespace {

// The noise regions either side of the fundamental and the largest line in
// them with the band taken around it.
struct NoiseAndSpur {
    double noise = 0; // both regions summed (plus 1e-12), before any scaling
    int spur = 0;     // bin of the largest line
    BinRange spur_band;
    double spur_power = 0; // summed over spur_band
};

double floor_at(double value, double least) {
    return value < least ? least : value;
}

// The fundamental's band around maxf. A band that reaches into the DC zone
// lowers dclim to end below it; one that reaches bin 0 starts at bin 1.
FundamentalBand place_fundamental_band(FigureResult& r, bool& flag) {
    const int half = samples / 2;
    const double* p = power_spectrum;
    FundamentalBand f;
    f.lean = p[maxf + 1] > p[maxf - 1] ? 1 : 0;
    f.lo = maxf - ndt - 1 + f.lean;
    f.hi = maxf + ndt + f.lean;
    if (f.lo <= 0) {
        f.lo = 1;
        dclim = 0;
        r.too_low = true;
        flag = true;
    } else if (f.lo <= dclim) {
        dclim = f.lo - 1;
        flag = true;
    }
    // Bins beyond N/2 mirror those below, so a band passing N/2 ends there
    // and leaves no noise region above the fundamental.
    f.hi_end = f.hi;
    if (f.hi > half) {
        f.hi_end = half;
        r.too_high = true;
        flag = true;
    }
    return f;
}

// The noise regions either side of the fundamental's band, summed, and the
// largest line in them. Its band leans as the fundamental's does and is
// clipped to the region it lies in; a clip raises the flag.
NoiseAndSpur sum_noise_and_find_spur(const FundamentalBand& f, bool& flag) {
    const int half = samples / 2;
    const double* p = power_spectrum;
    NoiseAndSpur ns;
    ns.noise = 1e-12;
    // Largest bin below the fundamental; 0 when that region is empty.
    int below = 0;
    if (f.lo - 1 >= dclim + 1) {
        below = f.lo - 1;
        for (int i = f.lo - 1; i >= dclim + 1; --i) {
            ns.noise += p[i];
            if (p[i] > p[below]) {
                below = i;
            }
        }
    }
    int above = f.hi_end + 1;
    for (int i = f.hi_end + 1; i <= half; ++i) {
        ns.noise += p[i];
        if (p[i] > p[above]) {
            above = i;
        }
    }

    // On a tie the line above the fundamental is the spur.
    ns.spur = (below == 0 || p[above] >= p[below]) ? above : below;
    BinRange band{ns.spur - ndt - 1 + f.lean, ns.spur + ndt + f.lean};
    if (ns.spur < maxf) {
        if (band.lo <= dclim) {
            band.lo = dclim + 1;
            flag = true;
        }
        if (band.hi >= f.lo) {
            band.hi = f.lo - 1;
            flag = true;
        }
    } else {
        if (band.lo <= f.hi_end) {
            band.lo = f.hi_end + 1;
            flag = true;
        }
        if (band.hi > half) {
            band.hi = half;
            flag = true;
        }
    }
    ns.spur_band = band;
    ns.spur_power = band_power(band);
    return ns;
}

} // namespace

std::vector<HarmonicBand> place_harmonic_bands(const FundamentalBand& f, int highest) {
    const int n = samples;
    const int half = n / 2;
    const BinRange fundamental_band{f.lo, f.hi_end};
    std::vector<HarmonicBand> bands;
    for (int order = 2; order <= highest; ++order) {
        // The band of harmonic `order` is the fundamental's band moved up
        // by (order - 1) times the fundamental's bin; l and h are its edges
        // taken modulo N, before folding about N/2.
        const long long shift = static_cast<long long>(order - 1) * maxf;
        const int l = static_cast<int>((shift + f.lo) % n);
        const int h = static_cast<int>((shift + f.hi) % n);
        HarmonicBand hb;
        hb.order = order;
        if (l < half && h < half) {
            hb.bins = {l, h};
        } else if (l < half) {
            // Straddles N/2: it runs up to N/2 from the lower of its two
            // edges once the upper one is folded down.
            hb.bins = {std::min(l, n - h), half};
        } else if (h > half) {
            // Wholly above N/2: its mirror image below.
            hb.bins = {n - h, n - l};
        } else {
            // Wraps past bin N: the mirror of its part below N, from the
            // DC zone's edge.
            hb.bins = {dclim, n - l};
        }
        if (hb.bins.lo > hb.bins.hi || hb.bins.lo < dclim || fundamental_band.holds(hb.bins.lo) ||
            fundamental_band.holds(hb.bins.hi)) {
            hb.fate = HarmonicFate::Refused;
        } else {
            for (const HarmonicBand& earlier : bands) {
                if (earlier.fate == HarmonicFate::Taken &&
                    (earlier.bins.holds(hb.bins.lo) || earlier.bins.holds(hb.bins.hi))) {
                    hb.fate = HarmonicFate::Shared;
                    hb.shared_with = earlier.order;
                    break;
                }
            }
        }
        bands.push_back(hb);
    }
    return bands;
}

FigureResult compute_fft_figures() {
    FigureResult r;
    const int n = samples;
    const int half = n / 2;
    bool flag = false;

    maxf = static_cast<int>(fundamental(0));
    const FundamentalBand f = place_fundamental_band(r, flag);
    const NoiseAndSpur ns = sum_noise_and_find_spur(f, flag);

    const double pf = floor_at(band_power({f.lo, f.hi_end}), 1e-20);
    const double sig = 10.0 * std::log10(pf);
    r.signal_db = sig;
    sig2fs = maxy > 0 ? 10.0 * std::log10(maxy) - sig : std::numeric_limits<double>::quiet_NaN();

    // The noise was summed over the bins left once the DC zone and the
    // fundamental's band are taken out. The integer quotient is
    // deliberate: it scales the noise only when more than about half the
    // bins were excluded from its sum.
    const int kept = half - dclim - f.hi_end + f.lo;
    const int q = kept > 0 ? (half + 1) / kept : 1;
    const double noise = floor_at(ns.noise * q, 1e-20);
    const double spur_power = floor_at(ns.spur_power, 1e-20);

    r.figures.sinad = sig - 10.0 * std::log10(noise);
    r.figures.spn = sig - 10.0 * std::log10(spur_power);

    // Harmonics 2 to 5, folded about N/2.
    double distortion = 1e-12;
    int harmonic_bins = 0;
    for (const HarmonicBand& hb : place_harmonic_bands(f, 5)) {
        if (hb.fate == HarmonicFate::Refused) {
            flag = true;
        }
        if (hb.fate != HarmonicFate::Taken) {
            continue;
        }
        distortion += 1e-12 + band_power(hb.bins);
        harmonic_bins += hb.bins.bins();
    }
    r.figures.sd = sig - 10.0 * std::log10(distortion);

    // The noise without the harmonics, spread over the whole half
    // spectrum as if the harmonics' bins had held noise like the rest.
    double noise_only = (noise - distortion) * n / 2.0 / (half - harmonic_bins);
    if (!(noise_only >= 1e-20)) {
        noise_only = 1e-20;
    }
    r.figures.snr = sig - 10.0 * std::log10(noise_only);
    r.figures.fs_pdb = sig2fs;
    r.figures.flagged = flag;
    r.band = f;
    r.signal_power = pf;
    r.spur = ns.spur;
    return r;
}
