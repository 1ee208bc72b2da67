// What the fake function drivers of the Plug and Play tests share: a
// named device attached over the bus's device, and completion in place.
#pragma once

#include "platform/kernel/wdm.h"

namespace fake_driver {

inline void Complete(PIRP irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

inline NTSTATUS Succeed(PDEVICE_OBJECT, PIRP irp) {
    Complete(irp, STATUS_SUCCESS);
    return STATUS_SUCCESS;
}

// Creates the device named `name` and attaches it over `pdo`; *lower gets
// the device below it.
inline NTSTATUS AddNamedDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo, WCHAR* name,
                               PDEVICE_OBJECT* fdo, PDEVICE_OBJECT* lower) {
    UNICODE_STRING text;
    RtlInitUnicodeString(&text, name);
    const NTSTATUS status = IoCreateDevice(driver, 0, &text, FILE_DEVICE_UNKNOWN, 0, FALSE, fdo);
    if (NT_SUCCESS(status)) {
        *lower = IoAttachDeviceToDeviceStack(*fdo, pdo);
    }
    return status;
}

// Removal as a function driver does it: detach, then delete; *fdo is
// left empty.
inline void DetachAndDelete(PDEVICE_OBJECT* fdo, PDEVICE_OBJECT lower) {
    IoDetachDevice(lower);
    IoDeleteDevice(*fdo);
    *fdo = nullptr;
}

} // namespace fake_driver
