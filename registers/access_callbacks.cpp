// The setup panel's Config, Mask, Status, Control and cycle-count fields:
// each writes its register, reads it back and shows what the chip holds.
#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "registers/register_io.h"
#include "registers/register_map.h"
#include "registers/registers.h"
#include "registers/settings.h"
#include "registers/setup_display.h"

// A failed exchange shows what the fields showed before the user's entry:
// a hex field's callback takes that from the field controls and the other
// way round.
namespace {

int field(int control) {
    int value = 0;
    ui::GetCtrlVal(pnl_setup, control, &value);
    return value;
}

} // namespace

int CONFIG_HEX(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        const int before = regs::config_from_controls();
        DecodeConfig(panel,
                     regs::write_read_back(reg::CONFIG_REG, field(PNL_SETUP_CONFIG_HEX), before));
    }
    return 0;
}

int CONFIG_BIN(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        const int before = field(PNL_SETUP_CONFIG_HEX);
        DecodeConfig(panel,
                     regs::write_read_back(reg::CONFIG_REG, regs::config_from_controls(), before));
    }
    return 0;
}

int MASK_HEX(int panel, int control, int event, void* callbackData, int eventData1,
             int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        const int before = regs::mask_from_switches();
        DecodeMask(panel, regs::write_read_back(reg::MASK, field(PNL_SETUP_MASK_HEX), before));
    }
    return 0;
}

int MASK_BIN(int panel, int control, int event, void* callbackData, int eventData1,
             int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        const int before = field(PNL_SETUP_MASK_HEX);
        DecodeMask(panel, regs::write_read_back(reg::MASK, regs::mask_from_switches(), before));
    }
    return 0;
}

// The hex field keeps what was typed; the switches show what the chip
// took, so bits the chip ignores can be seen.
int CONTROL_HEX(int panel, int control, int event, void* callbackData, int eventData1,
                int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        regs::show_control_switches(regs::write_read_back(
            reg::CONTROL, field(PNL_SETUP_CONTROL_HEX), regs::control_from_switches()));
    }
    return 0;
}

// The switches keep their state; the hex field shows the read-back.
int CONTROL_BIN(int panel, int control, int event, void* callbackData, int eventData1,
                int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        const int before = field(PNL_SETUP_CONTROL_HEX);
        ui::SetCtrlVal(pnl_setup, PNL_SETUP_CONTROL_HEX,
                       regs::write_read_back(reg::CONTROL, regs::control_from_switches(), before));
    }
    return 0;
}

// Writing ones clears the Status bits.
int CLEAR_STATUS(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        const int before = field(PNL_SETUP_STATUS_HEX);
        DecodeStatus(panel, regs::write_read_back(reg::STATUS, 0xFFFFFF, before));
    }
    return 0;
}

int CY_COUNT(int panel, int control, int event, void* callbackData, int eventData1,
             int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        regs::commit_value_field(regs::kCycleCount);
    }
    return 0;
}

int CY_COUNT_HEX(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        regs::commit_hex_field(regs::kCycleCount);
    }
    return 0;
}

// The chip's clock as the user knows it; nothing goes to the board.
int XTAL_SPEED(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        ui::GetCtrlVal(pnl_setup, PNL_SETUP_XTAL, &xtal_speed);
    }
    return 0;
}
