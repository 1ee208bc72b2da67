/*
 * Single-register exchanges over Fun_USB: a write sends the word as three bytes with 0x40 + 2 x
 * address, a read sends 2 x address and masks the reply, and write_read_back chains the two.
 */
#include "registers/register_io.h"

#include "capture/capture.h"
#include "link/link.h"
#include "platform/ui/userint.h"
#include "registers/decode.h"
#include "registers/register_map.h"

namespace regs {

bool link_free() {
    if (link_busy) {
        ui::MessagePopup("Error Message.", LinkBusyMessage());
        return false;
    }
    return true;
}

int write_register(int address, int value) {
    lastStatus = Fun_USB(reg::write_command(address), value & 0xFF, (value & 0xFF00) >> 8,
                         (value & 0xFF0000) >> 16, number_of_bits, nullptr);
    return lastStatus;
}

int read_register(int address, int* value) {
    int word = *value;
    lastStatus = Fun_USB(reg::read_command(address), 0, 0, 0, number_of_bits, &word);
    if (lastStatus == 0) {
        *value = word & kWordMask;
    }
    return lastStatus;
}

int write_read_back(int address, int value, int before) {
    // The write's status goes unchecked: the read still runs, and lastStatus ends holding the
    // read's status.
    write_register(address, value);
    int shown = before;
    read_register(address, &shown);
    return shown;
}

} // namespace regs
