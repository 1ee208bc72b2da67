// The support library a function driver hands Plug and Play and power
// management to: per-device area, remove lock, interface registration.
#pragma once

#include "platform/kernel/kernel_api.h"

// A remove lock: requests in flight hold it; removal waits until none does.
// Plain data, so that it can live in a device extension.
struct GENERIC_REMOVE_LOCK {
    volatile LONG count;
    volatile LONG removing;
    volatile LONG guard; // protects tags
    PVOID tags[64];      // who holds it, for the balance check
};

using PSTART_DEVICE = NTSTATUS (*)(PDEVICE_OBJECT fdo, PVOID raw, PVOID translated);
using PSTOP_DEVICE = void (*)(PDEVICE_OBJECT fdo, BOOLEAN turn_off);
using PREMOVE_DEVICE = void (*)(PDEVICE_OBJECT fdo);
using PPOWER_CALLBACK = void (*)(PDEVICE_OBJECT fdo, PIRP irp, DEVICE_POWER_STATE state,
                                 PVOID context);

struct GENERIC_INIT_RECORD {
    ULONG Size;
    PDEVICE_OBJECT DeviceObject;
    PDEVICE_OBJECT Pdo;
    PDEVICE_OBJECT Ldo;
    GENERIC_REMOVE_LOCK* RemoveLock;
    PVOID Reserved[2];
    PSTART_DEVICE StartDevice;
    PSTOP_DEVICE StopDevice;
    PREMOVE_DEVICE RemoveDevice;
    UNICODE_STRING DebugName;
    ULONG Flags;
    PVOID Reserved2[3];
    PPOWER_CALLBACK OnPowerDown;
    PPOWER_CALLBACK OnPowerUp;
};

// Flags: the device is removable and its driver handles idle power itself.
constexpr ULONG GENERIC_USAGE_REMOVABLE = 0x20;

// C linkage: the library is built apart from the driver (in the kernel, an
// export driver the driver imports from).
extern "C" {

ULONG GetSizeofGenericExtension();
NTSTATUS InitializeGenericExtension(PVOID area, GENERIC_INIT_RECORD* record);
NTSTATUS GenericRegisterInterface(PVOID area, const GUID* guid);
NTSTATUS GenericDispatchPnp(PVOID area, PIRP irp);
NTSTATUS GenericDispatchPower(PVOID area, PIRP irp);
// Negative (STATUS_DELETE_PENDING) when the device is going away.
NTSTATUS GenericAcquireRemoveLock(GENERIC_REMOVE_LOCK* lock, PVOID tag);
void GenericReleaseRemoveLock(GENERIC_REMOVE_LOCK* lock, PVOID tag);
// Ends a power step started by OnPowerDown or OnPowerUp.
void GenericSaveRestoreComplete(PVOID context);

// Holders of the remove lock now (tests check the balance).
LONG GenericRemoveLockCount(GENERIC_REMOVE_LOCK* lock);

} // extern "C"
