// The user-mode face of the stand-in: open a device by its DOS name, write
// to it, send it device-control requests, close it. Each call builds the
// request the I/O manager would, passes it to the top of the device's
// stack and waits for it to complete.
#pragma once

#include <string>

#include "platform/kernel/wdm.h"

namespace kernel::user {

struct File;

// "\\.\KORVEL" opens the device named "\DosDevices\KORVEL" (create).
// Returns null with *status set on failure.
File* CreateFile(const std::string& path, NTSTATUS* status);
// Buffered write; *written gets the bytes transferred. A write still
// pending after timeout_ms is cancelled (as CancelIoEx would) and returns
// STATUS_IO_TIMEOUT once the driver has completed it; 0 waits as long as
// the driver takes.
NTSTATUS WriteFile(File* file, const void* data, ULONG length, ULONG* written,
                   uint32_t timeout_ms = 0);
// Buffered or neither method, by the code. *returned gets the information.
NTSTATUS DeviceIoControl(File* file, ULONG code, const void* input, ULONG input_length,
                         void* output, ULONG output_length, ULONG* returned);
// Cleanup, then close.
NTSTATUS CloseHandle(File* file);

// For tests: while paused, device-control requests from user mode wait
// before they reach the driver, as if the program's thread were held up.
void PauseDeviceControls(bool paused);

} // namespace kernel::user
