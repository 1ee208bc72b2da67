// Signal analysis of the captured block: the time, histogram and FFT tests,
// their figures and plots on the data panel.
#pragma once

#include <string>

#include "capture/sample_buffers.h"

// Spectra and plot data of the last test (kMaxSamples entries each).
extern double power_spectrum[kMaxSamples]; // re^2 + im^2; the running mean while averaging
extern double spectrum_sum[kMaxSamples];   // running sum while averaging
extern double plot_x[kMaxSamples];         // window coefficients, then frequencies
extern double plot_y[kMaxSamples];         // imaginary parts, then dB; histogram bins

extern double maxy;   // power of the full-scale reference sine in its main lobe
extern int maxf;      // bin of the fundamental
extern double sig2fs; // last FS-PdB figure
extern int ndt;       // half-width of the window's main lobe in bins
extern int sldc;      // bins added to ndt for the DC zone
extern int dclim;     // last bin of the DC zone

extern double y_min, y_max; // time plot extent / 6
extern int hist_min, hist_max;
extern char date[32];
extern char time_[32];

// The five figures of the last FFT test, as shown (dB), and whether the
// warning flag was raised.
struct FftFigures {
    double spn = 0, sinad = 0, sd = 0, snr = 0, fs_pdb = 0;
    bool flagged = false;
};
extern FftFigures last_figures;

// Runs the test selected in `test` on the block in the sample buffers and
// shows it on the data panel.
void run_test();
void time_test();
void hist_test();

// FFT test: mode 1 captures and averages `average` blocks, mode 0 analyses
// work_samples.
void freq_test(int mode);
// Windows and transforms the block into power_spectrum; 0, or the
// engine's status (the spectrum is then cleared).
int fft();
void perfect_sinewave();
double fundamental(int flag);
void calculate_fft_stats();
double graph_fft(int col, int mode);

// The program's own cosine-sum windows, applied to analysis_data in place.
void TarnWin();
void QuillWin();
void BlkHrsWin();

// Effective number of bits for a SINAD in dB.
double enob(double sinad_db);

// Shows the date and time of a test on the data panel and keeps them.
void stamp_date_time();

// What a test shows besides its plot: visible figures with their captions
// and units, axis titles, cursor read-out captions; the cursor's
// cross-hair is shown again.
enum class PanelView { Time, Histogram, Spectrum, Overlay };
void show_panel_view(PanelView view);
// Shows where graph cursor 1 is in the two read-outs.
void show_cursor_readouts();

// The result files the last test left something for: a spectrum file
// needs a plotted spectrum, a histogram file a histogram, each of the
// block length they were computed for.
struct ResultsHeld {
    bool spectrum = false;
    bool histogram = false;
    int samples = 0;
};
extern ResultsHeld results_held;
