// Waiting for a simulated board without the clock. A fuzz target that
// steps the simulated board by hand installs a hook; every bounded wait
// for the board's data (the library's read, the program's reply wait)
// then asks it, whenever nothing has arrived yet, instead of sleeping. The
// hook lets the board send what it has to send and says whether anything
// more can come; when nothing can, the wait ends at once as its time-out
// would. Without a hook (the default) the waits run on the clock.
#pragma once

#include <functional>

namespace lumo {

// Set before the link is used, and cleared after; empty clears it.
void SetWaitHook(std::function<bool()> more_may_come);
bool WaitHookSet();
// The hook's answer: true when more may come (look again), false when the
// wait is to end now as timed out.
bool MoreMayCome();

} // namespace lumo
