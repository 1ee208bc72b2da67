// The USB bus driver of the stand-in: the lower device of a USB function
// driver. It carries out URBs against a simulated USB device and completes
// them from the dispatch-level thread, as a host controller's interrupt
// would.
#pragma once

#include "platform/kernel/usb.h"
#include "sim/usb/usb_device.h"

namespace kernel {

// Creates the physical device object for a plugged-in device.
PDEVICE_OBJECT CreateUsbPdo(sim::UsbDevice* device);
// Deletes it once the function driver has detached.
void DeleteUsbPdo(PDEVICE_OBJECT pdo);

} // namespace kernel
