// Polling the driver's receive queue for the board's reply, bounded: the
// wait ends at the ready bit, a failing poll (the board is gone), the
// deadline (the expected time plus the link's read time-out and a
// margin), or a cancel. No user interface: the stream receiver polls on a
// worker thread.
#pragma once

#include <atomic>

#include "lumolink/lumolink.h"

constexpr unsigned kReadTimeoutMs = 987;
constexpr unsigned kWriteTimeoutMs = 876;
constexpr double kReplyMarginSeconds = 2.0;

// The longest wait for a reply that should come after `expected_seconds`.
double ReplyDeadlineSeconds(double expected_seconds);

// Polls `handle`'s queue; *ready tells whether a reply came, *overrun (if
// given) the overrun bit of the last poll. Returns the library status of
// the last poll (0 also at the deadline and on a cancel).
int PollForReply(LUMO_HANDLE handle, double expected_seconds, bool* ready, bool* overrun,
                 const std::atomic<bool>* cancel = nullptr);
