/*
 * Moves the Config, Mask, Status and Control words between the setup panel's controls and the pack
 * and unpack functions of decode.h. Each control table lists panel ids in the order of its layout
 * in decode.h, so element i of an unpacked array lands on control i, and get_all reads the
 * controls back in that order for packing. The Decode functions mask a word to 24 bits, show it in
 * a hex field and spread it over the field controls. The regs functions build a word from the
 * controls, or show a word beside its value.
 */
#include "registers/setup_display.h"

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "registers/decode.h"

namespace {

// This follows kConfigLayout from bit 23: entry 0 is the signed 7-bit field at bits 23..17, and
// the last is the clock divider at bits 3..0.
constexpr int kConfigControls[regs::kConfigFields] = {
    PNL_SETUP_CFG_23_17, PNL_SETUP_CFG_16, PNL_SETUP_CFG_15,  PNL_SETUP_CFG_14_13,
    PNL_SETUP_CFG_12_11, PNL_SETUP_CFG_10, PNL_SETUP_CFG_9_8, PNL_SETUP_CFG_6,
    PNL_SETUP_CFG_5,     PNL_SETUP_CFG_4,  PNL_SETUP_CFG_3_0};

// Switches and lights in the order of regs::kStatusBits.
constexpr int kMaskSwitches[regs::kStatusSwitches] = {
    PNL_SETUP_MK_23, PNL_SETUP_MK_22, PNL_SETUP_MK_21, PNL_SETUP_MK_20, PNL_SETUP_MK_17,
    PNL_SETUP_MK_16, PNL_SETUP_MK_15, PNL_SETUP_MK_14, PNL_SETUP_MK_13, PNL_SETUP_MK_11,
    PNL_SETUP_MK_4,  PNL_SETUP_MK_3,  PNL_SETUP_MK_2,  PNL_SETUP_MK_1,  PNL_SETUP_MK_0};
constexpr int kStatusLights[regs::kStatusSwitches] = {
    PNL_SETUP_ST_23, PNL_SETUP_ST_22, PNL_SETUP_ST_21, PNL_SETUP_ST_20, PNL_SETUP_ST_17,
    PNL_SETUP_ST_16, PNL_SETUP_ST_15, PNL_SETUP_ST_14, PNL_SETUP_ST_13, PNL_SETUP_ST_11,
    PNL_SETUP_ST_4,  PNL_SETUP_ST_3,  PNL_SETUP_ST_2,  PNL_SETUP_ST_1,  PNL_SETUP_ST_0};

// In the order of regs::kControlBits.
constexpr int kControlSwitchIds[regs::kControlSwitches] = {
    PNL_SETUP_CT_10, PNL_SETUP_CT_9, PNL_SETUP_CT_8, PNL_SETUP_CT_6,
    PNL_SETUP_CT_4,  PNL_SETUP_CT_2, PNL_SETUP_CT_1, PNL_SETUP_CT_0};

// N comes from the control table, so a table and the array it is paired with must be the same
// length, or the call does not compile.
template <std::size_t N> void set_all(const int (&controls)[N], const std::array<int, N>& values) {
    for (std::size_t i = 0; i < N; ++i) {
        ui::SetCtrlVal(pnl_setup, controls[i], values[i]);
    }
}

template <std::size_t N> std::array<int, N> get_all(const int (&controls)[N]) {
    std::array<int, N> values{};
    for (std::size_t i = 0; i < N; ++i) {
        ui::GetCtrlVal(pnl_setup, controls[i], &values[i]);
    }
    return values;
}

} // namespace

void DecodeConfig(int panel, unsigned int word) {
    // The mask keeps bits 23..0 only: a word of 0x1FFFFFF shows as 0xFFFFFF.
    const int raw = static_cast<int>(word & kWordMask);
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_CONFIG_HEX, raw);
    set_all(kConfigControls, regs::unpack_config(raw));
}

void DecodeMask(int panel, unsigned int word) {
    const int raw = static_cast<int>(word & kWordMask);
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_MASK_HEX, raw);
    // Mask and Status both unpack through unpack_status; they differ only in which controls
    // receive the bits.
    set_all(kMaskSwitches, regs::unpack_status(raw));
}

void DecodeStatus(int panel, unsigned int word) {
    const int raw = static_cast<int>(word & kWordMask);
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_STATUS_HEX, raw);
    set_all(kStatusLights, regs::unpack_status(raw));
}

namespace regs {

void show_control_switches(int word) {
    set_all(kControlSwitchIds, unpack_control(word));
}

// The Config field controls hold the field values, which pack_config places at their shifts; bit 7
// comes out 0.
int config_from_controls() {
    return pack_config(get_all(kConfigControls));
}

int mask_from_switches() {
    return pack_status(get_all(kMaskSwitches));
}

int control_from_switches() {
    return pack_control(get_all(kControlSwitchIds));
}

// The integer and hex fields are given the same word, unscaled.
void show_integer(int value_control, int hex_control, int word) {
    ui::SetCtrlVal(pnl_setup, value_control, word);
    ui::SetCtrlVal(pnl_setup, hex_control, word);
}

void show_decoded(int value_control, int hex_control, int word, double value) {
    ui::SetCtrlVal(pnl_setup, value_control, value);
    ui::SetCtrlVal(pnl_setup, hex_control, word);
}

} // namespace regs
