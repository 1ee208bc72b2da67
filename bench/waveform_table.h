// The generator's waveform as a sum of harmonics: parsing the magnitudes
// and computing the table. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// The values of a comma-separated line: one more than there are commas (a
// trailing comma is one more value, 0); text that is no number reads 0.
std::vector<double> parse_magnitudes(const std::string& line);

// Entry i = trunc(sum over h of 8388607 m(h) sin(h 2 pi i / n)), clamped to
// -8388608 .. 8388607 before the conversion, so that magnitudes summing to
// a little over 1 never overflow an entry.
void generate_table(const std::vector<double>& magnitudes, int32_t* table, int n);

// The largest |sum over h of m(h) sin(h x)| over n points of a period, in
// units of full scale: above 1 the table is clipped.
double waveform_peak(const std::vector<double>& magnitudes, int n);

} // namespace bench
