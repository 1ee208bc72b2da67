// Utility functions: delays, date and time strings, the project directory.
#pragma once

#include <cstddef>
#include <string>

namespace util {

// Blocks the calling thread for `seconds`; the user interface does not
// react meanwhile.
void Delay(double seconds);

// Scales every Delay (1 real time, 0 no waiting), so that tests of
// commands with long fixed waits run quickly. The observer, when set, sees
// each requested delay, unscaled, before it is waited: tests look at the
// panel in the middle of a wait through it.
void SetDelayScale(double scale);
void SetDelayObserver(void (*observer)(double seconds));

// "MM-DD-YYYY" and "HH:MM:SS" of the local time now.
std::string DateStr();
std::string TimeStr();

// The directory of the program's own data files (the executable's
// directory). Returns 0, or -1 when it cannot be found or does not fit.
int GetProjectDir(char* dir, std::size_t size);

// Test hook: pretend the project directory cannot be found.
void SetProjectDirFails(bool fails);

// The user-interface layer's way of handling pending events, used by
// waits that must keep the program responsive.
void SetEventPump(void (*pump)());
void PumpEvents();

} // namespace util
