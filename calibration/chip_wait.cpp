#include "calibration/chip_wait.h"

#include <cmath>
#include <cstdio>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "link/link.h"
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
    // The program takes clicks while the chip works (Quit above all, and a
    // running script's next line), but the link refuses every exchange: a
    // register read in the middle of a calibration would disturb it.
    link_busy = true;
    link_busy_with = "a calibration";
    // Someone who is leaving does not wait for a result nobody will read.
    for (int i = 0; i < ticks && !ui::QuitRequested(); ++i) {
        char text[96];
        std::snprintf(text, sizeof text, "%s: %.2f s", what.c_str(), seconds - i * step);
        ui::SetCtrlVal(pnl_cal, PNL_CAL_WAIT_TEXT, text);
        ui::SetCtrlVal(pnl_cal, PNL_CAL_WAIT, 100.0 * i / ticks);
        ui::ProcessSystemEvents();
        util::Delay(step);
    }
    link_busy = false;
    link_busy_with = "a capture";
    show_wait(0);
    ui::ProcessDrawEvents();
}

} // namespace cal
