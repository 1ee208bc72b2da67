/*
 * Derives the computation-cycle rate and the frame period from cycle count, divider and clock,
 * bounds the wait for one frame, and formats durations and progress text. frame_period is built on
 * cycle_rate and frame_wait_bound takes that period, so a change to the rate formula moves both
 * the Epsilon scaling and the silence timeout.
 */
#include "bench/sweep_timing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {

namespace {
// Room for the link, the controller's turnaround and a loaded host.
constexpr double kFrameMarginSeconds = 5.0;
} // namespace

// Cycles per second = clock Hz / (k × 1024 × cycles). For example, 4 MHz with divider 1 and 8
// cycles gives 4e6 / 8192 ≈ 488.3.
double cycle_rate(int cycles, int divider, double clock_mhz) {
    const int k = std::max(divider, 1);
    // The negated comparison also refuses a NaN clock.
    if (cycles <= 0 || !(clock_mhz > 0)) {
        return 0.0;
    }
    return clock_mhz * 1e6 / (static_cast<double>(k) * 1024.0 * cycles);
}

double frame_period(int cycles, int divider, double clock_mhz) {
    const double rate = cycle_rate(cycles, divider, clock_mhz);
    // A zero rate yields period 0, not a division by zero.
    return rate > 0 ? 1.0 / rate : 0.0;
}

double frame_wait_bound(double period) {
    // A negative period counts as 0. A 2.048 ms period waits 5.002 s.
    return std::max(period, 0.0) + kFrameMarginSeconds;
}

std::string duration_text(double seconds) {
    // Rounded to whole seconds: 3725.4 becomes 3725, which is 1 h, 62 % 60 = 2 min and 5 s.
    const long total = std::lround(std::max(seconds, 0.0));
    const long h = total / 3600, m = total / 60 % 60, s = total % 60;
    char text[48];
    if (h > 0) {
        std::snprintf(text, sizeof text, "%ld h %02ld min %02ld s", h, m, s);
    } else if (m > 0) {
        std::snprintf(text, sizeof text, "%ld min %02ld s", m, s);
    } else {
        std::snprintf(text, sizeof text, "%ld s", s);
    }
    return text;
}

std::string step_text(int phase, int amplitude, int step, int steps) {
    char text[96];
    std::snprintf(text, sizeof text, "Phase %d deg, current amplitude %d /4096: step %d of %d",
                  phase, amplitude, step, steps);
    return text;
}

} // namespace bench
