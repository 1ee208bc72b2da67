/*
 * Holds the storage for the spectra, plot arrays, band limits and last results that the analysis
 * files share.
 */
#include "analysis/analysis.h"
#include "analysis/converter_figures.h"

double power_spectrum[kMaxSamples];
double spectrum_sum[kMaxSamples];
double plot_x[kMaxSamples];
double plot_y[kMaxSamples];

double maxy = 0.0;
int maxf = 0;
double sig2fs = 0.0;
int ndt = 6;
int sldc = 7;
// Starts as ndt + sldc, 6 + 7 = 13, as fft() sets it.
int dclim = 13;

double y_min = 0.0, y_max = 0.0;
int hist_min = 0, hist_max = 0;
char date[32];
char time_[32];

FftFigures last_figures;
ResultsHeld results_held;
ConverterFigures last_converter_figures;
