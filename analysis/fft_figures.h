// The figures of merit computed from power_spectrum, apart from showing
// them, so that the arithmetic can be checked on its own.
#pragma once

#include <vector>

#include "analysis/analysis.h"

// An inclusive range of spectrum bins.
struct BinRange {
    int lo = 0, hi = -1;
    bool holds(int bin) const { return bin >= lo && bin <= hi; }
    int bins() const { return hi - lo + 1; }
};

// Where the test put the fundamental's band. The noise region below it
// runs from dclim + 1 to lo - 1, the one above from hi_end + 1 to N/2.
struct FundamentalBand {
    int lean = 0;   // 1 when the band leans one bin up, toward the larger neighbour
    int lo = 0;     // first bin of the band (at least 1)
    int hi = 0;     // last bin before the clip at N/2; the harmonics' bands start from lo and hi
    int hi_end = 0; // last bin summed as the fundamental: hi, or N/2 when hi passes it
};

// A harmonic's band after folding about N/2. A refused band (empty, in the
// DC zone or touching the fundamental's band) of harmonics 2 to 5 raises
// the test's warning flag; a shared one has an edge inside an earlier
// harmonic's band, which already holds its power.
enum class HarmonicFate { Taken, Refused, Shared };
struct HarmonicBand {
    int order = 0;
    BinRange bins;
    HarmonicFate fate = HarmonicFate::Taken;
    int shared_with = 0; // order of the earlier harmonic, when shared
};

struct FigureResult {
    FftFigures figures;
    bool too_low = false;  // "Fundamental too low"
    bool too_high = false; // "Fundamental too high"
    double signal_db = 0;  // fundamental power in dB
    // The bands the figures were computed from, for the figures that are
    // read beside them (converter_figures.h).
    FundamentalBand band;
    double signal_power = 0; // summed over the band, at least 1e-20
    int spur = 0;            // bin of the largest line beside the fundamental
};

// Sets maxf and sig2fs, may lower dclim, and returns the figures.
FigureResult compute_fft_figures();

// The power summed over a range of bins of power_spectrum.
double band_power(BinRange bins);

// The bands of harmonics 2 to `highest` of the fundamental in `band`, in
// order of harmonic, placed as the figures place them.
std::vector<HarmonicBand> place_harmonic_bands(const FundamentalBand& band, int highest);
