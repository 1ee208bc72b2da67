// The never-ending IN transfer that fills the receive buffers, and the
// power transitions that pause and resume it.
#include "driver/driver.h"

namespace {

NTSTATUS NTAPI OnPollComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* pdx = static_cast<DEVICE_EXTENSION*>(context);
    KIRQL irql;
    const bool succeeded = NT_SUCCESS(irp->IoStatus.Status);
    KeAcquireSpinLock(&pdx->PollLock, &irql);
    const bool cancelled = pdx->PollCancelRequested;
    pdx->PollCancelRequested = FALSE;
    PVOID power_context = pdx->PendingPowerContext;
    pdx->PendingPowerContext = nullptr;
    // A canceller still inside IoCancelIrp may touch the request: it is not
    // refilled until the last one has left.
    pdx->PollState = pdx->PollCancellers > 0 ? PollDraining : PollIdle;
    pdx->ReceiveStopped = (!succeeded || cancelled) && power_context == nullptr;
    KeReleaseSpinLock(&pdx->PollLock, irql);

    if (succeeded) {
        const ULONG n = pdx->PollUrb->UrbBulkOrInterruptTransfer.TransferBufferLength;
        KeAcquireSpinLock(&pdx->BufferLock, &irql);
        if (n != 0) {
            // A block still waiting in RxBuffer is replaced: an overrun.
            if (!pdx->RxHandedOver) {
                pdx->Overrun = TRUE;
            }
            pdx->RxHandedOver = FALSE;
            RtlCopyMemory(pdx->RxBuffer, pdx->LandingBuffer, n);
            if (pdx->RxCount > n) {
                RtlZeroMemory(pdx->RxBuffer + n, pdx->RxCount - n); // no tail of the block replaced
            }
            pdx->RxCount = n;
            if (pdx->ReadBufferFree) {
                HandOver(pdx);
            }
        }
        KeReleaseSpinLock(&pdx->BufferLock, irql);
    }
    // A failed or cancelled transfer is not restarted: polling resumes at
    // the next open or return to full power.
    if (succeeded && !cancelled && power_context == nullptr) {
        StartPolling(pdx);
    }
    if (power_context != nullptr) {
        GenericSaveRestoreComplete(power_context);
    }
    GenericReleaseRemoveLock(&pdx->RemoveLock, pdx->PollIrp);
    return STATUS_MORE_PROCESSING_REQUIRED; // PollIrp stays the driver's
}

// Ends a submission that was cancelled before it reached the bus: the
// request goes back to idle, and a power step waiting for it ends.
NTSTATUS AbandonSubmission(DEVICE_EXTENSION* pdx, NTSTATUS status) {
    KIRQL irql;
    KeAcquireSpinLock(&pdx->PollLock, &irql);
    pdx->PollState = PollIdle;
    pdx->PollCancelRequested = FALSE;
    PVOID power_context = pdx->PendingPowerContext;
    pdx->PendingPowerContext = nullptr;
    pdx->ReceiveStopped = power_context == nullptr;
    KeReleaseSpinLock(&pdx->PollLock, irql);
    if (power_context != nullptr) {
        GenericSaveRestoreComplete(power_context);
    }
    return status;
}

} // namespace

