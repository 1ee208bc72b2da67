// The converter figures as text, for the panel and the spectrum file. Apart
// from their computation, so that the file writer needs nothing of the
// tests themselves.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/converter_figures.h"

namespace {

// Shown for a figure that has no value.
constexpr const char* kNoValue = "–";

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string bins_text(const HarmonicRow& row) {
    switch (row.band.fate) {
    case HarmonicFate::Taken:
        return std::to_string(row.band.bins.lo) + ".." + std::to_string(row.band.bins.hi);
    case HarmonicFate::Shared:
        return "with " + std::to_string(row.band.shared_with);
    case HarmonicFate::Refused:
    default:
        return "none";
    }
}

// Decimals that tell neighbouring bins apart: two at the bench's rates,
// more for a data file of a slow rate, whose bins lie closer than 0.01 Hz
// (two decimals would show every harmonic at 0.00 Hz).
int frequency_decimals(const ConverterFigures& figures) {
    if (!(figures.bin_width > 0) || !std::isfinite(figures.bin_width)) {
        return 2;
    }
    const double needed = std::ceil(-std::log10(figures.bin_width));
    return static_cast<int>(std::clamp(needed, 2.0, 15.0));
}

} // namespace

std::string figure_text(double value, const char* unit) {
    if (!std::isfinite(value)) {
        return kNoValue;
    }
    return format("%.2f", value) + " " + unit;
}

std::string harmonic_table(const ConverterFigures& figures) {
    // Columns line up in a fixed-width font; the dash is one character
    // wide but three bytes long, so it is placed by hand.
    char line[160];
    std::snprintf(line, sizeof line, "%5s %11s    %8s      %s\n", "Order", "Frequency", "Level",
                  "Bins");
    std::string text = line;
    const int decimals = frequency_decimals(figures);
    for (const HarmonicRow& row : figures.harmonics) {
        const std::string level = std::isfinite(row.level_dbc)
                                      ? format("%8.2f dBc", row.level_dbc)
                                      : std::string(7, ' ') + kNoValue + "    ";
        std::snprintf(line, sizeof line, "%5d %11.*f Hz %s  %s\n", row.band.order, decimals,
                      row.frequency, level.c_str(), bins_text(row).c_str());
        text += line;
    }
    if (figures.spur_bin < 0) {
        // The dashes placed by hand, as the rows' levels are.
        std::snprintf(line, sizeof line, "%5s %s    %s  none", "S",
                      (std::string(10, ' ') + kNoValue).c_str(),
                      (std::string(7, ' ') + kNoValue + "    ").c_str());
    } else {
        std::snprintf(line, sizeof line, "%5s %11.*f Hz %8.2f dBc  bin %d", "S", decimals,
                      figures.spur_frequency, figures.spur_dbc, figures.spur_bin);
    }
    text += line;
    return text;
}

std::vector<std::string> spectrum_file_figure_lines(const ConverterFigures& figures) {
    if (!figures.held) {
        return {};
    }
    auto value = [](double v, const char* pattern) {
        return std::isfinite(v) ? format(pattern, v) : std::string(kNoValue);
    };
    // Six decimals, or as many as the bins' spacing needs.
    const int decimals = std::max(6, frequency_decimals(figures));
    auto frequency = [decimals](double hz) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", decimals, hz);
        return std::isfinite(hz) ? std::string(text) : std::string(kNoValue);
    };
    std::vector<std::string> lines = {
        "# SFDR (dBc)\t" + value(figures.sfdr_dbc, "%.2f"),
        "# SFDR (dBFS)\t" + value(figures.sfdr_dbfs, "%.2f"),
        "# Largest spur (Hz)\t" + frequency(figures.spur_frequency),
        "# THD, 2nd to 9th (dBc)\t" + value(figures.thd_dbc, "%.2f"),
        "# Noise spectral density (dBFS/Hz)\t" + value(figures.noise_density, "%.2f"),
        "# Harmonic\tFrequency (Hz)\tLevel (dBc)\tBins",
    };
    for (const HarmonicRow& row : figures.harmonics) {
        lines.push_back("# " + std::to_string(row.band.order) + "\t" + frequency(row.frequency) +
                        "\t" + value(row.level_dbc, "%.2f") + "\t" + bins_text(row));
    }
    return lines;
}
