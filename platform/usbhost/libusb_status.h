// libusb's results in the bus's terms, so that the driver and the link
// library see on a real board exactly what they see on the simulated one.
#pragma once

#include <string>

#include "platform/kernel/usb_device_interface.h"

namespace usbhost {

// The status of a synchronous call (a libusb_error code, 0 for success).
kernel::UsbStatus StatusOfError(int libusb_error);
// The status of a completed asynchronous transfer (libusb_transfer_status).
kernel::UsbStatus StatusOfTransfer(int transfer_status);

// What the person at the desk is told when the board at `node` cannot be
// opened or claimed (a libusb_error code from libusb_open,
// libusb_set_configuration or libusb_claim_interface).
std::string OpenProblem(int libusb_error, const std::string& node);

// The text the udev rule's installer is named by in messages.
extern const char* const kUdevRuleHint;

} // namespace usbhost
