/*
 * Turns the calibration table's rules into values: register words into the numbers the panel
 * shows, a command's flags into its chip code, wait and read-back list, and a trim into a wrapped
 * 24-bit code.
 */
#include "calibration/calibration_table.h"

#include "registers/decode.h"

namespace cal {

namespace {

// The sum of bit i x 2^(i - point) over the 24 bits: exact in a double,
// equal to raw / 2^point.
double fixed_point(int word, int point) {
    double value = 0;
    // The lowest bit weighs 2^-point, and the weight doubles per bit, so for the gain format
    // 0x400000 gives 1.0 from bit 22 alone.
    double weight = 1.0 / (1 << point);
    for (int bit = 0; bit < 24; ++bit, weight *= 2) {
        if (word & (1 << bit)) {
            value += weight;
        }
    }
    return value;
}

} // namespace

double decode(Format format, int word) {
    switch (format) {
    case Format::Signed:
        return DECODE_SIGNED(word);
    case Format::Gain:
        return fixed_point(word, 22);
    case Format::AcOffset:
        return fixed_point(word, 24);
    }
    // Reached only when the format holds a value outside the three enumerators.
    return 0;
}

Calibration calibration(bool voltage, bool current, bool ac, bool gain) {
    Calibration c;
    // For voltage, current, AC and gain: 0xC0 | 0x10 | 0x08 | 0x04 | 2 = 0xDE.
    c.code = 0xC0 | (voltage ? 0x10 : 0) | (current ? 0x08 : 0) | (ac ? 0x04 : 0) | (gain ? 2 : 1);
    c.wait_seconds = !ac ? 2.0 : (voltage && current) ? 7.0 : 4.0;
    // Gain comes first, so an AC gain calibration reads back the gain registers, not the RMS
    // offsets.
    const Register v = gain ? kVoltageGain : ac ? kVoltageAc : kVoltageDc;
    const Register i = gain ? kCurrentGain : ac ? kCurrentAc : kCurrentDc;
    if (voltage) {
        c.read.push_back(v);
    }
    if (current) {
        c.read.push_back(i);
    }
    return c;
}

int trim_step(int raw, int step) {
    return (raw + step) & kWordMask;
}

} // namespace cal
