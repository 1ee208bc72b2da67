// The never-ending IN transfer that fills the receive buffers, and the
// power transitions that pause and resume it.
#include "driver/driver.h"

namespace {

NTSTATUS OnPollComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* pdx = static_cast<DEVICE_EXTENSION*>(context);
    KIRQL irql;
    const bool succeeded = NT_SUCCESS(irp->IoStatus.Status);
    KeAcquireSpinLock(&pdx->PollLock, &irql);
    pdx->PollBusy = FALSE;
    PVOID power_context = pdx->PendingPowerContext;
    pdx->PendingPowerContext = nullptr;
    pdx->ReceiveStopped = !succeeded && power_context == nullptr;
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
    if (succeeded && power_context == nullptr) {
        StartPolling(pdx);
    }
    if (power_context != nullptr) {
        GenericSaveRestoreComplete(power_context);
    }
    GenericReleaseRemoveLock(&pdx->RemoveLock, pdx->PollIrp);
    return STATUS_MORE_PROCESSING_REQUIRED; // PollIrp stays the driver's
}

} // namespace

NTSTATUS StartPolling(DEVICE_EXTENSION* pdx) {
    KIRQL irql;
    KeAcquireSpinLock(&pdx->PollLock, &irql);
    if (pdx->PollBusy) {
        KeReleaseSpinLock(&pdx->PollLock, irql);
        return STATUS_DEVICE_BUSY;
    }
    pdx->PollBusy = TRUE;
    pdx->ReceiveStopped = FALSE;
    KeReleaseSpinLock(&pdx->PollLock, irql);

    const NTSTATUS status = GenericAcquireRemoveLock(&pdx->RemoveLock, pdx->PollIrp);
    if (!NT_SUCCESS(status)) {
        KeAcquireSpinLock(&pdx->PollLock, &irql);
        pdx->PollBusy = FALSE;
        KeReleaseSpinLock(&pdx->PollLock, irql);
        return status;
    }
    // The completion moves the block into RxBuffer and decides whether it
    // is handed over.
    UsbBuildInterruptOrBulkTransferRequest(
        pdx->PollUrb, sizeof(URB_BULK_OR_INTERRUPT_TRANSFER), pdx->InPipe, pdx->LandingBuffer,
        nullptr, KORVEL_BUFFER_SIZE, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, nullptr);
    PIRP irp = pdx->PollIrp;
    IoReuseIrp(irp, STATUS_SUCCESS);
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = pdx->PollUrb;
    IoSetCompletionRoutine(irp, OnPollComplete, pdx, TRUE, TRUE, TRUE);
    irp->Cancel = FALSE;
    return IoCallDriver(pdx->LowerDeviceObject, irp);
}

void OnPowerDown(PDEVICE_OBJECT fdo, PIRP, DEVICE_POWER_STATE state, PVOID context) {
    DEVICE_EXTENSION* pdx = Extension(fdo);
    if (state <= PowerDeviceD0) {
        GenericSaveRestoreComplete(context);
        return;
    }
    KIRQL irql;
    KeAcquireSpinLock(&pdx->PollLock, &irql);
    const bool busy = pdx->PollBusy;
    if (busy) {
        // The poll's completion ends the power step.
        pdx->PendingPowerContext = context;
        IoCancelIrp(pdx->PollIrp);
    }
    KeReleaseSpinLock(&pdx->PollLock, irql);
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
