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

// How the bus completes a request that is cancelled: later from the
// dispatch-level thread, or at once inside the cancel routine (so inside
// the canceller's IoCancelIrp), as some host controller drivers do. Random
// picks one for each cancel, so that every run tries both; it is the default.
enum class CancelCompletion { Deferred, Synchronous, Random };
void SetCancelCompletion(CancelCompletion mode);

} // namespace kernel
