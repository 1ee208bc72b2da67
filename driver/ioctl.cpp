// The four device-control requests: read a block, report what waits,
// flush, cycle the port.
#include "driver/driver.h"

// The whole buffer is copied, but only RxCount bytes of it count; RxHandedOver tells the next poll
// completion that it overwrites no unread block.
void HandOver(DEVICE_EXTENSION* pdx) {
    RtlCopyMemory(pdx->ReadBuffer, pdx->RxBuffer, KORVEL_BUFFER_SIZE);
    pdx->ReadCount = pdx->RxCount;
    pdx->ReadBufferFree = FALSE;
    pdx->RxHandedOver = TRUE;
    RtlZeroMemory(pdx->RxBuffer, KORVEL_BUFFER_SIZE);
    pdx->RxCount = 0;
}

namespace {

// One block, or the first part of it: the rest of the block is dropped.
ULONG ReadBlock(DEVICE_EXTENSION* pdx, UCHAR* output, ULONG output_length) {
    KIRQL irql;
    KeAcquireSpinLock(&pdx->BufferLock, &irql);
    // At most output_length bytes are returned: with 1000 waiting and a 256-byte buffer, 256 come
    // back and the other 744 are lost.
    const ULONG n = output_length < pdx->ReadCount ? output_length : pdx->ReadCount;
    if (n != 0) {
        RtlCopyMemory(output, pdx->ReadBuffer, n);
    }
    // Once read, the buffer is refilled from a block waiting in RxBuffer; with none waiting it is
    // cleared and marked free, so the next completed transfer is handed over at once.
    if (!pdx->RxHandedOver && pdx->RxCount != 0) {
        HandOver(pdx);
    } else {
        RtlZeroMemory(pdx->ReadBuffer, KORVEL_BUFFER_SIZE);
        pdx->ReadCount = 0;
        pdx->ReadBufferFree = TRUE;
    }
    KeReleaseSpinLock(&pdx->BufferLock, irql);
    return n;
}

// Bytes 0 and 1 carry ReadCount high byte first, byte 3 the flags: 300 waiting bytes give 0x01,
// 0x2C. Overrun is reported here but not cleared.
void GetStatus(DEVICE_EXTENSION* pdx, UCHAR* reply) {
    KIRQL irql;
    // The two locks are taken one after the other, never nested.
    KeAcquireSpinLock(&pdx->PollLock, &irql);
    UCHAR bits = pdx->ReceiveStopped ? KORVEL_STATUS_RECEIVE_STOPPED : 0;
    KeReleaseSpinLock(&pdx->PollLock, irql);
    // The flags and counts are read together, under the lock that guards them.
    KeAcquireSpinLock(&pdx->BufferLock, &irql);
    bits |= pdx->Overrun ? KORVEL_STATUS_OVERRUN : 0;
    if (pdx->ReadCount > 0) {
        bits |= KORVEL_STATUS_DATA_READY;
    }
    reply[0] = static_cast<UCHAR>(pdx->ReadCount >> 8);
    reply[1] = static_cast<UCHAR>(pdx->ReadCount);
    KeReleaseSpinLock(&pdx->BufferLock, irql);
    reply[2] = 0;
    reply[3] = bits;
}

// RxHandedOver is set so the next block is not counted as an overrun, and ReadBufferFree so it is
// handed over at once; the vendor request's status is the result.
NTSTATUS Flush(PDEVICE_OBJECT fdo) {
    DEVICE_EXTENSION* pdx = Extension(fdo);
    KIRQL irql;
    KeAcquireSpinLock(&pdx->BufferLock, &irql);
    RtlZeroMemory(pdx->ReadBuffer, KORVEL_BUFFER_SIZE);
    RtlZeroMemory(pdx->RxBuffer, KORVEL_BUFFER_SIZE);
    pdx->RxCount = 0;
    pdx->ReadCount = 0;
    pdx->Overrun = FALSE;
    pdx->ReadBufferFree = TRUE;
    pdx->RxHandedOver = TRUE;
    KeReleaseSpinLock(&pdx->BufferLock, irql);
    return SendVendorRequest(fdo, VENDOR_FLUSH);
}

} // namespace

NTSTATUS NTAPI DispatchDeviceControl(PDEVICE_OBJECT fdo, PIRP irp) {
    DEVICE_EXTENSION* pdx = Extension(fdo);
    // Once taken, the remove lock covers the whole request and is released before completion on
    // every path.
    NTSTATUS status = GenericAcquireRemoveLock(&pdx->RemoveLock, irp);
    if (!NT_SUCCESS(status)) {
        return CompleteRequest(irp, status, 0);
    }
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG output_length = stack->Parameters.DeviceIoControl.OutputBufferLength;
    // Only the read and status codes use this buffer; flush and cycle ignore it.
    auto* buffer = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
    ULONG_PTR information = 0;
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_KORVEL_READ:
        // A read of 0 bytes still takes the block (and discards it all).
        information = ReadBlock(pdx, buffer, buffer != nullptr ? output_length : 0);
        status = STATUS_SUCCESS;
        break;
    case IOCTL_KORVEL_GET_STATUS:
        // Four bytes or nothing: a shorter buffer gets no partial reply.
        if (buffer == nullptr || output_length < 4) {
            status = STATUS_BUFFER_TOO_SMALL;
            break;
        }
        GetStatus(pdx, buffer);
        information = 4;
        status = STATUS_SUCCESS;
        break;
    case IOCTL_KORVEL_FLUSH:
        status = Flush(fdo);
        break;
    case IOCTL_KORVEL_CYCLE_PORT:
        status = CycleUsbPort(fdo);
        break;
    // Unknown codes complete with an error and no data.
    default:
        status = STATUS_INVALID_DEVICE_REQUEST;
        break;
    }
    GenericReleaseRemoveLock(&pdx->RemoveLock, irp);
    return CompleteRequest(irp, status, information);
}
