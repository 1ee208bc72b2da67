// I/O request packets: allocation, stack locations, passing down and
// completing, cancelling.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/verifier.h"

namespace kernel {

namespace {

// Completed is set when the completion walk reaches the top and reset to Owned by IoReuseIrp; it
// catches a second completion or an IoCallDriver after completion.
enum class IrpState { Owned, Completed };

// What one stack location saw: the status each dispatch routine returned
// for it, and how the request completed through it. The two may come in
// either order (a request can complete before its dispatch routine
// returns), so the pending rules are checked when both are known.
struct LocationRecord {
    // Dispatch routines that returned for this location before it completed
    // (more than one when a driver skipped its own location).
    static constexpr int kMaxReturns = 4;
    NTSTATUS returned[kMaxReturns] = {};
    int returns = 0;
    // Once set, later returns for this location are checked as they arrive instead of being
    // stored.
    bool completed = false;
    bool marked_pending = false;
    NTSTATUS completion_status = STATUS_SUCCESS;
};

// The IRP sits inside its record and irp->kernel points back, so the record and its stack array
// are found from the IRP alone.
struct IrpRecord {
    IRP irp;
    // StackCount entries; stack[StackCount - 1] is the first location a driver receives.
    IO_STACK_LOCATION* stack;
    std::atomic<IrpState> state{IrpState::Owned};
    bool threaded = false; // built by IoBuildDeviceIoControlRequest: freed on completion
    // Guards CancelRoutine, Cancel, the location records and generation.
    std::mutex cancel_lock;
    std::vector<LocationRecord> locations; // index = CurrentLocation (1..StackCount)
    uint64_t generation = 0;               // counts IoReuseIrp
    // The allocation and every IoCallDriver in progress hold a reference:
    // a request freed on completion stays readable until its callers return.
    std::atomic<int> references{1};
};

IrpRecord* record_of(PIRP irp) {
    return static_cast<IrpRecord*>(irp->kernel);
}

void drop_reference(IrpRecord* record) {
    // fetch_sub returns the old count, so 1 means this was the last reference; the IRP itself goes
    // with its record.
    if (record->references.fetch_sub(1) == 1) {
        delete[] record->stack;
        delete record;
    }
}

std::mutex hook_lock;
// Called by IoReuseIrp with the IRP before it is reset.
std::function<void(PIRP)> reuse_hook;

std::string hex(NTSTATUS status) {
    char text[16];
    // "0x" plus eight hex digits and the terminator fit the 16-byte buffer.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

// The rules a dispatch routine's return value must keep with the request's
// completion. Called with cancel_lock held once both are known.
void check_pending_rules(const LocationRecord& location, NTSTATUS returned) {
    if (returned == STATUS_PENDING && !location.marked_pending) {
        VerifierFailure("a dispatch routine returned STATUS_PENDING without marking the request "
                        "pending");
    } else if (returned != STATUS_PENDING && location.marked_pending) {
        VerifierFailure("a dispatch routine marked the request pending but returned " +
                        hex(returned) + ", not STATUS_PENDING");
    } else if (returned != STATUS_PENDING && returned != location.completion_status) {
        VerifierFailure("a dispatch routine returned " + hex(returned) +
                        " for a request it completed with " + hex(location.completion_status));
    }
}

// Allocates once per request; reuse only clears (no allocation on the
// receive path).
void reset_locations(IrpRecord* record) {
    // Two more than StackCount so indexes 0 through StackCount + 1 exist; real locations use 1
    // through StackCount.
    const size_t count = static_cast<size_t>(record->irp.StackCount) + 2;
    if (record->locations.size() != count) {
        record->locations.resize(count);
    }
    // Every record is reset in place, keeping the vector's storage.
    std::fill(record->locations.begin(), record->locations.end(), LocationRecord{});
}

} // namespace

DRIVER_CANCEL* IoSetCancelRoutine(PIRP irp, DRIVER_CANCEL* routine) {
    // Swapped under cancel_lock, the lock IoCancelIrp takes the routine under, so the owner and
    // the canceller never both get the same non-null routine back.
    std::lock_guard guard(record_of(irp)->cancel_lock);
    DRIVER_CANCEL* previous = irp->CancelRoutine;
    irp->CancelRoutine = routine;
    return previous;
}

bool IrpCancelRequested(PIRP irp) {
    std::lock_guard guard(record_of(irp)->cancel_lock);
    return irp->Cancel != FALSE;
}

void SetIrpReuseHook(std::function<void(PIRP)> hook) {
    std::lock_guard guard(hook_lock);
    // IoReuseIrp copies the hook out before calling it, so a hook may replace itself without
    // deadlock.
    reuse_hook = std::move(hook);
}

} // namespace kernel

using namespace kernel;

PIRP IoAllocateIrp(CCHAR stack_size, BOOLEAN) {
    if (stack_size < 1) {
        VerifierFailure("IoAllocateIrp with no stack locations");
        return nullptr;
    }
    auto* record = new IrpRecord;
    record->stack = new IO_STACK_LOCATION[stack_size]{};
    PIRP irp = &record->irp;
    *irp = IRP{};
    irp->kernel = record;
    irp->StackCount = stack_size;
    // CurrentLocation starts one past the last entry, and each IoCallDriver steps down first: with
    // stack_size 2 it is 3 before the first call, 2 (stack[1]) in the first driver, 1 (stack[0])
    // in the driver that one calls.
    irp->CurrentLocation = static_cast<CCHAR>(stack_size + 1);
    irp->CurrentStackLocation = record->stack + stack_size;
    irp->IoStatus.Status = STATUS_SUCCESS;
    reset_locations(record);
    return irp;
}

void IoFreeIrp(PIRP irp) {
    IrpRecord* record = record_of(irp);
    // Reported only when the request is neither back at the top of its stack nor completed.
    if (irp->CurrentLocation != irp->StackCount + 1 &&
        record->state.load() != IrpState::Completed) {
        VerifierFailure("IoFreeIrp of a request a driver still holds");
    }
    // Only the allocation's reference is dropped; an IoCallDriver still returning keeps the memory
    // alive until it finishes.
    drop_reference(record);
}

void IoReuseIrp(PIRP irp, NTSTATUS status) {
    std::function<void(PIRP)> hook;
    {
        std::lock_guard guard(hook_lock);
        hook = reuse_hook;
    }
    if (hook) {
        // The hook sees the request before the reset and runs outside cancel_lock.
        hook(irp);
    }
    IrpRecord* record = record_of(irp);
    std::lock_guard guard(record->cancel_lock);
    if (irp->CancelRoutine != nullptr) {
        VerifierFailure("IoReuseIrp of a request that still has a cancel routine");
    }
    const CCHAR count = irp->StackCount;
    *irp = IRP{};
    irp->kernel = record;
    irp->StackCount = count;
    irp->CurrentLocation = static_cast<CCHAR>(count + 1);
    irp->CurrentStackLocation = record->stack + count;
    irp->IoStatus.Status = status;
    for (int i = 0; i < count; ++i) {
        record->stack[i] = IO_STACK_LOCATION{};
    }
    reset_locations(record);
    // A new generation makes IoCallDriver calls still returning from the old use skip their
    // checks.
    ++record->generation;
    record->state = IrpState::Owned;
}

PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) {
    return irp->CurrentStackLocation;
}

PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp) {
    // Location 1 uses stack[0]; no location lies below it.
    if (irp->CurrentLocation <= 1) {
        VerifierFailure("IoGetNextIrpStackLocation past the last stack location");
    }
    return irp->CurrentStackLocation - 1;
}

void IoSkipCurrentIrpStackLocation(PIRP irp) {
    // Moving up one makes the next IoCallDriver give the lower driver this same location, which is
    // how one location can gather several returns.
    ++irp->CurrentLocation;
    ++irp->CurrentStackLocation;
}

void IoCopyCurrentIrpStackLocationToNext(PIRP irp) {
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    *next = *irp->CurrentStackLocation;
    // The copy leaves out the completion routine and control bits, so this driver's routine and
    // pending mark do not reach the location below.
    next->CompletionRoutine = nullptr;
    next->Context = nullptr;
    next->Control = 0;
}

void IoMarkIrpPending(PIRP irp) {
    // Under the request's lock: the completion path may mark a location
    // while the dispatch routine of that location is returning.
    std::lock_guard guard(record_of(irp)->cancel_lock);
    irp->CurrentStackLocation->Control |= SL_PENDING_RETURNED;
}

void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context,
                            BOOLEAN on_success, BOOLEAN on_error, BOOLEAN on_cancel) {
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    // Stored in the next location; IoCompleteRequest runs it when that location completes, passing
    // the device at the location above, which is the driver that set it.
    next->CompletionRoutine = routine;
    next->Context = context;
    next->Control = 0;
    if (on_success) {
        next->Control |= SL_INVOKE_ON_SUCCESS;
    }
    if (on_error) {
        next->Control |= SL_INVOKE_ON_ERROR;
    }
    if (on_cancel) {
        next->Control |= SL_INVOKE_ON_CANCEL;
    }
}

