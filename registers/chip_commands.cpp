// Power-up, sleep and stand-by. A sleeping or standing-by chip converts
// nothing, so the conversion panel's controls that need conversions are
// dimmed; Power up stays available to wake it.
#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "capture/capture.h"
#include "link/link.h"
#include "registers/register_map.h"

namespace {

void dim_conversions(int dimmed) {
    for (int button : {PNL_CONV_SINGLE, PNL_CONV_CONTINUOUS, PNL_CONV_SLEEP, PNL_CONV_STANDBY}) {
        ui::SetCtrlAttribute(pnl_conv, button, ui::ATTR_DIMMED, dimmed);
    }
    ui::SetCtrlAttribute(pnl_conv, PNL_CONV_POWER_UP, ui::ATTR_DIMMED, 0);
}

} // namespace

int POWER_UP(int panel, int control, int event, void* callbackData, int eventData1,
             int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        Fun_USB(reg::kCmdPowerUp, 0, 0, 0, number_of_bits, nullptr);
        dim_conversions(0);
    }
    return 0;
}

int SLEEP(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        Fun_USB(reg::kCmdSleep, 0, 0, 0, number_of_bits, nullptr);
        dim_conversions(1);
    }
    return 0;
}

int STANDBY(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        Fun_USB(reg::kCmdStandby, 0, 0, 0, number_of_bits, nullptr);
        dim_conversions(1);
    }
    return 0;
}
