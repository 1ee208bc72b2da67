#include "calibration/chip_wait.h"

#include <cmath>
#include <cstdio>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "platform/util/utility.h"

namespace cal {

namespace {

constexpr double kTick = 0.25; // countdown step, seconds

void show_wait(int visible) {
    ui::SetCtrlAttribute(pnl_cal, PNL_CAL_WAIT, ui::ATTR_VISIBLE, visible);
    ui::SetCtrlAttribute(pnl_cal, PNL_CAL_WAIT_TEXT, ui::ATTR_VISIBLE, visible);
    ui::SetMouseCursor(visible ? ui::VAL_HOUR_GLASS_CURSOR : ui::VAL_DEFAULT_CURSOR);
}

} // namespace

void wait_for_chip(double seconds, const std::string& what) {
    if (seconds <= 0) {
        return;
    }
    const int ticks = std::max(1, static_cast<int>(std::ceil(seconds / kTick)));
    const double step = seconds / ticks;
    show_wait(1);
    // Closing the main window is seen during a redraw: someone who is
    // leaving does not wait for a result nobody will read.
    for (int i = 0; i < ticks && !ui::QuitRequested(); ++i) {
        char text[96];
        std::snprintf(text, sizeof text, "%s: %.2f s", what.c_str(), seconds - i * step);
        ui::SetCtrlVal(pnl_cal, PNL_CAL_WAIT_TEXT, text);
        ui::SetCtrlVal(pnl_cal, PNL_CAL_WAIT, 100.0 * i / ticks);
        ui::ProcessDrawEvents();
        util::Delay(step);
    }
    show_wait(0);
    ui::ProcessDrawEvents();
}

} // namespace cal
