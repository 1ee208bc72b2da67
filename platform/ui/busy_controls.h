// The controls of an operation that runs for a while: dimmed while it
// runs, so that it is not started twice or alongside one it conflicts
// with, and back as they were when it ends, after the clicks the user made
// meanwhile have been dropped.
#pragma once

#include <initializer_list>
#include <vector>

namespace ui {

struct ControlRef {
    int panel;
    int control;
};

class BusyControls {
  public:
    // Dims each control, remembering whether it was dimmed already.
    BusyControls(std::initializer_list<ControlRef> controls);
    // Drops the queued input, then gives each control its dimming back.
    ~BusyControls();

    BusyControls(const BusyControls&) = delete;
    BusyControls& operator=(const BusyControls&) = delete;

  private:
    struct Held {
        ControlRef ref;
        int was_dimmed;
    };
    std::vector<Held> held_;
};

} // namespace ui
