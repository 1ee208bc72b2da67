// The figures of merit computed from power_spectrum, apart from showing
// them, so that the arithmetic can be checked on its own.
#pragma once

#include "analysis/analysis.h"

struct FigureResult {
    FftFigures figures;
    bool too_low = false;  // "Fundamental too low"
    bool too_high = false; // "Fundamental too high"
    double signal_db = 0;  // fundamental power in dB
};

// Sets maxf and sig2fs, may lower dclim, and returns the figures.
FigureResult compute_fft_figures();
