// The bus the link library reaches when its bus setting is "usb": lumodrv
// loaded on the kernel stand-in, over the real USB bus (libusb), where the
// board is matched by its USB id (EVK_USB_ID, or the simulated board's).
#pragma once

#include <string>

namespace usbhost {
class UsbHost;
}

namespace lumo {

// The real bus, started on first use; null for other buses or when libusb
// cannot start (RealBusProblem says why).
usbhost::UsbHost* RealBus();
// Why no board can be used on the real bus, for the person at the desk;
// empty when a board is plugged in or on other buses.
std::string RealBusProblem();

} // namespace lumo
