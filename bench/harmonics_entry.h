// The check of the harmonics entry: the count the engineer set and the
// first line of the magnitudes box, before a table is computed from them.
// Pure: the panel's callback turns the verdict into its message.
#pragma once

#include <string>
#include <vector>

namespace bench {

enum class HarmonicsEntry {
    Accepted,
    CountMismatch, // no line, or not `count` values on it
    LineTooLong,   // the line does not fit the magnitudes buffer
    SumNotOne,     // the values do not sum to 1 within 0.001
    NotANumber,    // an entry is no decimal number ("abc", "1.0abc", "nan")
    OutOfRange,    // an entry lies outside -1 .. 1 ("1e308"): its table would clip
    Clipped,       // within range and summing to 1, the waveform still peaks above
                   // full scale ("1,1,-1" peaks at 2.19): its table would clip
};

struct HarmonicsVerdict {
    HarmonicsEntry entry = HarmonicsEntry::CountMismatch;
    // The line as it is kept (the text up to its first line end) and its
    // values; filled only when the entry is accepted.
    std::string line;
    std::vector<double> magnitudes;
    // NotANumber and OutOfRange: which entry (from 1) and its text.
    int bad_entry = 0;
    std::string bad_text;
    // Clipped: the waveform's peak, in units of full scale.
    double peak = 0.0;
};

// Checks `text` (the whole box) against `count` harmonics; a line of
// `line_capacity` bytes or more is refused rather than cut short.
HarmonicsVerdict check_harmonics_entry(const std::string& text, int count,
                                       std::size_t line_capacity);

} // namespace bench
