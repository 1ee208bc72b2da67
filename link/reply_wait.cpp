/*
 * Wraps the queue poll for the program's exchanges. WaitForReply shows a popup when no reply
 * comes. WaitForReplyQuietly only returns a flag, for worker threads. DiscardUntilQuiet drops what
 * the board sent before a stop.
 */
#include "link/reply_wait.h"

#include <chrono>
#include <thread>

#include "link/link.h"
#include "lumolink/wait_hook.h"
#include "platform/ui/userint.h"

int WaitForReply(double expected_seconds) {
    bool ready = false;
    const int status = PollForReply(usbHandle, expected_seconds, &ready, nullptr);
    if (ready) {
        return 0;
    }
    ReportReplyTimeout();
    // The poll returns 0 at the deadline, so LUMO_TIMEOUT is returned instead and every failure
    // stays nonzero.
    return status != 0 ? status : LUMO_TIMEOUT;
}

int WaitForReplyQuietly(double expected_seconds, bool* overrun, const std::atomic<bool>* cancel) {
    bool ready = false;
    // The poll's status is dropped here: a failing poll and a timeout both return 0.
    PollForReply(usbHandle, expected_seconds, &ready, overrun, cancel);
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
    // The loop ends after 20 ms without a ready bit, or after 200 ms in all even if data keeps
    // coming. Each flush restarts the quiet window.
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
