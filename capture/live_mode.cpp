// Live mode: Collect again and again while the data panel's live switch is
// on, so that the time plot behaves like an oscilloscope.
#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "capture/sample_buffers.h"
#include "link/link.h"
#include "platform/ui/userint.h"

void collect_once();

namespace {

bool live_running = false;

bool keep_going(int panel) {
    int on = 0;
    ui::GetCtrlVal(panel, PNL_DATA_REPEAT, &on);
    int visible = 0;
    ui::GetPanelAttribute(panel, ui::ATTR_PANEL_VISIBLE, &visible);
    return on == 1 && visible == 1 && test == 0 && port_number == SOURCE_BOARD &&
           !ui::QuitRequested();
}

} // namespace

int LIVE_MODE(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2) {
    // Switching it off is seen by the loop below, which is still running.
    if (event != ui::EVENT_COMMIT || live_running) {
        return 0;
    }
    // Live mode collects as Collect does, so it starts only when Collect
    // could: after the capture settings (a board capture needs them), and
    // not inside a Collect under way.
    int on = 0, collect_dimmed = 0;
    ui::GetCtrlVal(panel, PNL_DATA_REPEAT, &on);
    ui::GetCtrlAttribute(panel, PNL_DATA_COLLECT, ui::ATTR_DIMMED, &collect_dimmed);
    if (on == 1 && collect_dimmed != 0) {
        ui::SetCtrlVal(panel, PNL_DATA_REPEAT, 0);
        ui::MessagePopup("Data Collection", "Live mode starts when Collect can: give the capture "
                                            "settings first (Capture settings..., OK).");
        return 0;
    }
    live_running = true;
    const ui::RunsUntilStopped until_stopped;
    while (keep_going(panel)) {
        collect_once();
        // The user's clicks (the switch, above all) are taken between
        // captures; Collect stays dimmed meanwhile.
        ui::SetCtrlAttribute(panel, PNL_DATA_COLLECT, ui::ATTR_DIMMED, 1);
        ui::ProcessSystemEvents();
    }
    ui::SetCtrlVal(panel, PNL_DATA_REPEAT, 0);
    ui::SetCtrlAttribute(panel, PNL_DATA_COLLECT, ui::ATTR_DIMMED, 0);
    live_running = false;
    return 0;
}
