// The calibration panel's fixed waits for the chip. The user interface
// takes no input meanwhile, so the panel says why: a busy cursor and a
// countdown, redrawn without running any callback.
#pragma once

namespace cal {

// Waits `seconds` (through util::Delay, so the test scale applies).
void wait_for_chip(double seconds);

} // namespace cal
