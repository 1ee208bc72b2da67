#include "link/queue_poll.h"

#include <chrono>
#include <thread>

#include "lumolink/wait_hook.h"

double ReplyDeadlineSeconds(double expected_seconds) {
    return expected_seconds + kReadTimeoutMs / 1000.0 + kReplyMarginSeconds;
}

// For the first fraction of a millisecond the poll does not sleep, which
// catches the next block of a fast stream; after that it sleeps between
// polls, so that a receiver at real-time priority leaves the processor to
// the threads that bring it data.
int PollForReply(LUMO_HANDLE handle, double expected_seconds, bool* ready, bool* overrun,
                 const std::atomic<bool>* cancel) {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline =
        start + std::chrono::duration<double>(ReplyDeadlineSeconds(expected_seconds));
    const auto spin_until = start + std::chrono::microseconds(200);
    *ready = false;
    while (true) {
        uint32_t queued = 0, bits = 0;
        const int status = Lumo_CheckRXQueue(handle, &queued, &bits);
        if (status != 0) {
            return status;
        }
        if (overrun != nullptr) {
            *overrun = bits & 1;
        }
        if (bits & 2) {
            *ready = true;
            return 0;
        }
        if (cancel != nullptr && *cancel) {
            return 0;
        }
        if (lumo::WaitHookSet()) {
            if (!lumo::MoreMayCome()) {
                return 0; // nothing more can come: as at the deadline
            }
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return 0;
        }
        if (now < spin_until) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
}
