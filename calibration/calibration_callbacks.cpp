// The calibration panel: the twelve calibration commands, the seven
// calibration registers' entry fields, the offset trims and the refresh.
// The chip does the work; the program sends the command, waits the fixed
// time the chip needs and reads the registers back.
#include <algorithm>
#include <string>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "calibration/calibration_table.h"
#include "calibration/chip_wait.h"
#include "capture/capture.h"
#include "link/link.h"
#include "platform/ui/busy_controls.h"
#include "registers/decode.h"
#include "registers/register_io.h"

namespace {

struct Fields {
    int raw;   // the register word, hexadecimal
    int value; // its decoding
};
constexpr Fields kFields[cal::kRegisters] = {
    {PNL_CAL_CURRENT_OFFSET, PNL_CAL_CURRENT_OFFSET_VAL},
    {PNL_CAL_CURRENT_GAIN, PNL_CAL_CURRENT_GAIN_VAL},
    {PNL_CAL_VOLTAGE_OFFSET, PNL_CAL_VOLTAGE_OFFSET_VAL},
    {PNL_CAL_VOLTAGE_GAIN, PNL_CAL_VOLTAGE_GAIN_VAL},
    {PNL_CAL_POWER_OFFSET, PNL_CAL_POWER_OFFSET_VAL},
    {PNL_CAL_IRMS_OFFSET, PNL_CAL_IRMS_OFFSET_VAL},
    {PNL_CAL_VRMS_OFFSET, PNL_CAL_VRMS_OFFSET_VAL},
};

int raw_field(cal::Register r) {
    int raw = 0;
    ui::GetCtrlVal(pnl_cal, kFields[r].raw, &raw);
    return raw;
}

void show(cal::Register r, int raw) {
    // The fields now hold something the chip said, not the defaults.
    ui::SetCtrlAttribute(pnl_cal, PNL_CAL_UNREAD, ui::ATTR_VISIBLE, 0);
    raw &= kWordMask;
    ui::SetCtrlVal(pnl_cal, kFields[r].raw, raw);
    ui::SetCtrlVal(pnl_cal, kFields[r].value, cal::decode(cal::kRegisterInfo[r].format, raw));
}

// Reads the register and shows it; after a failed read (the link has
// shown its box) the fields keep what they showed.
void read_and_show(cal::Register r, double wait_after = 0) {
    int raw = 0;
    const int status = regs::read_register(cal::kRegisterInfo[r].address, &raw);
    cal::wait_for_chip(wait_after);
    if (status == 0) {
        show(r, raw);
    }
}

// Every control of the panel that talks to the chip: while one of them
// runs, the others would read a register in the middle of a calibration,
// and a click queued on the same one would run it again.
ui::BusyControls busy_panel() {
    return ui::BusyControls{{pnl_cal, PNL_CAL_CURRENT_OFFSET}, {pnl_cal, PNL_CAL_VOLTAGE_OFFSET},
                            {pnl_cal, PNL_CAL_IOFF_CAL},       {pnl_cal, PNL_CAL_VOFF_CAL},
                            {pnl_cal, PNL_CAL_BOTHOFF_CAL},    {pnl_cal, PNL_CAL_INC_IOFF},
                            {pnl_cal, PNL_CAL_DEC_IOFF},       {pnl_cal, PNL_CAL_INC_VOFF},
                            {pnl_cal, PNL_CAL_DEC_VOFF},       {pnl_cal, PNL_CAL_IRMS_OFFSET},
                            {pnl_cal, PNL_CAL_VRMS_OFFSET},    {pnl_cal, PNL_CAL_IOFF_CAL_AC},
                            {pnl_cal, PNL_CAL_VOFF_CAL_AC},    {pnl_cal, PNL_CAL_BOTHOFF_CAL_AC},
                            {pnl_cal, PNL_CAL_CURRENT_GAIN},   {pnl_cal, PNL_CAL_VOLTAGE_GAIN},
                            {pnl_cal, PNL_CAL_IGAIN_CAL},      {pnl_cal, PNL_CAL_IGAIN_CAL_AC},
                            {pnl_cal, PNL_CAL_VGAIN_CAL},      {pnl_cal, PNL_CAL_VGAIN_CAL_AC},
                            {pnl_cal, PNL_CAL_BOTHGAIN_CAL},   {pnl_cal, PNL_CAL_BOTHGAIN_CAL_AC},
                            {pnl_cal, PNL_CAL_POWER_OFFSET},   {pnl_cal, PNL_CAL_REFRESH}};
}

// "Voltage and current AC gain calibration": the countdown says which one
// runs.
std::string calibration_name(bool voltage, bool current, bool ac, bool gain) {
    std::string name = voltage && current ? "Voltage and current" : voltage ? "Voltage" : "Current";
    name += ac ? " AC " : " DC ";
    name += gain ? "gain calibration" : "offset calibration";
    return name;
}

void run_calibration(bool voltage, bool current, bool ac, bool gain) {
    if (!regs::link_free()) {
        return;
    }
    const ui::BusyControls busy = busy_panel();
    const cal::Calibration c = cal::calibration(voltage, current, ac, gain);
    lastStatus = Fun_USB(c.code, 0, 0, 0, number_of_bits, nullptr);
    cal::wait_for_chip(c.wait_seconds, calibration_name(voltage, current, ac, gain));
    for (cal::Register r : c.read) {
        read_and_show(r);
    }
}

void enter(cal::Register r, double wait_after_write, double wait_after_read) {
    if (!regs::link_free()) {
        return;
    }
    const ui::BusyControls busy = busy_panel();
    regs::write_register(cal::kRegisterInfo[r].address, raw_field(r));
    cal::wait_for_chip(wait_after_write);
    read_and_show(r, wait_after_read);
}

// One code step of a DC offset: the chip needs its time both after the
// write and after the read-back.
void trim(cal::Register r, int step) {
    if (!regs::link_free()) {
        return;
    }
    const ui::BusyControls busy = busy_panel();
    regs::write_register(cal::kRegisterInfo[r].address, cal::trim_step(raw_field(r), step));
    cal::wait_for_chip(2.0);
    read_and_show(r, 2.0);
}

void refresh() {
    if (!regs::link_free()) {
        return;
    }
    const ui::BusyControls busy = busy_panel();
    for (cal::Register r : cal::kRefreshOrder) {
        read_and_show(r);
    }
}

} // namespace

