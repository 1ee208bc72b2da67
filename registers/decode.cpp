#include "registers/decode.h"

#include <cmath>
#include <limits>

// The closed forms equal the chip documentation's bit-by-bit sums exactly:
// every partial sum is a multiple of the lowest weight below 2^24 of it,
// which a double holds without rounding.
double DECODE_UNSIGNED(int word) {
    return static_cast<double>(word & kWordMask) / 16777216.0;
}

double DECODE_SIGNED(int word) {
    const int raw = word & kWordMask;
    return static_cast<double>(raw & 0x7FFFFF) / 8388608.0 - ((raw & 0x800000) ? 1.0 : 0.0);
}

double DECODE_TEMP(int word) {
    const int raw = word & kWordMask;
    return static_cast<double>(raw & 0x7FFFFF) / 65536.0 - ((raw & 0x800000) ? 128.0 : 0.0);
}

namespace regs {

double decode_gain(int word) {
    return static_cast<double>(word & kWordMask) / 4194304.0;
}

double decode_pulse_rate(int word) {
    return static_cast<double>(word & kWordMask) / 32.0;
}

double decode_time_base(int word) {
    return DECODE_UNSIGNED(word) * 2.0;
}

int encode_scaled(double value, double scale) {
    double scaled = std::trunc(value * scale);
    if (!(scaled == scaled)) {
        scaled = 0; // NaN: nothing sensible to send
    }
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    scaled = scaled < lo ? lo : scaled > hi ? hi : scaled;
    return static_cast<int>(scaled) & kWordMask;
}

int pack_config(const ConfigFields& fields) {
    int word = 0;
    for (int i = 0; i < kConfigFields; ++i) {
        const auto [shift, width] = kConfigLayout[i];
        // The signed field's negative entries become 7-bit two's
        // complement (v + 128); masking every field to its width keeps an
        // out-of-range entry from spilling into its neighbours.
        word |= (fields[i] & ((1 << width) - 1)) << shift;
    }
    return word;
}

ConfigFields unpack_config(int word) {
    ConfigFields fields{};
    for (int i = 0; i < kConfigFields; ++i) {
        const auto [shift, width] = kConfigLayout[i];
        fields[i] = (word >> shift) & ((1 << width) - 1);
    }
    fields[0] = ((word & 0x7E0000) >> 17) - ((word & 0x800000) >> 17);
    return fields;
}

int pack_status(const StatusSwitches& on) {
    int word = 0;
    for (int i = 0; i < kStatusSwitches; ++i) {
        word |= (on[i] != 0 ? 1 : 0) << kStatusBits[i];
    }
    return word;
}

StatusSwitches unpack_status(int word) {
    StatusSwitches on{};
    for (int i = 0; i < kStatusSwitches; ++i) {
        on[i] = (word >> kStatusBits[i]) & 1;
    }
    return on;
}

int pack_control(const ControlSwitches& on) {
    int word = 0;
    for (int i = 0; i < kControlSwitches; ++i) {
        word |= (on[i] != 0 ? 1 : 0) << kControlBits[i];
    }
    return word;
}

ControlSwitches unpack_control(int word) {
    ControlSwitches on{};
    for (int i = 0; i < kControlSwitches; ++i) {
        on[i] = (word >> kControlBits[i]) & 1;
    }
    return on;
}

} // namespace regs