NTSTATUS IoCallDriver(PDEVICE_OBJECT device, PIRP irp) {
    IrpRecord* record = record_of(irp);
    if (record->state.load() == IrpState::Completed) {
        VerifierFailure("IoCallDriver with a request that was already completed");
    }
    if (CancelSpinLockHeld()) {
        VerifierFailure("IoCallDriver while holding the cancel spin lock");
    }
    // Steps down before dispatch, so the called driver finds its parameters in the location its
    // caller filled as next.
    --irp->CurrentLocation;
    --irp->CurrentStackLocation;
    if (irp->CurrentLocation <= 0) {
        VerifierFailure("IoCallDriver: the request has no stack location left");
        return STATUS_INVALID_PARAMETER;
    }
    const auto location = static_cast<size_t>(irp->CurrentLocation);
    uint64_t generation = 0;
    {
        std::lock_guard guard(record->cancel_lock);
        // Read under the lock so the return can later be matched to this use of the request.
        generation = record->generation;
    }
    // Held across dispatch so that a request freed during its own completion, as threaded ones
    // are, stays readable below.
    record->references.fetch_add(1);
    IO_STACK_LOCATION* stack = irp->CurrentStackLocation;
    stack->DeviceObject = device;
    // The dispatch routine is picked by the major function of the location just entered.
    PDRIVER_DISPATCH dispatch = device->DriverObject->MajorFunction[stack->MajorFunction];
    NTSTATUS status = STATUS_INVALID_DEVICE_REQUEST;
    // A missing dispatch entry completes with STATUS_INVALID_DEVICE_REQUEST and returns that same
    // status, which keeps the pending rules.
    if (dispatch == nullptr) {
        irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    } else {
        status = dispatch(device, irp);
    }
    {
        // The request may have completed, even been reused, meanwhile: only
        // the records of this use of it are compared.
        std::lock_guard guard(record->cancel_lock);
        if (record->generation == generation && location < record->locations.size()) {
            LocationRecord& seen = record->locations[location];
            // If the location already completed, the rules are checked now; otherwise the return
            // is stored for the completion walk, and returns beyond kMaxReturns are not stored.
            if (seen.completed) {
                check_pending_rules(seen, status);
            } else if (seen.returns < LocationRecord::kMaxReturns) {
                seen.returned[seen.returns++] = status;
            }
        }
    }
    drop_reference(record);
    return status;
}

void IoCompleteRequest(PIRP irp, CCHAR) {
    IrpRecord* record = record_of(irp);
    if (record->state.load() == IrpState::Completed) {
        VerifierFailure("a request was completed twice");
        return;
    }
    if (irp->IoStatus.Status == STATUS_PENDING) {
        VerifierFailure("a request was completed with STATUS_PENDING");
    }
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        VerifierFailure("IoCompleteRequest above dispatch level");
    }
    if (CancelSpinLockHeld()) {
        VerifierFailure("a request was completed while holding the cancel spin lock");
    }
    // The routine is cleared as well as checked, so no cancel routine can run on a completed
    // request.
    if (IoSetCancelRoutine(irp, nullptr) != nullptr) {
        VerifierFailure("a request was completed with its cancel routine still set");
    }
    // Walk up the stack, running each completion routine its caller set.
    while (irp->CurrentLocation <= irp->StackCount) {
        IO_STACK_LOCATION* done = irp->CurrentStackLocation;
        const auto location = static_cast<size_t>(irp->CurrentLocation);
        const NTSTATUS status = irp->IoStatus.Status;
        bool pending = false;
        bool cancelled = false;
        {
            std::lock_guard guard(record->cancel_lock);
            // Read under the lock, since IoMarkIrpPending may be setting this bit from a returning
            // dispatch routine.
            pending = done->Control & SL_PENDING_RETURNED;
            cancelled = irp->Cancel != FALSE;
            LocationRecord& seen = record->locations[location];
            seen.completed = true;
            seen.marked_pending = pending;
            seen.completion_status = status;
            // Stored returns are checked now and returns is zeroed; since completed is set,
            // IoCallDriver checks later returns at once.
            for (int i = 0; i < seen.returns; ++i) {
                check_pending_rules(seen, seen.returned[i]);
            }
            seen.returns = 0;
        }
        const PIO_COMPLETION_ROUTINE routine = done->CompletionRoutine;
        PVOID context = done->Context;
        const UCHAR control = done->Control;
        ++irp->CurrentLocation;
        ++irp->CurrentStackLocation;
        // Tells the completion routine whether the location below marked the request pending.
        irp->PendingReturned = pending ? TRUE : FALSE;
        // The device at the location above is the driver that set the routine; past the top it is
        // null.
        PDEVICE_OBJECT caller = irp->CurrentLocation <= irp->StackCount
                                    ? irp->CurrentStackLocation->DeviceObject
                                    : nullptr;
        // A routine runs when its flags match the outcome: success, error, or a cancel flag set on
        // the request.
        const bool invoke =
            routine != nullptr && ((NT_SUCCESS(status) && (control & SL_INVOKE_ON_SUCCESS)) ||
                                   (!NT_SUCCESS(status) && (control & SL_INVOKE_ON_ERROR)) ||
                                   (cancelled && (control & SL_INVOKE_ON_CANCEL)));
        if (invoke) {
            if (routine(caller, irp, context) == STATUS_MORE_PROCESSING_REQUIRED) {
                return; // the request is the driver's again
            }
        } else if (pending && irp->CurrentLocation <= irp->StackCount) {
            IoMarkIrpPending(irp);
        }
    }
    record->state = IrpState::Completed;
    if (irp->UserIosb != nullptr) {
        *irp->UserIosb = irp->IoStatus;
    }
    // Event and threaded are read before IoFreeIrp, which frees the record when no IoCallDriver
    // still holds it.
    KEVENT* event = irp->UserEvent;
    const bool threaded = record->threaded;
    if (threaded) {
        IoFreeIrp(irp);
    }
    if (event != nullptr) {
        // The event is set last, after the request may already have been freed.
        KeSetEvent(event, 0, FALSE);
    }
}

