// Synchronous requests to the USB bus driver: submit a URB or cycle the
// port, and wait for the answer. Passive level only.
#include "driver/driver.h"

namespace {

// Builds an internal device-control IRP for the lower driver, puts the URB (null for a port cycle)
// in the next stack location's first argument, and waits on the local event when the call pends.
// The event and status block live on this stack, so returning before the wait ends would leave the
// I/O manager writing to freed memory.
NTSTATUS SendAwaitInternal(PDEVICE_OBJECT fdo, ULONG code, PURB urb) {
    DEVICE_EXTENSION* pdx = Extension(fdo);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb;
    PIRP irp = IoBuildDeviceIoControlRequest(code, pdx->LowerDeviceObject, nullptr, 0, nullptr, 0,
                                             TRUE, &event, &iosb);
    if (irp == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;
    NTSTATUS status = IoCallDriver(pdx->LowerDeviceObject, irp);
    // Any other status is already final; only a pending request takes its answer from the status
    // block after the wait.
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        status = iosb.Status;
    }
    return status;
}

} // namespace

NTSTATUS SendAwaitUrb(PDEVICE_OBJECT fdo, PURB urb) {
    return SendAwaitInternal(fdo, IOCTL_INTERNAL_USB_SUBMIT_URB, urb);
}

NTSTATUS CycleUsbPort(PDEVICE_OBJECT fdo) {
    return SendAwaitInternal(fdo, IOCTL_INTERNAL_USB_CYCLE_PORT, nullptr);
}

NTSTATUS SendVendorRequest(PDEVICE_OBJECT fdo, USHORT value) {
    // The URB comes from nonpaged pool and is freed only after SendAwaitUrb returns, which is
    // after the bus has finished with it.
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(
        NonPagedPool, sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST), LUMODRV_POOL_TAG));
    if (urb == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    UsbBuildVendorRequest(urb, URB_FUNCTION_VENDOR_DEVICE,
                          sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST), 0, 0, VENDOR_REQUEST, value,
                          0, nullptr, nullptr, 0, nullptr);
    const NTSTATUS status = SendAwaitUrb(fdo, urb);
    ExFreePool(urb);
    return status;
}

NTSTATUS ResetPipe(PDEVICE_OBJECT fdo, USBD_PIPE_HANDLE pipe) {
    URB urb;
    // Only the pipe-request member of the URB union is zeroed and filled; the header's length and
    // function tell the bus which form it holds.
    RtlZeroMemory(&urb, sizeof(URB_PIPE_REQUEST));
    urb.UrbPipeRequest.Hdr.Length = sizeof(URB_PIPE_REQUEST);
    urb.UrbPipeRequest.Hdr.Function = URB_FUNCTION_RESET_PIPE;
    urb.UrbPipeRequest.PipeHandle = pipe;
    return SendAwaitUrb(fdo, &urb);
}
