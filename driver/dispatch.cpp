// Open, close, cleanup, write, and the requests passed straight down.
#include "driver/driver.h"

namespace {

// Runs when the bus finishes the write URB, on success, error and cancel alike, since all three
// were enabled; it frees that URB and releases the remove lock DispatchWrite took.
NTSTATUS NTAPI OnWriteComplete(PDEVICE_OBJECT fdo, PIRP irp, PVOID context) {
    auto* urb = static_cast<PURB>(context);
    DEVICE_EXTENSION* pdx = Extension(fdo);
    // Returning a status other than STATUS_MORE_PROCESSING_REQUIRED lets completion continue
    // upward, so a pending return must be marked here.
    if (irp->PendingReturned) {
        IoMarkIrpPending(irp);
    }
    if (!NT_SUCCESS(irp->IoStatus.Status)) {
        // The next write resets the pipe first.
        InterlockedIncrement(&pdx->WriteErrors);
    } else {
        // After completion the URB's length holds the bytes actually sent, which becomes the
        // write's byte count.
        irp->IoStatus.Information = urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
    }
    ExFreePool(urb);
    GenericReleaseRemoveLock(&pdx->RemoveLock, irp);
    return STATUS_SUCCESS;
}

} // namespace

NTSTATUS NTAPI DispatchCreate(PDEVICE_OBJECT fdo, PIRP irp) {
    DEVICE_EXTENSION* pdx = Extension(fdo);
    // One open at a time: a second open raises the count to 2, puts it back to 1 and is refused.
    if (InterlockedIncrement(&pdx->OpenCount) > 1) {
        InterlockedDecrement(&pdx->OpenCount);
        return CompleteRequest(irp, STATUS_ACCESS_DENIED, 0);
    }
    SendVendorRequest(fdo, VENDOR_START);
    // The IN transfer that stopped the receive side may have left the
    // endpoint halted: clear it before polling again, as a failed write
    // does for the OUT endpoint.
    KIRQL irql;
    // ReceiveStopped is written by the poll completion under PollLock, so it is read under the
    // same lock.
    KeAcquireSpinLock(&pdx->PollLock, &irql);
    const bool stopped = pdx->ReceiveStopped;
    KeReleaseSpinLock(&pdx->PollLock, irql);
    if (stopped) {
        ResetPipe(fdo, pdx->InPipe);
    }
    // StartPolling clears ReceiveStopped; if a transfer is already pending it returns busy and the
    // open still succeeds.
    StartPolling(pdx);
    return CompleteRequest(irp, STATUS_SUCCESS, 0);
}

NTSTATUS NTAPI DispatchClose(PDEVICE_OBJECT fdo, PIRP irp) {
    DEVICE_EXTENSION* pdx = Extension(fdo);
    // Freeing the open slot lets the next DispatchCreate pass its count check.
    InterlockedDecrement(&pdx->OpenCount);
    // Polling goes on across close and reopen; the buffers keep their data.
    SendVendorRequest(fdo, VENDOR_STOP);
    return CompleteRequest(irp, STATUS_SUCCESS, 0);
}

NTSTATUS NTAPI DispatchCleanup(PDEVICE_OBJECT, PIRP irp) {
    return CompleteRequest(irp, STATUS_SUCCESS, 0);
}

NTSTATUS NTAPI DispatchWrite(PDEVICE_OBJECT fdo, PIRP irp) {
    DEVICE_EXTENSION* pdx = Extension(fdo);
    // The remove lock taken here is released on each early return, or else by OnWriteComplete.
    NTSTATUS status = GenericAcquireRemoveLock(&pdx->RemoveLock, irp);
    if (!NT_SUCCESS(status)) {
        return CompleteRequest(irp, status, 0);
    }
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    // Without a system buffer the length counts as 0, so such a write completes at once with 0
    // bytes.
    const ULONG length =
        irp->AssociatedIrp.SystemBuffer != nullptr ? stack->Parameters.Write.Length : 0;
    if (length == 0) {
        GenericReleaseRemoveLock(&pdx->RemoveLock, irp);
        return CompleteRequest(irp, STATUS_SUCCESS, 0);
    }
    // Writes are capped at KORVEL_BUFFER_SIZE: a 5000-byte write is refused, not split.
    if (length > KORVEL_BUFFER_SIZE) {
        GenericReleaseRemoveLock(&pdx->RemoveLock, irp);
        return CompleteRequest(irp, STATUS_INVALID_BUFFER_SIZE, 0);
    }
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(
        NonPagedPool, sizeof(URB_BULK_OR_INTERRUPT_TRANSFER), LUMODRV_POOL_TAG));
    if (urb == nullptr) {
        GenericReleaseRemoveLock(&pdx->RemoveLock, irp);
        return CompleteRequest(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
    }
    // A failed write leaves the pipe halted: reset it, or cycle the port
    // when even that fails.
    if (InterlockedExchange(&pdx->WriteErrors, 0) != 0) {
        if (!NT_SUCCESS(ResetPipe(fdo, pdx->OutPipe))) {
            CycleUsbPort(fdo);
        }
    }
    // Without the IN direction flag the transfer goes OUT, straight from the caller's system
    // buffer.
    UsbBuildInterruptOrBulkTransferRequest(urb, sizeof(URB_BULK_OR_INTERRUPT_TRANSFER),
                                           pdx->OutPipe, irp->AssociatedIrp.SystemBuffer, nullptr,
                                           length, USBD_SHORT_TRANSFER_OK, nullptr);
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    IoSetCompletionRoutine(irp, OnWriteComplete, urb, TRUE, TRUE, TRUE);
    return IoCallDriver(pdx->LowerDeviceObject, irp);
}

NTSTATUS NTAPI DispatchInternalControl(PDEVICE_OBJECT fdo, PIRP irp) {
    DEVICE_EXTENSION* pdx = Extension(fdo);
    // The remove lock is held across the call down, so removal waits while the request is being
    // passed on.
    const NTSTATUS status = GenericAcquireRemoveLock(&pdx->RemoveLock, irp);
    if (!NT_SUCCESS(status)) {
        return CompleteRequest(irp, status, 0);
    }
    IoSkipCurrentIrpStackLocation(irp);
    const NTSTATUS result = IoCallDriver(pdx->LowerDeviceObject, irp);
    GenericReleaseRemoveLock(&pdx->RemoveLock, irp);
    return result;
}

NTSTATUS NTAPI DispatchSystemControl(PDEVICE_OBJECT fdo, PIRP irp) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(Extension(fdo)->LowerDeviceObject, irp);
}