BOOLEAN IoCancelIrp(PIRP irp) {
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        VerifierFailure("IoCancelIrp above dispatch level");
    }
    IrpRecord* record = record_of(irp);
    KIRQL old_irql = PASSIVE_LEVEL;
    // The cancel spin lock comes first; its old IRQL goes into CancelIrql for the routine to
    // release with.
    IoAcquireCancelSpinLock(&old_irql);
    DRIVER_CANCEL* routine = nullptr;
    PDEVICE_OBJECT device = nullptr;
    {
        // The device is read while the routine is taken: once a cancel
        // routine is set, the request stays where it is until it is cleared.
        std::lock_guard guard(record->cancel_lock);
        irp->Cancel = TRUE;
        routine = irp->CancelRoutine;
        // Taking and clearing the routine under cancel_lock makes a concurrent
        // IoSetCancelRoutine(irp, nullptr) see null, telling the owner the cancel routine has the
        // request.
        irp->CancelRoutine = nullptr;
        // The device is read only when a routine exists and the request sits at a real location.
        if (routine != nullptr && irp->CurrentLocation <= irp->StackCount) {
            device = irp->CurrentStackLocation->DeviceObject;
        }
        irp->CancelIrql = old_irql;
    }
    // With no routine, the cancel flag stays set for the owner to find, and FALSE is returned.
    if (routine == nullptr) {
        IoReleaseCancelSpinLock(old_irql);
        return FALSE;
    }
    // Entered at DISPATCH_LEVEL holding the cancel spin lock; the routine
    // releases it, returning to the caller's IRQL.
    routine(device, irp);
    // After the routine, the lock and IRQL are checked; on a failure they are put back so the
    // caller continues at the IRQL it entered with.
    if (CancelSpinLockHeld()) {
        VerifierFailure("a cancel routine returned holding the cancel spin lock");
        IoReleaseCancelSpinLock(old_irql);
    } else if (KeGetCurrentIrql() != old_irql) {
        VerifierFailure("a cancel routine returned at IRQL " + std::to_string(KeGetCurrentIrql()) +
                        ", not at its caller's " + std::to_string(old_irql));
        KIRQL ignored = PASSIVE_LEVEL;
        IoAcquireCancelSpinLock(&ignored);
        IoReleaseCancelSpinLock(old_irql);
    }
    return TRUE;
}

PIRP IoBuildDeviceIoControlRequest(ULONG code, PDEVICE_OBJECT device, PVOID input,
                                   ULONG input_length, PVOID output, ULONG output_length,
                                   BOOLEAN internal, KEVENT* event, IO_STATUS_BLOCK* iosb) {
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        VerifierFailure("IoBuildDeviceIoControlRequest above passive level");
    }
    // The request gets as many locations as the target device's StackSize.
    PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
    if (irp == nullptr) {
        return nullptr;
    }
    // Marked threaded, so completion frees it; the caller learns the outcome through the event and
    // the status block.
    record_of(irp)->threaded = true;
    irp->UserEvent = event;
    irp->UserIosb = iosb;
    irp->AssociatedIrp.SystemBuffer = input;
    irp->UserBuffer = output;
    // The parameters go in the next location, stack[StackCount - 1], which IoCallDriver enters
    // first.
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction =
        static_cast<UCHAR>(internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL);
    next->Parameters.DeviceIoControl.IoControlCode = code;
    next->Parameters.DeviceIoControl.InputBufferLength = input_length;
    next->Parameters.DeviceIoControl.OutputBufferLength = output_length;
    return irp;
}