#define EVK_CAL_CALLBACK(name, body)                                                               \
    int name(int panel, int control, int event, void* callbackData, int eventData1,                \
             int eventData2) {                                                                     \
        if (event == ui::EVENT_COMMIT) {                                                           \
            body;                                                                                  \
        }                                                                                          \
        return 0;                                                                                  \
    }

// Calibrations: voltage, current, AC, gain.
EVK_CAL_CALLBACK(IOFF_CAL, run_calibration(false, true, false, false))
EVK_CAL_CALLBACK(IGAIN_CAL, run_calibration(false, true, false, true))
EVK_CAL_CALLBACK(VOFF_CAL, run_calibration(true, false, false, false))
EVK_CAL_CALLBACK(VGAIN_CAL, run_calibration(true, false, false, true))
EVK_CAL_CALLBACK(BOTHOFF_CAL, run_calibration(true, true, false, false))
EVK_CAL_CALLBACK(BOTHGAIN_CAL, run_calibration(true, true, false, true))
EVK_CAL_CALLBACK(IOFF_CAL_AC, run_calibration(false, true, true, false))
EVK_CAL_CALLBACK(IGAIN_CAL_AC, run_calibration(false, true, true, true))
EVK_CAL_CALLBACK(VOFF_CAL_AC, run_calibration(true, false, true, false))
EVK_CAL_CALLBACK(VGAIN_CAL_AC, run_calibration(true, false, true, true))
EVK_CAL_CALLBACK(BOTHOFF_CAL_AC, run_calibration(true, true, true, false))
EVK_CAL_CALLBACK(BOTHGAIN_CAL_AC, run_calibration(true, true, true, true))

// Register entry; the RMS offsets take effect over the chip's next cycles.
EVK_CAL_CALLBACK(CURRENT_OFFSET_HEX, enter(cal::kCurrentDc, 0, 0))
EVK_CAL_CALLBACK(CURRENT_GAIN_HEX, enter(cal::kCurrentGain, 0, 0))
EVK_CAL_CALLBACK(VOLTAGE_OFFSET_HEX, enter(cal::kVoltageDc, 0, 0))
EVK_CAL_CALLBACK(VOLTAGE_GAIN_HEX, enter(cal::kVoltageGain, 0, 0))
EVK_CAL_CALLBACK(POWER_OFFSET_HEX, enter(cal::kPowerOffset, 0, 0))
EVK_CAL_CALLBACK(VRMS_OFFSET_HEX, enter(cal::kVoltageAc, 1.0, 0))
EVK_CAL_CALLBACK(IRMS_OFFSET_HEX, enter(cal::kCurrentAc, 2.0, 2.0))

// Trims.
EVK_CAL_CALLBACK(INC_IOFF, trim(cal::kCurrentDc, +1))
EVK_CAL_CALLBACK(DEC_IOFF, trim(cal::kCurrentDc, -1))
EVK_CAL_CALLBACK(inc_voff, trim(cal::kVoltageDc, +1))
EVK_CAL_CALLBACK(DEC_VOFF, trim(cal::kVoltageDc, -1))

EVK_CAL_CALLBACK(REFRESH_CAL, refresh())
