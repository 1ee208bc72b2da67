#include "bench/harmonics_entry.h"

#include <cmath>
#include <utility>

#include "bench/waveform_table.h"

namespace bench {

HarmonicsVerdict check_harmonics_entry(const std::string& text, int count,
                                       std::size_t line_capacity) {
    HarmonicsVerdict verdict;
    if (text.empty()) {
        verdict.entry = HarmonicsEntry::CountMismatch;
        return verdict;
    }
    // The line is kept as a C string: a NUL would end it there.
    const std::string line = text.substr(0, text.find_first_of(std::string("\n\0", 2)));
    if (line.size() >= line_capacity) {
        // Cut short, the line would lose values or digits of a value.
        verdict.entry = HarmonicsEntry::LineTooLong;
        return verdict;
    }
    std::vector<double> magnitudes = parse_magnitudes(line);
    if (count < 0 || magnitudes.size() != static_cast<std::size_t>(count)) {
        verdict.entry = HarmonicsEntry::CountMismatch;
        return verdict;
    }
    double sum = 0.0;
    for (double m : magnitudes) {
        sum += m;
    }
    // Written so that a "nan" or "inf" entry, whose sum compares false
    // either way, is refused too.
    if (!(std::fabs(sum - 1.0) <= 0.001)) {
        verdict.entry = HarmonicsEntry::SumNotOne;
        return verdict;
    }
    verdict.entry = HarmonicsEntry::Accepted;
    verdict.line = line;
    verdict.magnitudes = std::move(magnitudes);
    return verdict;
}

} // namespace bench
