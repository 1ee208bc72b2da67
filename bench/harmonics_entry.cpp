#include "bench/harmonics_entry.h"

#include <cmath>
#include <cstdlib>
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
    // The reader takes the leading number of each entry and 0 for none:
    // every entry must be a number as a whole, and small enough that the
    // table is not a clipped one (an empty entry is the 0 of a trailing
    // comma).
    std::size_t start = 0;
    for (int entry = 1;; ++entry) {
        const std::size_t comma = line.find(',', start);
        const std::string item = line.substr(start, comma - start);
        const std::size_t first = item.find_first_not_of(" \t\r");
        if (first != std::string::npos) {
            const std::size_t last = item.find_last_not_of(" \t\r");
            const std::string number = item.substr(first, last - first + 1);
            char* end = nullptr;
            const double value = std::strtod(number.c_str(), &end);
            if (end != number.c_str() + number.size() || !std::isfinite(value)) {
                verdict.entry = HarmonicsEntry::NotANumber;
            } else if (std::fabs(value) > 1.0) {
                verdict.entry = HarmonicsEntry::OutOfRange;
            }
            if (verdict.entry != HarmonicsEntry::CountMismatch) {
                verdict.bad_entry = entry;
                verdict.bad_text = number;
                return verdict;
            }
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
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
    // The sum's tolerance lets a waveform peak a little over full scale;
    // beyond it the table would be a flattened tone.
    constexpr int kPeakPoints = 8192;
    const double peak = waveform_peak(magnitudes, kPeakPoints);
    if (peak > 1.001) {
        verdict.entry = HarmonicsEntry::Clipped;
        verdict.peak = peak;
        return verdict;
    }
    verdict.entry = HarmonicsEntry::Accepted;
    verdict.line = line;
    verdict.magnitudes = std::move(magnitudes);
    return verdict;
}

} // namespace bench
