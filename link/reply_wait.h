// Waiting for the board's reply: the receive queue is polled until its
// ready bit is set, for at most the expected time of the command plus the
// link's read time-out and a margin, so that a board that stops answering
// is reported instead of hanging the program.
#pragma once

#include <atomic>

#include "link/queue_poll.h"

// Polls until a reply is ready: 0, or the link's status after "Error
// Message." / "USB error." (a failed poll, or no reply in time).
int WaitForReply(double expected_seconds);

// Waits on a worker thread: 1 ready, 0 no reply in time (or `cancel` was
// set); never shows a box. *overrun gets the status word's overrun bit of
// the last poll.
int WaitForReplyQuietly(double expected_seconds, bool* overrun,
                        const std::atomic<bool>* cancel = nullptr);

// The user-interface side of a reply that never came.
void ReportReplyTimeout();

// After telling the board to stop sending (a stream ended early, a run of
// conversion frames stopped): what it sent before it took the stop is still
// on its way (a bus frame to reach it, a frame back). It is read and dropped
// until the link has been quiet for a few frames, so that the next exchange
// does not take it for its reply. Bounded: a board that goes on sending is
// left to the next exchange's flush.
void DiscardUntilQuiet();
