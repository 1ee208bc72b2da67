// The calibration panel's fixed waits for the chip: a busy cursor and a
// countdown. The user interface takes clicks meanwhile (the calibration
// panel's own controls are dimmed by its caller), and the link refuses
// every exchange with "The board is busy with a calibration."
#pragma once

#include <string>

namespace cal {

// Waits `seconds` (through util::Delay, so the test scale applies); the
// countdown says what is waited for ("Current DC offset calibration").
void wait_for_chip(double seconds, const std::string& what = "Waiting for the chip");

} // namespace cal
