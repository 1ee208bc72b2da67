// Which bus the link library stands on, from LUMO_BUS: "sim" (the
// default) the simulated bench, "usb" a real board through libusb, "none"
// no board attached. Read at each call, so a test can change it before the
// bus is first used.
#pragma once

namespace lumo {

enum class Bus { Simulated, Usb, None };
Bus CurrentBus();
// "simulated", "usb" or "none".
const char* BusName(Bus bus);

} // namespace lumo
