// How long a sweep waits for its result frames, and what it shows while it
// runs. Pure functions.
#pragma once

#include <string>

namespace bench {

// Seconds between two result frames: the chip sends one per computation
// cycle of `cycles` output words, each K x 1024 clock periods long (a
// divider of 0 runs as 1). 0 when the cycle count or the clock is not
// positive.
double frame_period(int cycles, int divider, double clock_mhz);

// How long to wait for one frame before the board counts as silent: a
// frame may come up to a whole period late (the wait can start just after
// one), plus a margin for the link; never less than the margin.
double frame_wait_bound(double period);

// The rate the Epsilon column scales by: computation cycles per second.
double cycle_rate(int cycles, int divider, double clock_mhz);

// "1 h 02 min 05 s", "3 min 20 s", "45 s".
std::string duration_text(double seconds);

// "Phase 45 deg, current amplitude 2000 /4096: step 4 of 9".
std::string step_text(int phase, int amplitude, int step, int steps);

} // namespace bench
