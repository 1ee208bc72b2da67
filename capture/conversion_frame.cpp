/*
 * Unpacks a result frame into thirteen words, decodes the five the panel shows, derives the
 * conversion rate from the Config word and cycle count, and keeps per-block sums. Sums and squared
 * sums are kept so that means and population deviations come in one pass, without storing the
 * readings.
 */
#include "capture/conversion_frame.h"

#include <algorithm>
#include <cmath>

#include "protocol/board_protocol.h"
#include "registers/decode.h"

namespace conv {

FrameWords unpack_frame(const unsigned char* bytes) {
    FrameWords words{};
    for (int i = 0; i < kFrameWords; ++i) {
        words[i] = static_cast<int>(board::GetWord(bytes + board::kWordBytes * i));
    }
    return words;
}

ShownValues decode_shown(const FrameWords& words) {
    return {DECODE_SIGNED(words[0]), DECODE_UNSIGNED(words[1]), DECODE_UNSIGNED(words[2]),
            DECODE_TEMP(words[3]), DECODE_SIGNED(words[11])};
}

int clock_divider(int config) {
    const int k = config & 0x0F;
    // Only the low four bits count: 0x23 gives 3, and 0x20 gives 1.
    return k == 0 ? 1 : k;
}

double conversion_rate(double xtal_mhz, int config, int cycle_count) {
    const long long k = clock_divider(config);
    const long long n = cycle_count & 0xFFFFFF;
    // 64-bit: 15 x 1024 x 0xFFFFFF would overflow an int. With K 1, N 400 and xtal_mhz 4.096, the
    // rate is 10 Hz.
    const long long divisor = k * 1024 * n;
    return divisor == 0 ? 0.0 : 1000000.0 * xtal_mhz / static_cast<double>(divisor);
}

void BlockStatistics::clear() {
    *this = BlockStatistics{};
}

void BlockStatistics::add(const ShownValues& values) {
    for (int i = 0; i < kShownWords; ++i) {
        sum_[i] += values[i];
        sum_sq_[i] += values[i] * values[i];
    }
    ++count_;
}

ShownValues BlockStatistics::means() const {
    ShownValues mean{};
    if (count_ > 0) {
        for (int i = 0; i < kShownWords; ++i) {
            mean[i] = sum_[i] / count_;
        }
    }
    return mean;
}

ShownValues BlockStatistics::deviations() const {
    ShownValues deviation{};
    if (count_ > 0) {
        const ShownValues mean = means();
        for (int i = 0; i < kShownWords; ++i) {
            // For readings 1 and 3: 10/2 - 2*2 = 1, so the deviation is 1.
            const double variance = sum_sq_[i] / count_ - mean[i] * mean[i];
            deviation[i] = std::sqrt(std::max(0.0, variance));
        }
    }
    return deviation;
}

} // namespace conv
