// The setup panel's setting registers that have a value field beside
// their hex field: pulse rates, pulse width, time base, sag level and
// duration, and the cycle count.
#pragma once

namespace regs {

struct Setting {
    int address;
    int value_control; // double field (scale > 0) or integer field
    int hex_control;
    double scale;          // value x scale = register word; 0 for plain integers
    double (*decode)(int); // word -> value; null for plain integers
};

extern const Setting kTimeBase, kPulseRateE, kPulseRateF, kPulseWidth, kSagLevel, kSagDuration,
    kCycleCount;

// Shows a register word in both fields of the setting.
void show_setting(const Setting& s, int word);
// The callbacks' work: encode the value field (or take the hex field),
// write, read back, show.
void commit_value_field(const Setting& s);
void commit_hex_field(const Setting& s);

} // namespace regs
