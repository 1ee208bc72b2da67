#include "maintenance/controller_link.h"

#include <chrono>
#include <thread>

#include "link/link.h"
#include "platform/ui/userint.h"
#include "platform/util/utility.h"

namespace maint {

namespace {

void report(const char* call, int32_t status) {
    if (status != 0) {
        ui::Printf("stat from %s is %x\n", call, static_cast<unsigned>(status));
    }
}

// On the hardware each poll is a bus round trip of about a millisecond;
// the pause keeps the poll limit a time limit of the same order here.
constexpr auto kPollPause = std::chrono::microseconds(100);

} // namespace

bool link_free() {
    if (link_busy) {
        ui::MessagePopup("Error Message.", LinkBusyMessage());
        return false;
    }
    return true;
}

void flush() {
    report("Lumo_FlushBuffers", Lumo_FlushBuffers(usbHandle));
}

int32_t send(uint8_t code, uint8_t b1, uint8_t b2) {
    wBuffer[0] = code;
    wBuffer[1] = b1;
    wBuffer[2] = b2;
    uint32_t written = 0;
    const int32_t status = Lumo_Write(usbHandle, wBuffer, 6, &written);
    report("Lumo_Write", status);
    return status;
}

void send_command(uint8_t code) {
    for (int i = 3; i < 6; ++i) {
        wBuffer[i] = 0;
    }
    send(code, 0, 0);
}

bool wait_for_reply() {
    for (int polls = 0; polls < kPollLimit; ++polls) {
        uint32_t queued = 0, status = 0;
        if (Lumo_CheckRXQueue(usbHandle, &queued, &status) != 0) {
            break; // the board is gone: no reply will come
        }
        if (status & 2) {
            return true;
        }
        std::this_thread::sleep_for(kPollPause);
    }
    ui::Printf("EPROM READ error\n");
    util::Delay(4.0);
    ui::SetStdioWindowVisibility(false);
    return false;
}

uint32_t read_reply(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        rBuffer[i] = 0;
    }
    uint32_t got = 0;
    report("Lumo_Read", Lumo_Read(usbHandle, rBuffer, count, &got));
    return got < count ? got : count;
}

} // namespace maint
