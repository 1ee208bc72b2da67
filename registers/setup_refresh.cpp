// Brings every field of the setup panel up to date from the chip.
#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "registers/register_io.h"
#include "registers/register_map.h"
#include "registers/settings.h"
#include "registers/setup_display.h"

namespace {

// A failed read leaves that register's fields as they were rather than
// showing another register's value in them.
bool read_ok(int address, int* word) {
    return regs::read_register(address, word) == 0;
}

} // namespace

int REFRESH_SETUP(int panel, int control, int event, void* callbackData, int eventData1,
                  int eventData2) {
    if (event != ui::EVENT_COMMIT || !regs::link_free()) {
        return 0;
    }
    int word = 0;
    if (read_ok(reg::CONFIG_REG, &word)) {
        DecodeConfig(panel, word);
    }
    if (read_ok(reg::MASK, &word)) {
        DecodeMask(panel, word);
    }
    if (read_ok(reg::STATUS, &word)) {
        DecodeStatus(panel, word);
    }
    for (const regs::Setting* s :
         {&regs::kCycleCount, &regs::kPulseWidth, &regs::kSagLevel, &regs::kSagDuration,
          &regs::kPulseRateE, &regs::kPulseRateF, &regs::kTimeBase}) {
        if (read_ok(s->address, &word)) {
            regs::show_setting(*s, word);
        }
    }
    if (read_ok(reg::CONTROL, &word)) {
        ui::SetCtrlVal(pnl_setup, PNL_SETUP_CONTROL_HEX, word);
        regs::show_control_switches(word);
    }
    return 0;
}
