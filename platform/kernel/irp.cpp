// I/O request packets: allocation, stack locations, passing down and
// completing, cancelling.
#include <atomic>
#include <mutex>

#include "platform/kernel/verifier.h"

namespace kernel {

namespace {

enum class IrpState { Owned, Completed };

struct IrpRecord {
    IRP irp;
    IO_STACK_LOCATION* stack;
    std::atomic<IrpState> state{IrpState::Owned};
    bool threaded = false; // built by IoBuildDeviceIoControlRequest: freed on completion
    std::mutex cancel_lock;
};

IrpRecord* record_of(PIRP irp) {
    return static_cast<IrpRecord*>(irp->kernel);
}

} // namespace

DRIVER_CANCEL* IoSetCancelRoutine(PIRP irp, DRIVER_CANCEL* routine) {
    std::lock_guard guard(record_of(irp)->cancel_lock);
    DRIVER_CANCEL* previous = irp->CancelRoutine;
    irp->CancelRoutine = routine;
    return previous;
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
    irp->CurrentLocation = static_cast<CCHAR>(stack_size + 1);
    irp->CurrentStackLocation = record->stack + stack_size;
    irp->IoStatus.Status = STATUS_SUCCESS;
    return irp;
}

void IoFreeIrp(PIRP irp) {
    IrpRecord* record = record_of(irp);
    if (irp->CurrentLocation != irp->StackCount + 1 &&
        record->state.load() != IrpState::Completed) {
        VerifierFailure("IoFreeIrp of a request a driver still holds");
    }
    delete[] record->stack;
    delete record;
}

void IoReuseIrp(PIRP irp, NTSTATUS status) {
    IrpRecord* record = record_of(irp);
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
    record->state = IrpState::Owned;
}

PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) {
    return irp->CurrentStackLocation;
}

PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp) {
    if (irp->CurrentLocation <= 1) {
        VerifierFailure("IoGetNextIrpStackLocation past the last stack location");
    }
    return irp->CurrentStackLocation - 1;
}

void IoSkipCurrentIrpStackLocation(PIRP irp) {
    ++irp->CurrentLocation;
    ++irp->CurrentStackLocation;
}

void IoCopyCurrentIrpStackLocationToNext(PIRP irp) {
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    *next = *irp->CurrentStackLocation;
    next->CompletionRoutine = nullptr;
    next->Context = nullptr;
    next->Control = 0;
}

void IoMarkIrpPending(PIRP irp) {
    irp->CurrentStackLocation->Control |= SL_PENDING_RETURNED;
}

void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context,
                            BOOLEAN on_success, BOOLEAN on_error, BOOLEAN on_cancel) {
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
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
    if (record_of(irp)->state.load() == IrpState::Completed) {
        VerifierFailure("IoCallDriver with a request that was already completed");
    }
    --irp->CurrentLocation;
    --irp->CurrentStackLocation;
    if (irp->CurrentLocation <= 0) {
        VerifierFailure("IoCallDriver: the request has no stack location left");
        return STATUS_INVALID_PARAMETER;
    }
    IO_STACK_LOCATION* stack = irp->CurrentStackLocation;
    stack->DeviceObject = device;
    PDRIVER_DISPATCH dispatch = device->DriverObject->MajorFunction[stack->MajorFunction];
    if (dispatch == nullptr) {
        irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    return dispatch(device, irp);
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
    IoSetCancelRoutine(irp, nullptr);
    // Walk up the stack, running each completion routine its caller set.
    while (irp->CurrentLocation <= irp->StackCount) {
        IO_STACK_LOCATION* done = irp->CurrentStackLocation;
        const bool pending = done->Control & SL_PENDING_RETURNED;
        const PIO_COMPLETION_ROUTINE routine = done->CompletionRoutine;
        PVOID context = done->Context;
        const UCHAR control = done->Control;
        ++irp->CurrentLocation;
        ++irp->CurrentStackLocation;
        irp->PendingReturned = pending ? TRUE : FALSE;
        PDEVICE_OBJECT caller = irp->CurrentLocation <= irp->StackCount
                                    ? irp->CurrentStackLocation->DeviceObject
                                    : nullptr;
        const NTSTATUS status = irp->IoStatus.Status;
        const bool invoke =
            routine != nullptr && ((NT_SUCCESS(status) && (control & SL_INVOKE_ON_SUCCESS)) ||
                                   (!NT_SUCCESS(status) && (control & SL_INVOKE_ON_ERROR)) ||
                                   (irp->Cancel && (control & SL_INVOKE_ON_CANCEL)));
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
    KEVENT* event = irp->UserEvent;
    const bool threaded = record->threaded;
    if (threaded) {
        IoFreeIrp(irp);
    }
    if (event != nullptr) {
        KeSetEvent(event, 0, FALSE);
    }
}

BOOLEAN IoCancelIrp(PIRP irp) {
    IrpRecord* record = record_of(irp);
    DRIVER_CANCEL* routine = nullptr;
    {
        std::lock_guard guard(record->cancel_lock);
        irp->Cancel = TRUE;
        routine = irp->CancelRoutine;
        irp->CancelRoutine = nullptr;
    }
    if (routine == nullptr) {
        return FALSE;
    }
    PDEVICE_OBJECT device =
        irp->CurrentLocation <= irp->StackCount ? irp->CurrentStackLocation->DeviceObject : nullptr;
    routine(device, irp);
    return TRUE;
}

PIRP IoBuildDeviceIoControlRequest(ULONG code, PDEVICE_OBJECT device, PVOID input,
                                   ULONG input_length, PVOID output, ULONG output_length,
                                   BOOLEAN internal, KEVENT* event, IO_STATUS_BLOCK* iosb) {
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        VerifierFailure("IoBuildDeviceIoControlRequest above passive level");
    }
    PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
    if (irp == nullptr) {
        return nullptr;
    }
    record_of(irp)->threaded = true;
    irp->UserEvent = event;
    irp->UserIosb = iosb;
    irp->AssociatedIrp.SystemBuffer = input;
    irp->UserBuffer = output;
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction =
        static_cast<UCHAR>(internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL);
    next->Parameters.DeviceIoControl.IoControlCode = code;
    next->Parameters.DeviceIoControl.InputBufferLength = input_length;
    next->Parameters.DeviceIoControl.OutputBufferLength = output_length;
    return irp;
}
