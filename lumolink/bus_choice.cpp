/*
 * Turns the LUMO_BUS environment variable into a Bus, reading it afresh on each call, and gives
 * each Bus a printable name.
 */
#include "lumolink/bus_choice.h"

#include <cstdlib>
#include <cstring>

namespace lumo {

Bus CurrentBus() {
    const char* bus = std::getenv("LUMO_BUS");
    if (bus != nullptr && std::strcmp(bus, "none") == 0) {
        return Bus::None;
    }
    if (bus != nullptr && std::strcmp(bus, "usb") == 0) {
        return Bus::Usb;
    }
    // An unset variable, "sim" or any other value (including "USB", since strcmp is
    // case-sensitive) gives the simulated bus.
    return Bus::Simulated;
}

const char* BusName(Bus bus) {
    switch (bus) {
    case Bus::Simulated:
        return "simulated";
    case Bus::Usb:
        return "usb";
    case Bus::None:
        break;
    }
    // Bus::None, and any value outside the enum, ends here.
    return "none";
}

} // namespace lumo
