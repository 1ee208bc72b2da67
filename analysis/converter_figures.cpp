// The converter figures from the bands of the FFT test.
#include "analysis/converter_figures.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
// The floor the FFT test puts under the power of an empty band.
constexpr double kEmptyBand = 1e-20;

// Where harmonic `order` of the fundamental lies once folded below N/2:
// the bin its marker stands on.
int folded_bin(int order) {
    const int n = samples;
    const int g = static_cast<int>((static_cast<long long>(order) * maxf) % n);
    return g > n / 2 ? n - g : g;
}

// As the spectrum's frequency axis has it, so that a marker and its
// figure name the same frequency.
double frequency_of(int bin) {
    return fs * bin / samples;
}

// A harmonic's row before its level is known (a band not taken has none).
HarmonicRow row_of(const HarmonicBand& band) {
    HarmonicRow row;
    row.band = band;
    row.bin = folded_bin(band.order);
    row.frequency = frequency_of(row.bin);
    row.level_dbc = kNotANumber;
    return row;
}

double dbc(double power, double signal_power) {
    return 10.0 * std::log10(std::max(power, 1e-20) / signal_power);
}

} // namespace

ConverterFigures compute_converter_figures(const FigureResult& result) {
    ConverterFigures c;
    c.held = true;
    c.bin_width = fs / samples;
    const double signal_power = result.signal_power;

    // A block with nothing in the fundamental's band (all zero) has no
    // figure to give: every ratio to the fundamental would be a ratio to
    // the floor the test puts under an empty band.
    if (!(signal_power > kEmptyBand)) {
        c.sfdr_dbc = c.sfdr_dbfs = c.spur_dbc = c.spur_frequency = kNotANumber;
        c.thd_dbc = c.noise_density = kNotANumber;
        c.spur_bin = -1;
        for (const HarmonicBand& band : place_harmonic_bands(result.band, kHighestHarmonic)) {
            c.harmonics.push_back(row_of(band));
        }
        return c;
    }
    // A fundamental whose band reaches N/2 leaves no region above it; the
    // test's spur then lies past N/2, outside the spectrum: there is no
    // spur to measure SFDR against.
    if (result.spur >= 0 && result.spur <= samples / 2) {
        c.sfdr_dbc = result.figures.spn;
        c.sfdr_dbfs = result.figures.spn + result.figures.fs_pdb;
        c.spur_bin = result.spur;
        c.spur_frequency = frequency_of(result.spur);
        c.spur_dbc = -result.figures.spn;
    } else {
        c.sfdr_dbc = c.sfdr_dbfs = c.spur_dbc = c.spur_frequency = kNotANumber;
        c.spur_bin = -1;
    }

    double harmonic_power = 0.0;
    bool any_taken = false;
    for (const HarmonicBand& band : place_harmonic_bands(result.band, kHighestHarmonic)) {
        HarmonicRow row = row_of(band);
        if (band.fate == HarmonicFate::Taken) {
            const double power = band_power(band.bins);
            row.level_dbc = dbc(power, signal_power);
            harmonic_power += power;
            any_taken = true;
        }
        c.harmonics.push_back(row);
    }
    c.thd_dbc = any_taken ? dbc(harmonic_power, signal_power) : kNotANumber;

    // The noise of SNR (harmonics out, spread over the half spectrum) is
    // the signal less SNR; referred to full scale it is that less FS-PdB.
    // Over the band of fs/2 it gives the density.
    const double noise_dbfs = -result.figures.snr - result.figures.fs_pdb;
    c.noise_density = fs > 0 ? noise_dbfs - 10.0 * std::log10(fs / 2.0) : kNotANumber;
    return c;
}
