// The result frames of a conversion and their statistics: pure functions
// on the bytes the board sends, testable without a board.
#pragma once

#include <array>
#include <cstdint>

namespace conv {

constexpr int kFrameWords = 13;
constexpr int kFrameBytes = 3 * kFrameWords; // one frame per computation cycle
constexpr int kMinCycleCount = 400;          // shorter cycles are refused

// The five words the panel shows, in field order, and their decodings.
constexpr int kShownWords = 5;
constexpr std::array<int, kShownWords> kShownWordIndex{0, 1, 2, 3, 11};

using FrameWords = std::array<int, kFrameWords>;
using ShownValues = std::array<double, kShownWords>;

// Word i is bytes 3i..3i+2, least significant first.
FrameWords unpack_frame(const unsigned char* bytes);
// Average power signed, RMS current and voltage unsigned, temperature in
// degrees, word 11 signed: the fundamental reactive power is negative when
// the current leads, and the sweep log reads the word the same way.
ShownValues decode_shown(const FrameWords& words);

// The clock divider K of a Config word: bits 3..0, with 0 running as 1,
// as the chip runs it.
int clock_divider(int config);

// fs in Hz: 1e6 x xtal_mhz / (K x 1024 x N), K the clock divider of the
// Config word, N the cycle count (bits 23..0). The product is formed in
// integers, as the board's own rate is; 0 when N is 0 (no rate).
double conversion_rate(double xtal_mhz, int config, int cycle_count);

// Sums of one block of readings; the population mean and deviation.
class BlockStatistics {
  public:
    void clear();
    void add(const ShownValues& values);
    int count() const { return count_; }
    // Means and deviations over the readings added; all 0 before any.
    ShownValues means() const;
    // sqrt(sumsq/n - mean^2), with the variance clamped at 0: rounding
    // can make it slightly negative for a constant reading.
    ShownValues deviations() const;

  private:
    ShownValues sum_{}, sum_sq_{};
    int count_ = 0;
};

} // namespace conv
