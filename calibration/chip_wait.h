// The calibration panel's fixed waits for the chip. The user interface
// takes no input meanwhile, so the panel says why: a busy cursor and a
// countdown, redrawn without running any callback.
#pragma once

#include <string>

namespace cal {

// Waits `seconds` (through util::Delay, so the test scale applies); the
// countdown says what is waited for ("Current DC offset calibration").
void wait_for_chip(double seconds, const std::string& what = "Waiting for the chip");

} // namespace cal
