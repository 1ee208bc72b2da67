// The lines of the sweep log, built from a 39-byte result frame (13 words,
// three bytes each, least significant first). Pure functions.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

constexpr int kFrameBytes = 39;

std::string voltage_line(int voltage_setting);
std::string phase_header(const std::string& date, const std::string& time, int degrees);
// One data line: the current setting and the frame's words decoded; the
// last column scales word 12 by the computation-cycle rate `rate` x 4000.
std::string result_line(int current_setting, const uint8_t* frame, double rate);

} // namespace bench
