/*
 * Each Setting ties a register to its value and hex controls, a scale and a decoder. A value-field
 * commit encodes the engineering value as trunc(value x scale) or takes the integer, and a
 * hex-field commit takes the hex word. Both then write, read back and show the read-back word in
 * both fields, so the two fields end up showing the same word.
 */
#include "registers/settings.h"

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "registers/decode.h"
#include "registers/register_io.h"
#include "registers/register_map.h"

namespace regs {

namespace {

double signed_fraction(int word) {
    return DECODE_SIGNED(word);
}

int hex_field(const Setting& s) {
    int word = 0;
    ui::GetCtrlVal(pnl_setup, s.hex_control, &word);
    return word;
}

// The register word the value field stands for.
int value_field(const Setting& s) {
    if (s.scale > 0) {
        double value = 0;
        ui::GetCtrlVal(pnl_setup, s.value_control, &value);
        return encode_scaled(value, s.scale);
    }
    int word = 0;
    ui::GetCtrlVal(pnl_setup, s.value_control, &word);
    return word & kWordMask;
}

} // namespace

// A scale of 2^23 matches decode_time_base: 0.5 is written as 4194304, 0x400000.
const Setting kTimeBase{reg::TIME_BASE, PNL_SETUP_TIME_BASE, PNL_SETUP_TIME_BASE_HEX, 8388608.0,
                        decode_time_base};
// A scale of 32 matches decode_pulse_rate: 12.5 becomes 400, 0x190.
const Setting kPulseRateE{reg::PULSE_RATE_E, PNL_SETUP_PULSE_RATE_E, PNL_SETUP_PULSE_RATE_HEX_E,
                          32.0, decode_pulse_rate};
const Setting kPulseRateF{reg::PULSE_RATE_F, PNL_SETUP_PULSE_RATE_F, PNL_SETUP_PULSE_RATE_HEX_F,
                          32.0, decode_pulse_rate};
// A scale of 0 and a null decoder mean the value field is a plain integer, written and shown
// unscaled.
const Setting kPulseWidth{reg::PULSE_WIDTH, PNL_SETUP_PULSE_WIDTH, PNL_SETUP_PULSE_WIDTH_HEX, 0,
                          nullptr};
// Encoded with 2^23 and shown through DECODE_SIGNED: -0.5 becomes 0xC00000 and decodes back to
// -0.5.
const Setting kSagLevel{reg::VSAG_LEVEL, PNL_SETUP_VSAG_LEVEL, PNL_SETUP_VSAG_LEVEL_HEX, 8388608.0,
                        signed_fraction};
const Setting kSagDuration{reg::VSAG_DURATION, PNL_SETUP_VSAG_DURATION, PNL_SETUP_VSAG_DURATION_HEX,
                           0, nullptr};
const Setting kCycleCount{reg::CY_COUNT, PNL_SETUP_CY_COUNT, PNL_SETUP_CY_COUNT_HEX, 0, nullptr};

void show_setting(const Setting& s, int word) {
    // The mask means the decoder and the hex field see only bits 23..0.
    word &= kWordMask;
    if (s.decode != nullptr) {
        ui::SetCtrlVal(pnl_setup, s.value_control, s.decode(word));
    } else {
        ui::SetCtrlVal(pnl_setup, s.value_control, word);
    }
    ui::SetCtrlVal(pnl_setup, s.hex_control, word);
}

// When the exchange fails, both fields go back to the word the field the
// user did not touch still shows: what the chip held before.
void commit_value_field(const Setting& s) {
    int word = 0;
    if (s.scale > 0) {
        word = value_field(s);
    } else {
        // A plain integer is passed unmasked; write_register sends only its low 24 bits.
        ui::GetCtrlVal(pnl_setup, s.value_control, &word);
    }
    show_setting(s, write_read_back(s.address, word, hex_field(s)));
}

void commit_hex_field(const Setting& s) {
    // The value field's encoding serves as the fallback when the read-back fails.
    show_setting(s, write_read_back(s.address, hex_field(s), value_field(s)));
}

} // namespace regs
