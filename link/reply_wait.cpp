#include "link/reply_wait.h"

#include <chrono>
#include <thread>

#include "link/link.h"
#include "lumolink/wait_hook.h"
#include "platform/ui/userint.h"

double ReplyDeadlineSeconds(double expected_seconds) {
    return expected_seconds + kReadTimeoutMs / 1000.0 + kReplyMarginSeconds;
}

namespace {

// Polls the queue until the ready bit, a failing poll (the board is gone)
// or the deadline; returns the library status of the last poll. For the
// first fraction of a millisecond it does not sleep, which catches the
// next block of a fast stream; after that it sleeps between polls, so that
// a receiver at real-time priority leaves the processor to the threads
// that bring it data.
int poll(double expected_seconds, bool* ready, bool* overrun,
         const std::atomic<bool>* cancel = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline =
        start + std::chrono::duration<double>(ReplyDeadlineSeconds(expected_seconds));
    const auto spin_until = start + std::chrono::microseconds(200);
    *ready = false;
    while (true) {
        uint32_t queued = 0, bits = 0;
        const int status = Lumo_CheckRXQueue(usbHandle, &queued, &bits);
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

} // namespace

int WaitForReply(double expected_seconds) {
    bool ready = false;
    const int status = poll(expected_seconds, &ready, nullptr);
    if (ready) {
        return 0;
    }
    ReportReplyTimeout();
    return status != 0 ? status : LUMO_TIMEOUT;
}

int WaitForReplyQuietly(double expected_seconds, bool* overrun, const std::atomic<bool>* cancel) {
    bool ready = false;
    poll(expected_seconds, &ready, overrun, cancel);
    return ready ? 1 : 0;
}

void ReportReplyTimeout() {
    ui::Printf("no reply from the board within the link's time-out\n");
    ui::MessagePopup("Error Message.", "USB error.");
}

void DiscardUntilQuiet() {
    using clock = std::chrono::steady_clock;
    // Several bus frames, with room for a loaded machine's late threads.
    constexpr auto kQuiet = std::chrono::milliseconds(20);
    const auto give_up = clock::now() + std::chrono::milliseconds(200);
    auto last_data = clock::now();
    while (clock::now() - last_data < kQuiet && clock::now() < give_up) {
        uint32_t queued = 0, bits = 0;
        if (Lumo_CheckRXQueue(usbHandle, &queued, &bits) != LUMO_OK) {
            return;
        }
        if (bits & 2) {
            Lumo_FlushBuffers(usbHandle);
            last_data = clock::now();
            continue;
        }
        if (lumo::WaitHookSet()) {
            if (!lumo::MoreMayCome()) {
                return; // a board stepped by hand has nothing more to send
            }
            continue;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}