NTSTATUS StartPolling(DEVICE_EXTENSION* pdx) {
    KIRQL irql;
    KeAcquireSpinLock(&pdx->PollLock, &irql);
    if (pdx->PollState != PollIdle) {
        if (pdx->PollState == PollDraining) {
            pdx->PollRestartWanted = TRUE;
        }
        KeReleaseSpinLock(&pdx->PollLock, irql);
        return STATUS_DEVICE_BUSY;
    }
    pdx->PollState = PollSubmitting;
    pdx->PollCancelRequested = FALSE;
    pdx->ReceiveStopped = FALSE;
    KeReleaseSpinLock(&pdx->PollLock, irql);

    const NTSTATUS status = GenericAcquireRemoveLock(&pdx->RemoveLock, pdx->PollIrp);
    if (!NT_SUCCESS(status)) {
        return AbandonSubmission(pdx, status);
    }
    // The completion moves the block into RxBuffer and decides whether it
    // is handed over.
    PIRP irp = pdx->PollIrp;
    IoReuseIrp(irp, STATUS_SUCCESS);
    UsbBuildInterruptOrBulkTransferRequest(
        pdx->PollUrb, sizeof(URB_BULK_OR_INTERRUPT_TRANSFER), pdx->InPipe, pdx->LandingBuffer,
        nullptr, KORVEL_BUFFER_SIZE, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, nullptr);
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = pdx->PollUrb;
    IoSetCompletionRoutine(irp, OnPollComplete, pdx, TRUE, TRUE, TRUE);

    // A stop or power-down that came while the request was being filled in
    // is honoured here: the request is not submitted.
    KeAcquireSpinLock(&pdx->PollLock, &irql);
    const bool cancelled = pdx->PollCancelRequested;
    if (!cancelled) {
        pdx->PollState = PollPending;
    }
    KeReleaseSpinLock(&pdx->PollLock, irql);
    if (cancelled) {
        GenericReleaseRemoveLock(&pdx->RemoveLock, irp);
        return AbandonSubmission(pdx, STATUS_CANCELLED);
    }
    // From here a canceller calls IoCancelIrp; one that does so before the
    // bus has the request sets its Cancel flag, which the bus honours.
    return IoCallDriver(pdx->LowerDeviceObject, irp);
}

BOOLEAN CancelPolling(DEVICE_EXTENSION* pdx, PVOID power_context) {
    KIRQL irql;
    KeAcquireSpinLock(&pdx->PollLock, &irql);
    pdx->PollRestartWanted = FALSE;
    const UCHAR state = pdx->PollState;
    if (state == PollIdle || state == PollDraining) {
        KeReleaseSpinLock(&pdx->PollLock, irql);
        return FALSE;
    }
    pdx->PollCancelRequested = TRUE;
    if (power_context != nullptr) {
        pdx->PendingPowerContext = power_context; // the completion ends the power step
    }
    if (state == PollSubmitting) {
        // StartPolling sees the request and does not submit.
        KeReleaseSpinLock(&pdx->PollLock, irql);
        return TRUE;
    }
    ++pdx->PollCancellers;
    KeReleaseSpinLock(&pdx->PollLock, irql);

    // Outside the lock: a bus driver may complete the request inside
    // IoCancelIrp, and the completion routine takes PollLock.
    IoCancelIrp(pdx->PollIrp);

    KeAcquireSpinLock(&pdx->PollLock, &irql);
    bool restart = false;
    if (--pdx->PollCancellers == 0 && pdx->PollState == PollDraining) {
        pdx->PollState = PollIdle;
        restart = pdx->PollRestartWanted;
        pdx->PollRestartWanted = FALSE;
    }
    KeReleaseSpinLock(&pdx->PollLock, irql);
    if (restart) {
        StartPolling(pdx);
    }
    return TRUE;
}

void OnPowerDown(PDEVICE_OBJECT fdo, PIRP, DEVICE_POWER_STATE state, PVOID context) {
    DEVICE_EXTENSION* pdx = Extension(fdo);
    if (state <= PowerDeviceD0) {
        GenericSaveRestoreComplete(context);
        return;
    }
    // When the transfer was in flight its completion ends the power step.
    const BOOLEAN busy = CancelPolling(pdx, context);
    SendVendorRequest(fdo, VENDOR_STOP);
    if (!busy) {
        GenericSaveRestoreComplete(context);
    }
}

void OnPowerUp(PDEVICE_OBJECT fdo, PIRP, DEVICE_POWER_STATE state, PVOID context) {
    DEVICE_EXTENSION* pdx = Extension(fdo);
    if (state == PowerDeviceD0) {
        SendVendorRequest(fdo, VENDOR_START);
        StartPolling(pdx);
    }
    GenericSaveRestoreComplete(context);
}
