// The figures converter engineers read beside the FFT test's own: the
// spurious-free dynamic range, the total harmonic distortion from the 2nd
// to the 9th harmonic, each harmonic's level, and the noise spectral
// density. They are computed from the same windowed spectrum and the same
// bands as the test's figures, so they agree with them: SFDR in dBc is the
// test's S/PN, SFDR in dBFS is S/PN + FS-PdB, THD over harmonics 2 to 5
// is -S/D, and the noise density is the noise of SNR over the band.
#pragma once

#include <string>
#include <vector>

#include "analysis/fft_figures.h"

// THD sums harmonics 2 to this one.
constexpr int kHighestHarmonic = 9;

struct HarmonicRow {
    HarmonicBand band;
    int bin = 0;          // where the harmonic lies once folded below N/2 (its marker)
    double frequency = 0; // of that bin, Hz
    double level_dbc = 0; // over the fundamental; not a number unless the band was taken
};

struct ConverterFigures {
    bool held = false;                  // computed for the spectrum now shown
    double sfdr_dbc = 0;                // the fundamental over the largest spur
    double sfdr_dbfs = 0;               // full scale over the largest spur
    int spur_bin = 0;                   // the largest spur, harmonic or not
    double spur_frequency = 0;          // Hz
    double spur_dbc = 0;                // its level over the fundamental
    double thd_dbc = 0;                 // not a number when no harmonic has a band of its own
    double noise_density = 0;           // dBFS/Hz, full scale being a full-scale sine's power
    double bin_width = 0;               // Hz between neighbouring bins (fs / N)
    std::vector<HarmonicRow> harmonics; // orders 2 to kHighestHarmonic
};

// The figures of the spectrum shown on the data panel; not held while a
// test that has not computed them runs.
extern ConverterFigures last_converter_figures;

// From what compute_fft_figures just returned, with power_spectrum, maxf,
// dclim, maxy, fs and samples as it left them.
ConverterFigures compute_converter_figures(const FigureResult& result);

// "70.00 dBc"; "–" for a value that is not a number.
std::string figure_text(double value, const char* unit);

// The harmonic table as the panel shows it: a heading, one line per
// harmonic (order, frequency, level, the bins its band took) and the
// largest spur.
std::string harmonic_table(const ConverterFigures& figures);

// The lines the spectrum file carries after its header, each beginning
// with "#" so that readers of the table skip them; none when not held.
std::vector<std::string> spectrum_file_figure_lines(const ConverterFigures& figures);

// Shows the figures on the data panel, yellow when the test's figures
// are (a band was clipped or refused).
void show_converter_figures(const ConverterFigures& figures, bool flagged);
// Shows the figures' indicators for a spectrum, hides them for the other
// tests; either way they are blank until the next figures.
void show_converter_figure_view(bool spectrum);
