/*
 * Generic Plug and Play and power handling that a function driver delegates to. The driver sizes
 * an opaque area with GetSizeofGenericExtension and fills it with InitializeGenericExtension,
 * whose record names its callbacks, its remove lock and the lower device (Ldo). The PnP and power
 * dispatchers forward each request to Ldo and call StartDevice, StopDevice, RemoveDevice,
 * OnPowerDown and OnPowerUp around it. The remove lock counts requests in flight; removal sets
 * `removing`, then waits for the count to reach zero before the device goes. A device power change
 * is carried as a pool-allocated PowerStep until GenericSaveRestoreComplete finishes it.
 */
#include "platform/lumolib/lumolib.h"

#include <chrono>
#include <string>
#include <thread>

#include "platform/kernel/verifier.h"

namespace {

// Tags the PowerStep allocations, so a step never completed shows up as an outstanding 'Gnrc'
// allocation.
constexpr ULONG kGenericTag = kernel::PoolTag("Gnrc");

// Lives in the caller's area. interface_link's buffer is filled by IoRegisterDeviceInterface and
// freed at removal.
struct GenericArea {
    GENERIC_INIT_RECORD record;
    UNICODE_STRING interface_link;
    bool interface_registered;
    bool started;
    bool surprise_removed;
};

GenericArea* area_of(PVOID area) {
    return static_cast<GenericArea*>(area);
}

// Carries one device power request from GenericDispatchPower, through the driver's callback, to
// GenericSaveRestoreComplete, which frees it. `up` is true only for PowerDeviceD0.
struct PowerStep {
    GenericArea* area;
    PIRP irp;
    bool up;
};

void lock_tags(GENERIC_REMOVE_LOCK* lock) {
    // Exchange with acquire order: the winner sees the tag writes of the previous holder, and
    // losers yield instead of spinning hard.
    while (__atomic_exchange_n(&lock->guard, 1, __ATOMIC_ACQUIRE) != 0) {
        std::this_thread::yield();
    }
}

void unlock_tags(GENERIC_REMOVE_LOCK* lock) {
    __atomic_store_n(&lock->guard, 0, __ATOMIC_RELEASE);
}

NTSTATUS signal_event(PDEVICE_OBJECT, PIRP, PVOID context) {
    KeSetEvent(static_cast<KEVENT*>(context), 0, FALSE);
    // Keeps the request from completing further up, so the waiting code owns it again and must
    // call IoCompleteRequest itself.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Passes the request to the lower device and waits until it is done.
NTSTATUS forward_and_wait(GenericArea* area, PIRP irp) {
    // The event is on this stack frame, so the wait below must finish before the function returns
    // whenever the request pends.
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, signal_event, &done, TRUE, TRUE, TRUE);
    // A request not pending has already completed and run signal_event, so there is nothing to
    // wait for.
    if (IoCallDriver(area->record.Ldo, irp) == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    }
    return irp->IoStatus.Status;
}

NTSTATUS forward(GenericArea* area, PIRP irp) {
    // No completion routine can be set here: the status and the request pass to the lower driver
    // and are not seen again.
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(area->record.Ldo, irp);
}

void set_interface(GenericArea* area, bool enabled) {
    // Does nothing when registration failed or never happened.
    if (area->interface_registered) {
        IoSetDeviceInterfaceState(&area->interface_link, enabled ? TRUE : FALSE);
    }
}

// Waits, bounded, for every holder of the remove lock to let go.
void wait_for_holders(GENERIC_REMOVE_LOCK* lock) {
    // Polls every millisecond for up to 10 s. On timeout it reports the broken rule and returns,
    // so removal still goes on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (__atomic_load_n(&lock->count, __ATOMIC_SEQ_CST) > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kernel::VerifierFailure(
                "removal waited 10 s for a remove lock that was never released");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

ULONG GetSizeofGenericExtension() {
    // The caller reserves this many bytes, for example in its device extension, and passes them as
    // `area` to every call.
    return sizeof(GenericArea);
}

NTSTATUS InitializeGenericExtension(PVOID area, GENERIC_INIT_RECORD* record) {
    // A record whose Size differs (another layout) or that lacks StartDevice or RemoveLock is
    // refused before anything is written.
    if (record->Size != sizeof(GENERIC_INIT_RECORD) || record->StartDevice == nullptr ||
        record->RemoveLock == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    GenericArea* a = area_of(area);
    RtlZeroMemory(a, sizeof *a);
    a->record = *record;
    // The lock starts with count 0, not removing, and all 64 tag slots free.
    RtlZeroMemory(record->RemoveLock, sizeof *record->RemoveLock);
    return STATUS_SUCCESS;
}

NTSTATUS GenericRegisterInterface(PVOID area, const GUID* guid) {
    GenericArea* a = area_of(area);
    const NTSTATUS status =
        IoRegisterDeviceInterface(a->record.Pdo, guid, nullptr, &a->interface_link);
    // Records success, so that set_interface and removal touch the link only when it exists.
    a->interface_registered = NT_SUCCESS(status);
    return status;
}

NTSTATUS GenericAcquireRemoveLock(GENERIC_REMOVE_LOCK* lock, PVOID tag) {
    // Counted first, then checked: removal sets `removing` and then waits
    // for the count, so a holder that got past the check is always waited
    // for. Checking first would let removal see no holder between the check
    // and the count, and go on while this request uses the device.
    __atomic_add_fetch(&lock->count, 1, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&lock->removing, __ATOMIC_SEQ_CST)) {
        __atomic_sub_fetch(&lock->count, 1, __ATOMIC_SEQ_CST);
        return STATUS_DELETE_PENDING;
    }
    // The tag goes in the first free slot of 64. When all are taken, the count just added is
    // undone and the acquire fails.
    lock_tags(lock);
    bool stored = false;
    for (auto& slot : lock->tags) {
        if (slot == nullptr) {
            slot = tag;
            stored = true;
            break;
        }
    }
    unlock_tags(lock);
    if (!stored) {
        __atomic_sub_fetch(&lock->count, 1, __ATOMIC_SEQ_CST);
        kernel::VerifierFailure("more than 64 holders of one remove lock");
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    return STATUS_SUCCESS;
}

void GenericReleaseRemoveLock(GENERIC_REMOVE_LOCK* lock, PVOID tag) {
    // Linear search for the tag. A tag acquired twice holds two slots, and each release frees one.
    // An unknown tag leaves the count unchanged.
    lock_tags(lock);
    bool found = false;
    for (auto& slot : lock->tags) {
        if (slot == tag) {
            slot = nullptr;
            found = true;
            break;
        }
    }
    unlock_tags(lock);
    // Last: once the count drops, removal may free the device extension
    // that holds this lock.
    if (found) {
        __atomic_sub_fetch(&lock->count, 1, __ATOMIC_SEQ_CST);
    } else {
        kernel::VerifierFailure("a remove lock released with a tag that does not hold it");
    }
}

LONG GenericRemoveLockCount(GENERIC_REMOVE_LOCK* lock) {
    return __atomic_load_n(&lock->count, __ATOMIC_SEQ_CST);
}

NTSTATUS GenericDispatchPnp(PVOID area, PIRP irp) {
    GenericArea* a = area_of(area);
    const GENERIC_INIT_RECORD& r = a->record;
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->MinorFunction) {
    // The bus starts first, then the driver's StartDevice, with null resource lists. The
    // completion routine kept the request, so it is completed here with the final status.
    case IRP_MN_START_DEVICE: {
        NTSTATUS status = forward_and_wait(a, irp);
        if (NT_SUCCESS(status)) {
            status = r.StartDevice(r.DeviceObject, nullptr, nullptr);
        }
        a->started = NT_SUCCESS(status);
        if (a->started) {
            set_interface(a, true);
        }
        irp->IoStatus.Status = status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }
    // The interface is disabled before StopDevice runs. Success is set first because the request
    // goes down without a completion routine.
    case IRP_MN_STOP_DEVICE:
        if (a->started) {
            set_interface(a, false);
            r.StopDevice(r.DeviceObject, TRUE);
            a->started = false;
        }
        irp->IoStatus.Status = STATUS_SUCCESS;
        return forward(a, irp);
    case IRP_MN_SURPRISE_REMOVAL:
        // New acquires fail from here on. Holders are not waited for until IRP_MN_REMOVE_DEVICE.
        __atomic_store_n(&r.RemoveLock->removing, 1, __ATOMIC_SEQ_CST);
        a->surprise_removed = true;
        set_interface(a, false);
        if (a->started) {
            r.StopDevice(r.DeviceObject, FALSE); // the device is gone: nothing to unconfigure
            a->started = false;
        }
        irp->IoStatus.Status = STATUS_SUCCESS;
        return forward(a, irp);
    case IRP_MN_REMOVE_DEVICE: {
        // After a surprise removal, started is already false, so StopDevice is not called a second
        // time.
        __atomic_store_n(&r.RemoveLock->removing, 1, __ATOMIC_SEQ_CST);
        set_interface(a, false);
        if (a->started) {
            r.StopDevice(r.DeviceObject, TRUE);
            a->started = false;
        }
        // Every holder has let go before the link is freed and the bus sees the removal.
        wait_for_holders(r.RemoveLock);
        if (a->interface_registered) {
            ExFreePool(a->interface_link.Buffer);
            a->interface_registered = false;
        }
        // The bus first; the request completes only once the driver has let
        // go of the device, so that nothing deletes the bus's device under it.
        const NTSTATUS status = forward_and_wait(a, irp);
        // Copied out because `r` refers into the area that remove frees. After the call, only irp
        // and status are used.
        const PREMOVE_DEVICE remove = r.RemoveDevice;
        remove(r.DeviceObject); // detaches and deletes the device: `a` is gone
        irp->IoStatus.Status = status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }
    default:
        return forward(a, irp);
    }
}

NTSTATUS GenericDispatchPower(PVOID area, PIRP irp) {
    GenericArea* a = area_of(area);
    const GENERIC_INIT_RECORD& r = a->record;
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    // Only device set-power requests are handled here. System power and other minor codes pass
    // straight down.
    if (stack->MinorFunction != IRP_MN_SET_POWER ||
        stack->Parameters.Power.Type != DevicePowerState) {
        return forward(a, irp);
    }
    const DEVICE_POWER_STATE state = stack->Parameters.Power.State;
    auto* step = static_cast<PowerStep*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(PowerStep), kGenericTag));
    if (step == nullptr) {
        irp->IoStatus.Status = STATUS_INSUFFICIENT_RESOURCES;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    *step = PowerStep{a, irp, state == PowerDeviceD0};
    // Up: on failure, IoStatus already holds the lower driver's status, so the request is
    // completed as it stands.
    if (step->up) {
        // The bus powers the device up first; then the driver restarts it.
        const NTSTATUS status = forward_and_wait(a, irp);
        if (!NT_SUCCESS(status)) {
            ExFreePool(step);
            IoCompleteRequest(irp, IO_NO_INCREMENT);
            return status;
        }
        // Marked pending because OnPowerUp may finish the step later, on another thread, through
        // GenericSaveRestoreComplete.
        IoMarkIrpPending(irp);
        if (r.OnPowerUp != nullptr) {
            r.OnPowerUp(r.DeviceObject, irp, state, step);
        } else {
            GenericSaveRestoreComplete(step);
        }
        return STATUS_PENDING;
    }
    // Down: the driver saves its state, then the request goes to the bus.
    IoMarkIrpPending(irp);
    if (r.OnPowerDown != nullptr) {
        r.OnPowerDown(r.DeviceObject, irp, state, step);
    } else {
        GenericSaveRestoreComplete(step);
    }
    return STATUS_PENDING;
}

void GenericSaveRestoreComplete(PVOID context) {
    auto* step = static_cast<PowerStep*>(context);
    // Fields are read before the step is freed.
    PIRP irp = step->irp;
    GenericArea* a = step->area;
    const bool up = step->up;
    ExFreePool(step);
    if (up) {
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    } else {
        IoCopyCurrentIrpStackLocationToNext(irp);
        // The lower driver's status is not needed: the request was already marked pending, and the
        // dispatcher returned STATUS_PENDING.
        IoCallDriver(a->record.Ldo, irp);
    }
}
