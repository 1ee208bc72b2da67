// Zoom on a rectangle picked with graph cursor 1, restore, and the cursor
// read-outs.
#include <utility>

#include "EVK4417_uir.h"
#include "analysis/analysis.h"
#include "app/panel_handles.h"
#include "platform/ui/userint.h"

// Filled by ZOOM with the graph's X axis scaling mode and range as they were before the zoom.
int x_scl = 0, y_scl = 0;
double x_min = 0, x_max = 0;

namespace {

// Waits for the user's click on the graph and shows where cursor 1 is.
bool pick_point(int panel, double* x, double* y) {
    // Events from other panels are read and dropped until a commit comes from this panel; only
    // then is cursor 1 read.
    int event_panel = 0, event_control = 0;
    do {
        if (ui::GetUserEvent(true, &event_panel, &event_control) != ui::EVENT_COMMIT) {
            return false; // the program is quitting
        }
    } while (event_panel != panel);
    ui::GetGraphCursor(panel, PNL_DATA_GRAPH, 1, x, y);
    ui::SetCtrlVal(panel, PNL_DATA_CURSOR_X, *x);
    ui::SetCtrlVal(panel, PNL_DATA_CURSOR_Y, *y);
    return true;
}

} // namespace

int ZOOM(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (event != ui::EVENT_COMMIT) {
        return 0;
    }
    ui::GetAxisScalingMode(panel, PNL_DATA_GRAPH, ui::VAL_X_AXIS, &x_scl, &x_min, &x_max);
    ui::GetAxisScalingMode(panel, PNL_DATA_GRAPH, ui::VAL_Y_AXIS, &y_scl, &y_min, &y_max);
    // Free-form lets cursor 1 move anywhere, so the corners need not lie on plotted points; the
    // button's label prompts for each click.
    ui::SetCursorMode(panel, PNL_DATA_GRAPH, 1, ui::VAL_FREE_FORM);
    ui::SetCursorCrossHair(panel, PNL_DATA_GRAPH, 1, true);
    ui::SetCtrlAttribute(panel, control, ui::ATTR_LABEL_TEXT, "1st Point");

    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool picked = pick_point(panel, &x1, &y1);
    if (picked) {
        ui::SetCtrlAttribute(panel, control, ui::ATTR_LABEL_TEXT, "2nd Point");
        picked = pick_point(panel, &x2, &y2);
    }
    // The crosshair goes off whether or not both picks succeeded.
    ui::SetCursorCrossHair(panel, PNL_DATA_GRAPH, 1, false);
    if (!picked) {
        ui::SetCtrlAttribute(panel, control, ui::ATTR_LABEL_TEXT, "ZOOM");
        return 0;
    }
    // Equal corners on either axis would give an empty range: clicks at (2, 5) and (2, 8) share x
    // = 2 and are refused.
    if (x1 == x2 || y1 == y2) {
        ui::MessagePopup("", "Deltas must be non-zero...");
        ui::SetCtrlAttribute(panel, control, ui::ATTR_LABEL_TEXT, "ZOOM");
        return 0;
    }
    // Corners may be clicked in any order; the manual range takes low before high, so x1 = 7, x2 =
    // 3 becomes 3 to 7.
    if (x1 > x2) {
        std::swap(x1, x2);
    }
    if (y1 > y2) {
        std::swap(y1, y2);
    }
    ui::SetAxisRange(panel, PNL_DATA_GRAPH, ui::VAL_MANUAL, x1, x2, ui::VAL_MANUAL, y1, y2);
    // After the zoom the cursor snaps to plotted points again, and the restore button is shown and
    // given focus.
    ui::SetCursorMode(panel, PNL_DATA_GRAPH, 1, ui::VAL_SNAP_TO_POINT);
    ui::SetCtrlAttribute(panel, control, ui::ATTR_LABEL_TEXT, "ZOOM");
    ui::SetCtrlAttribute(panel, PNL_DATA_RESTORE, ui::ATTR_VISIBLE, 1);
    ui::SetActiveCtrl(panel, PNL_DATA_RESTORE);
    ui::ProcessDrawEvents();
    return 0;
}

int RESTORE(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (event != ui::EVENT_COMMIT) {
        return 0;
    }
    run_test();
    // The restore button hides itself after run_test, until the next zoom shows it again.
    ui::SetCtrlAttribute(panel, PNL_DATA_RESTORE, ui::ATTR_VISIBLE, 0);
    ui::ProcessDrawEvents();
    return 0;
}

int PLOT(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    // Both commit and value-changed events refresh the read-outs from cursor 1 of the control that
    // raised them.
    if (event != ui::EVENT_COMMIT && event != ui::EVENT_VAL_CHANGED) {
        return 0;
    }
    double x = 0, y = 0;
    ui::GetGraphCursor(panel, control, 1, &x, &y);
    ui::SetCtrlVal(panel, PNL_DATA_CURSOR_X, x);
    ui::SetCtrlVal(panel, PNL_DATA_CURSOR_Y, y);
    return 0;
}
