#include "bench/waveform_table.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace bench {

std::vector<double> parse_magnitudes(const std::string& line) {
    std::vector<double> values;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        const std::string item = line.substr(start, comma - start);
        values.push_back(std::strtod(item.c_str(), nullptr));
        if (comma == std::string::npos) {
            return values;
        }
        start = comma + 1;
    }
}

void generate_table(const std::vector<double>& magnitudes, int32_t* table, int n) {
    const double two_pi = 8.0 * std::atan(1.0);
    for (int i = 0; i < n; ++i) {
        const double x = two_pi * i / n;
        double v = 0.0;
        // From the fundamental upwards: the order of the sum decides the
        // last bit of an entry.
        for (std::size_t h = 1; h <= magnitudes.size(); ++h) {
            v += 8388607.0 * magnitudes[h - 1] * std::sin(static_cast<double>(h) * x);
        }
        v = std::trunc(v);
        // Magnitudes large enough to overflow give infinity times a zero
        // sine: no value at all, so the entry is silence.
        if (std::isnan(v)) {
            table[i] = 0;
        } else if (v > 8388607.0) {
            table[i] = 8388607;
        } else if (v < -8388608.0) {
            table[i] = -8388608;
        } else {
            table[i] = static_cast<int32_t>(v);
        }
    }
}

double waveform_peak(const std::vector<double>& magnitudes, int n) {
    const double two_pi = 8.0 * std::atan(1.0);
    double peak = 0.0;
    for (int i = 0; i < n; ++i) {
        const double x = two_pi * i / n;
        double v = 0.0;
        for (std::size_t h = 1; h <= magnitudes.size(); ++h) {
            v += magnitudes[h - 1] * std::sin(static_cast<double>(h) * x);
        }
        peak = std::max(peak, std::fabs(v));
    }
    return peak;
}

} // namespace bench
