// Real-time priority for an ordinary user, the way desktops grant it to
// audio servers: RealtimeKit (rtkit), a system service asked over D-Bus,
// raises a thread of the caller's to a real-time priority within its
// limits. Used where the program may not raise its own threads (not root,
// no real-time limit installed).
#pragma once

namespace priority {

// Asks RealtimeKit to run the calling thread at SCHED_RR `rank_priority`.
// The process's RLIMIT_RTTIME is set as the service demands (a real-time
// thread that runs 200 ms without blocking is stopped by the kernel). False
// at once when there is no system bus or no RealtimeKit on it (remembered
// for the rest of the process), or when it refuses; each call is bounded
// by a short D-Bus time-out.
bool AskRealtimeKit(int rank_priority);

} // namespace priority
