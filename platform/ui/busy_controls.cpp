#include "platform/ui/busy_controls.h"

#include "platform/ui/userint.h"

namespace ui {

BusyControls::BusyControls(std::initializer_list<ControlRef> controls) {
    for (const ControlRef& c : controls) {
        int dimmed = 0;
        if (GetCtrlAttribute(c.panel, c.control, ATTR_DIMMED, &dimmed) != kUiOk) {
            continue;
        }
        held_.push_back({c, dimmed});
        SetCtrlAttribute(c.panel, c.control, ATTR_DIMMED, 1);
    }
    // Drawn at the operation's first redraw: events taken here would run
    // ahead of the operation that has not started yet.
}

BusyControls::~BusyControls() {
    // A click queued on a control while it was dimmed would start the
    // operation again the moment the control comes back.
    DiscardQueuedInput();
    for (const Held& h : held_) {
        SetCtrlAttribute(h.ref.panel, h.ref.control, ATTR_DIMMED, h.was_dimmed);
    }
    ProcessDrawEvents();
}

} // namespace ui
