// The USB bus driver of the stand-in: the lower device of a USB function
// driver. It carries out URBs against the USB device below it (the
// simulated board's, or a real board's through libusb) and completes them
// from the dispatch-level thread, as a host controller's interrupt would.
#pragma once

#include "platform/kernel/usb.h"
#include "platform/kernel/usb_device_interface.h"

namespace kernel {

// Creates the physical device object for a plugged-in device.
PDEVICE_OBJECT CreateUsbPdo(UsbDeviceInterface* device);
// Deletes it once the function driver has detached.
void DeleteUsbPdo(PDEVICE_OBJECT pdo);

// How the bus completes a request that is cancelled: later from the
// dispatch-level thread, or at once inside the cancel routine (so inside
// the canceller's IoCancelIrp), as some host controller drivers do. Random
// picks one for each cancel, so that every run tries both; it is the default.
enum class CancelCompletion { Deferred, Synchronous, Random };
void SetCancelCompletion(CancelCompletion mode);

} // namespace kernel
