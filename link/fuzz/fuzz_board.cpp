#include "link/fuzz/fuzz_board.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "capture/capture.h"
#include "driver/driver.h"
#include "link/link.h"
#include "link/reply_wait.h"
#include "lumolink/wait_hook.h"
#include "platform/kernel/bus.h"
#include "platform/kernel/pnp.h"
#include "platform/kernel/verifier.h"
#include "platform/ui/popup_script.h"
#include "platform/ui/userint.h"
#include "platform/util/utility.h"
#include "sim/usb/usb_device.h"

namespace fuzz {

namespace {

sim::UsbDevice* usb = nullptr;
std::mutex script_lock;
std::deque<Transfer> script;
bool burst = false;
std::size_t bytes_sent = 0;

// Everything the device has sent reaches the driver, and the driver's
// completions have run (they may ask the device for more).
void settle() {
    for (int i = 0; i < 1000; ++i) {
        // This loop runs the host's completions itself: no quiet time.
        usb->wait_idle(std::chrono::milliseconds(2000), std::chrono::milliseconds(0));
        kernel::FlushDpcs();
        if (usb->wait_idle(std::chrono::milliseconds(0), std::chrono::milliseconds(0))) {
            return;
        }
    }
    kernel::VerifierFailure("the simulated bus never settled");
}

void send(const Transfer& t) {
    switch (t.kind) {
    case Transfer::Data:
        bytes_sent += t.bytes.size();
        usb->send(t.bytes);
        break;
    case Transfer::Failed:
        usb->fail_next_in_transfer();
        usb->send({}); // no data: the fault is the transfer, not its bytes
        break;
    case Transfer::Stall:
        usb->stall(sim::UsbDevice::kInEndpoint);
        break;
    }
}

bool data_ready() {
    uint32_t queued = 0, bits = 0;
    return Lumo_CheckRXQueue(usbHandle, &queued, &bits) == LUMO_OK && (bits & 2) != 0;
}

// The wait hook: true once the host has something to look at.
bool more_may_come() {
    while (true) {
        settle();
        if (data_ready()) {
            return true;
        }
        std::lock_guard guard(script_lock);
        if (script.empty()) {
            return false;
        }
        do {
            send(script.front());
            script.pop_front();
        } while (burst && !script.empty());
    }
}

} // namespace

Transfer ReadTransfer(Input& in) {
    const uint8_t head = in.byte();
    if (head == 0xFF) {
        return {Transfer::Failed, {}};
    }
    if (head == 0xFE) {
        return {Transfer::Stall, {}};
    }
    return {Transfer::Data, in.bytes(head % 65)};
}

void SetUpBoard() {
    // Once per process: a test run repeated sets its suite up again.
    static bool set_up = false;
    if (set_up) {
        return;
    }
    set_up = true;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("LUMO_BUS", "none", 1); // no simulated bench: this board instead
    kernel::SetVerifierHandler([](const std::string& rule) {
        std::fprintf(stderr, "verifier: %s\n", rule.c_str());
        std::abort();
    });
    // Cancels complete one way only, so that an input always runs alike.
    kernel::SetCancelCompletion(kernel::CancelCompletion::Deferred);
    static char name[] = "fuzz_link";
    static char* argv[] = {name, nullptr};
    if (ui::InitUserInterface(1, argv) != ui::kUiOk) {
        std::abort();
    }
    ui::script::EnablePopupScript(true);
    util::SetDelayScale(0); // the overrun's pause
    kernel::SetDebugEcho(false);
    // The standard-output window's first line loads its fonts, once.
    ui::Printf(" \n");
    if (!NT_SUCCESS(kernel::Pnp().LoadDriver(DriverEntry))) {
        std::abort();
    }
    usb = new sim::UsbDevice(); // lives as long as the process
    usb->set_zero_latency(true);
    if (!NT_SUCCESS(kernel::Pnp().Plug(usb))) {
        std::abort();
    }
    uint32_t count = 0;
    if (Lumo_GetNumDevices(&count) != LUMO_OK || Lumo_Open(count - 1, &usbHandle) != LUMO_OK ||
        Lumo_SetTimeouts(kReadTimeoutMs, kWriteTimeoutMs) != LUMO_OK) {
        std::abort();
    }
    lumo::SetWaitHook(more_may_come);
}

void ResetBoard() {
    {
        std::lock_guard guard(script_lock);
        script.clear();
        burst = false;
        bytes_sent = 0;
    }
    usb->clear_faults();
    usb->clear_queue();
    // A receive side stopped by the last input is started again, and
    // whatever it held is dropped.
    settle();
    uint32_t queued = 0, bits = 0;
    Lumo_CheckRXQueue(usbHandle, &queued, &bits);
    settle();
    Lumo_FlushBuffers(usbHandle);
    settle();
    std::memset(rBuffer, 0, sizeof rBuffer);
    std::memset(wBuffer, 0, sizeof wBuffer);
    lastStatus = 0;
    ForgetMessages();
}

void Script(std::vector<Transfer> transfers, bool all_at_once) {
    std::lock_guard guard(script_lock);
    script.assign(transfers.begin(), transfers.end());
    burst = all_at_once;
}

void SendRest() {
    {
        std::lock_guard guard(script_lock);
        while (!script.empty()) {
            send(script.front());
            script.pop_front();
        }
    }
    settle();
}

void ForgetMessages() {
    ui::script::ClearShownPopups();
    ui::ClearStdioWindow();
    kernel::ClearDebugOutput();
}

std::size_t BytesSent() {
    std::lock_guard guard(script_lock);
    return bytes_sent;
}

} // namespace fuzz
