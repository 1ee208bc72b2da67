// The pulse-output and sag settings of the setup panel: value fields in
// engineering form and raw hex fields, each written and read back.
#include "EVK4417_uir.h"
#include "registers/settings.h"

namespace {

// Only a commit writes; every event returns 0.
int on_value(int event, const regs::Setting& s) {
    if (event == ui::EVENT_COMMIT) {
        regs::commit_value_field(s);
    }
    return 0;
}

int on_hex(int event, const regs::Setting& s) {
    if (event == ui::EVENT_COMMIT) {
        regs::commit_hex_field(s);
    }
    return 0;
}

} // namespace

// Each setting has a callback pair, one per field, sharing one Setting, so both fields of a pair
// write and refresh the same register.
int TIME_BASE(int panel, int control, int event, void*, int, int) {
    return on_value(event, regs::kTimeBase);
}
// The hex field's word is written as typed, with the value field's word kept as the fallback for a
// failed read.
int TIME_BASE_HEX(int panel, int control, int event, void*, int, int) {
    return on_hex(event, regs::kTimeBase);
}
// Pulse rates E and F share a scale of 32 but write registers 6 and 18.
int PULSE_RATE_E(int panel, int control, int event, void*, int, int) {
    return on_value(event, regs::kPulseRateE);
}
int PULSE_RATE_HEX_E(int panel, int control, int event, void*, int, int) {
    return on_hex(event, regs::kPulseRateE);
}
int PULSE_RATE_F(int panel, int control, int event, void*, int, int) {
    return on_value(event, regs::kPulseRateF);
}
int PULSE_RATE_HEX_F(int panel, int control, int event, void*, int, int) {
    return on_hex(event, regs::kPulseRateF);
}
// Pulse width and sag duration have scale 0, so their value fields are read as integers, not
// doubles.
int PULSE_WIDTH(int panel, int control, int event, void*, int, int) {
    return on_value(event, regs::kPulseWidth);
}
int PULSE_WIDTH_HEX(int panel, int control, int event, void*, int, int) {
    return on_hex(event, regs::kPulseWidth);
}
// The sag level field takes a signed fraction; a negative entry reaches the chip as its 24-bit
// two's complement.
int VSAG_LEVEL(int panel, int control, int event, void*, int, int) {
    return on_value(event, regs::kSagLevel);
}
int VSAG_LEVEL_HEX(int panel, int control, int event, void*, int, int) {
    return on_hex(event, regs::kSagLevel);
}
int VSAG_DURATION(int panel, int control, int event, void*, int, int) {
    return on_value(event, regs::kSagDuration);
}
int VSAG_DURATION_HEX(int panel, int control, int event, void*, int, int) {
    return on_hex(event, regs::kSagDuration);
}
