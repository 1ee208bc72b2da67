/*
 * Turns URBs sent to a USB physical device object into calls on a UsbDeviceInterface. CreateUsbPdo
 * creates each device under one shared driver object. Its internal-device-control entry routes
 * URBs by function, and its other entries finish Plug and Play and power requests. Each URB path
 * marks the request pending, does the device work, and writes the USBD status into the URB. It
 * then queues completion with the NT status to the dispatch-level thread; a cancelled IN transfer
 * may instead complete inside its cancel routine. For IN transfers, the port's in_lock and
 * in_cancel_wanted hand a cancel that arrives before the device holds the request over to the
 * submitter.
 */
#include "platform/kernel/bus.h"

#include <atomic>
#include <mutex>
#include <random>

#include "platform/kernel/verifier.h"

namespace kernel {

namespace {

// A pipe handle given to the function driver is the address of one of these inside its port, and
// endpoint_of checks it before use.
struct Pipe {
    UCHAR endpoint;
};

// Built in the PDO's device extension by CreateUsbPdo; it holds at most four pipes, of which the
// first pipe_count are valid for the current configuration.
struct UsbPort {
    UsbDeviceInterface* usb;
    Pipe pipes[4];
    int pipe_count = 0;
    UCHAR configuration_value = 0;
    // A cancel routine that ran while the IN request was on its way to the
    // device: the submitter cancels it once it is there.
    std::mutex in_lock;
    bool in_cancel_wanted = false;
};

// Read once per cancel; Random is the default, so runs mix both completion styles.
std::atomic<CancelCompletion> cancel_completion{CancelCompletion::Random};

bool complete_cancel_synchronously() {
    switch (cancel_completion.load()) {
    case CancelCompletion::Deferred:
        return false;
    case CancelCompletion::Synchronous:
        return true;
    case CancelCompletion::Random:
        break;
    }
    static std::mutex lock;
    // The engine and its mutex are shared by all threads; the lock is needed because minstd_rand
    // must not be stepped concurrently, and the low bit of each draw is the coin.
    static std::minstd_rand coin{std::random_device{}()};
    std::lock_guard guard(lock);
    return (coin() & 1) != 0;
}

// The request whose cancel routine is running on this thread and is to be
// completed there and then.
thread_local PIRP completing_in_cancel = nullptr;

UsbPort* port_of(PDEVICE_OBJECT pdo) {
    return static_cast<UsbPort*>(pdo->DeviceExtension);
}

void map_status(UsbStatus status, NTSTATUS* nt, USBD_STATUS* usbd) {
    switch (status) {
    case UsbStatus::Ok:
        *nt = STATUS_SUCCESS;
        *usbd = USBD_STATUS_SUCCESS;
        return;
    case UsbStatus::Stall:
        *nt = STATUS_UNSUCCESSFUL;
        *usbd = USBD_STATUS_STALL_PID;
        return;
    case UsbStatus::Error:
        *nt = STATUS_UNSUCCESSFUL;
        *usbd = USBD_STATUS_DEV_NOT_RESPONDING;
        return;
    case UsbStatus::Cancelled:
        *nt = STATUS_CANCELLED;
        *usbd = USBD_STATUS_CANCELED;
        return;
    case UsbStatus::NoDevice:
        *nt = STATUS_DEVICE_NOT_CONNECTED;
        *usbd = USBD_STATUS_DEVICE_GONE;
        return;
    case UsbStatus::BadRequest:
        *nt = STATUS_INVALID_PARAMETER;
        *usbd = USBD_STATUS_INVALID_PARAMETER;
        return;
    }
}

// Completes the request on the dispatch-level thread; the caller has
// marked it pending and returns STATUS_PENDING.
void complete_later(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
    // status and information are copied into the lambda, so the caller's locals may be gone by the
    // time the queued work runs.
    QueueDpc([irp, status, information] {
        irp->IoStatus.Status = status;
        irp->IoStatus.Information = information;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    });
}

NTSTATUS pend(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
    // Marked before completion is queued: the completion walk reads this location's pending bit,
    // and without it the STATUS_PENDING returned here would break the pending rules.
    IoMarkIrpPending(irp);
    complete_later(irp, status, information);
    return STATUS_PENDING;
}

NTSTATUS finish_urb(PIRP irp, PURB urb, UsbStatus result) {
    // These defaults stay if map_status meets a value it has no case for.
    NTSTATUS nt = STATUS_UNSUCCESSFUL;
    USBD_STATUS usbd = USBD_STATUS_INVALID_PARAMETER;
    map_status(result, &nt, &usbd);
    // The URB carries the USBD status and the IRP the NT status; the return is STATUS_PENDING even
    // when the device answered at once.
    urb->UrbHeader.Status = usbd;
    return pend(irp, nt);
}

// Only a handle pointing at one of the port's first pipe_count pipes is accepted; any other, null
// included, gives 0.
UCHAR endpoint_of(UsbPort* port, USBD_PIPE_HANDLE handle) {
    auto* pipe = static_cast<Pipe*>(handle);
    for (int i = 0; i < port->pipe_count; ++i) {
        if (&port->pipes[i] == pipe) {
            return pipe->endpoint;
        }
    }
    return 0;
}

NTSTATUS select_configuration(UsbPort* port, PIRP irp, PURB urb) {
    auto& r = urb->UrbSelectConfiguration;
    // Standard SET_CONFIGURATION: host-to-device, request 9, configuration value in wValue, no
    // data stage.
    SetupPacket setup{0x00, 9, 0, 0, 0};
    std::size_t n = 0;
    // A null descriptor means configuration 0: the device is unconfigured and all pipes are
    // dropped.
    if (r.ConfigurationDescriptor == nullptr) {
        port->pipe_count = 0;
        return finish_urb(irp, urb, port->usb->control(setup, nullptr, &n));
    }
    setup.value = r.ConfigurationDescriptor->bConfigurationValue;
    const UsbStatus status = port->usb->control(setup, nullptr, &n);
    if (status != UsbStatus::Ok) {
        return finish_urb(irp, urb, status);
    }
    // Pipes for the endpoints that follow the interface, in order.
    auto* interface = USBD_ParseConfigurationDescriptorEx(
        r.ConfigurationDescriptor, r.ConfigurationDescriptor, -1, -1, -1, -1, -1);
    USBD_INTERFACE_INFORMATION& info = r.Interface;
    // The walk begins just after the interface descriptor the parse found.
    auto* p = reinterpret_cast<UCHAR*>(interface) + interface->bLength;
    auto* end = reinterpret_cast<UCHAR*>(r.ConfigurationDescriptor) +
                r.ConfigurationDescriptor->wTotalLength;
    port->pipe_count = 0;
    // Stops at the pipe count the caller asked for, at four pipes, when fewer than 7 bytes (one
    // endpoint descriptor) remain before wTotalLength, or at a descriptor length below 2, which
    // would never advance p.
    for (ULONG i = 0; i < info.NumberOfPipes && p + 7 <= end && p[0] >= 2 && i < 4; p += p[0]) {
        // A skipped descriptor still moves p by its length through the loop step, but i is not
        // advanced, so pipe slots stay packed.
        if (p[1] != USB_ENDPOINT_DESCRIPTOR_TYPE) {
            continue;
        }
        auto* e = reinterpret_cast<USB_ENDPOINT_DESCRIPTOR*>(p);
        port->pipes[i].endpoint = e->bEndpointAddress;
        info.Pipes[i].EndpointAddress = e->bEndpointAddress;
        info.Pipes[i].MaximumPacketSize = e->wMaxPacketSize;
        // The low two bits of bmAttributes are the USB transfer type (0 control, 1 isochronous, 2
        // bulk, 3 interrupt), in the order of USBD_PIPE_TYPE.
        info.Pipes[i].PipeType = static_cast<USBD_PIPE_TYPE>(e->bmAttributes & 3);
        info.Pipes[i].PipeHandle = &port->pipes[i];
        ++port->pipe_count;
        ++i;
    }
    // The port itself serves as both the interface handle and the configuration handle.
    info.InterfaceHandle = port;
    r.ConfigurationHandle = port;
    return finish_urb(irp, urb, UsbStatus::Ok);
}

void cancel_in(PDEVICE_OBJECT pdo, PIRP irp) {
    UsbPort* port = port_of(pdo);
    {
        std::lock_guard guard(port->in_lock);
        // Set first, so a submitter still between setting this routine and handing the request to
        // the device cancels it itself afterwards.
        port->in_cancel_wanted = true;
    }
    // Chosen per cancel: if the device calls back on this thread from cancel_in(), finish_in
    // completes the request right there.
    completing_in_cancel = complete_cancel_synchronously() ? irp : nullptr;
    // Released before the device is asked to cancel, because completing while it is held fails
    // IoCompleteRequest's check.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    port->usb->cancel_in();
    // Cleared afterwards, so any later completion on this thread is queued normally.
    completing_in_cancel = nullptr;
}

void finish_in(PIRP irp, PURB urb, UsbStatus status, const std::vector<uint8_t>& data) {
    // Cleared first because IoCompleteRequest reports a request completed with its cancel routine
    // still set.
    IoSetCancelRoutine(irp, nullptr);
    auto& transfer = urb->UrbBulkOrInterruptTransfer;
    // Copies up to the smaller of what arrived and the buffer: 64 bytes into a 16-byte buffer copy
    // 16 and report 16.
    const size_t n = std::min<size_t>(data.size(), transfer.TransferBufferLength);
    if (n > 0) {
        RtlCopyMemory(transfer.TransferBuffer, data.data(), n);
    }
    transfer.TransferBufferLength = static_cast<ULONG>(n);
    NTSTATUS nt = STATUS_UNSUCCESSFUL;
    USBD_STATUS usbd = USBD_STATUS_INVALID_PARAMETER;
    map_status(status, &nt, &usbd);
    urb->UrbHeader.Status = usbd;
    // Direct completion happens only for a cancellation delivered inside this request's own cancel
    // routine on this thread; every other result is queued.
    if (status == UsbStatus::Cancelled && completing_in_cancel == irp) {
        irp->IoStatus.Status = nt;
        irp->IoStatus.Information = 0;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    } else {
        complete_later(irp, nt);
    }
}

void cancel_out(PDEVICE_OBJECT pdo, PIRP irp) {
    // This routine completes nothing itself; it releases the lock and asks the device to stop the
    // OUT transfer.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    port_of(pdo)->usb->cancel_out();
}

// An OUT transfer completes when the device has taken the data, a frame
// later, or never while the device answers NAK; it can be cancelled.
NTSTATUS bulk_out(UsbPort* port, PIRP irp, PURB urb, UCHAR endpoint) {
    auto& r = urb->UrbBulkOrInterruptTransfer;
    IoMarkIrpPending(irp);
    // Pending is marked and the cancel routine set before submission, so a cancel during the
    // transfer can reach the device.
    IoSetCancelRoutine(irp, cancel_out);
    const UsbStatus refused = port->usb->submit_out(
        endpoint, static_cast<const uint8_t*>(r.TransferBuffer), r.TransferBufferLength,
        [irp, urb](UsbStatus status, std::size_t sent) {
            IoSetCancelRoutine(irp, nullptr);
            // Reports the bytes the device took, which may be fewer than requested.
            urb->UrbBulkOrInterruptTransfer.TransferBufferLength = static_cast<ULONG>(sent);
            NTSTATUS nt = STATUS_UNSUCCESSFUL;
            USBD_STATUS usbd = USBD_STATUS_INVALID_PARAMETER;
            map_status(status, &nt, &usbd);
            urb->UrbHeader.Status = usbd;
            complete_later(irp, nt);
        });
    // A refused submission completes here with no bytes sent.
    if (refused != UsbStatus::Ok) {
        IoSetCancelRoutine(irp, nullptr);
        r.TransferBufferLength = 0;
        NTSTATUS nt = STATUS_UNSUCCESSFUL;
        USBD_STATUS usbd = USBD_STATUS_INVALID_PARAMETER;
        map_status(refused, &nt, &usbd);
        urb->UrbHeader.Status = usbd;
        complete_later(irp, nt);
        return STATUS_PENDING;
    }
    // A cancel that came before the routine was set is honoured now.
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
        port->usb->cancel_out();
    }
    return STATUS_PENDING;
}

NTSTATUS bulk_transfer(PDEVICE_OBJECT pdo, PIRP irp, PURB urb) {
    UsbPort* port = port_of(pdo);
    auto& r = urb->UrbBulkOrInterruptTransfer;
    const UCHAR endpoint = endpoint_of(port, r.PipeHandle);
    // An unknown pipe handle fails without reaching the device.
    if (endpoint == 0) {
        r.TransferBufferLength = 0;
        return finish_urb(irp, urb, UsbStatus::BadRequest);
    }
    // Without the IN direction flag the transfer is OUT.
    if (!(r.TransferFlags & USBD_TRANSFER_DIRECTION_IN)) {
        return bulk_out(port, irp, urb, endpoint);
    }
    IoMarkIrpPending(irp);
    {
        std::lock_guard guard(port->in_lock);
        // Clears a flag an earlier IN request's cancel on this port may have left, before this
        // request's routine can run.
        port->in_cancel_wanted = false;
    }
    IoSetCancelRoutine(irp, cancel_in);
    // A cancel that came before the routine was set is honoured now.
    if (IrpCancelRequested(irp) && IoSetCancelRoutine(irp, nullptr) != nullptr) {
        // completing_in_cancel is not this request here, so finish_in queues the completion.
        finish_in(irp, urb, UsbStatus::Cancelled, {});
        return STATUS_PENDING;
    }
    // From here on the request is the device's: it may complete (and be
    // reused) at any moment, so it is not touched again.
    const UsbStatus refused = port->usb->submit_in(
        endpoint, r.TransferBufferLength, [irp, urb](UsbStatus status, std::vector<uint8_t> data) {
            finish_in(irp, urb, status, data);
        });
    if (refused != UsbStatus::Ok) {
        // A refusal ends the request with the refused status and no data, so TransferBufferLength
        // becomes 0.
        finish_in(irp, urb, refused, {});
        return STATUS_PENDING;
    }
    // A cancel routine that ran before the device had the request found
    // nothing to cancel there.
    bool cancel = false;
    {
        std::lock_guard guard(port->in_lock);
        // Read and cleared together, so each cancel routine call leads to at most one device
        // cancel from here.
        cancel = port->in_cancel_wanted;
        port->in_cancel_wanted = false;
    }
    if (cancel) {
        port->usb->cancel_in();
    }
    return STATUS_PENDING;
}

NTSTATUS submit_urb(PDEVICE_OBJECT pdo, PIRP irp, PURB urb) {
    UsbPort* port = port_of(pdo);
    std::size_t n = 0;
    switch (urb->UrbHeader.Function) {
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: {
        auto& r = urb->UrbControlDescriptorRequest;
        // Standard GET_DESCRIPTOR: device-to-host, request 6, descriptor type in wValue's high
        // byte and index in its low byte (type 3, index 2 gives 0x0302), language ID in wIndex,
        // buffer length in wLength.
        SetupPacket setup{0x80, 6, static_cast<uint16_t>(r.DescriptorType << 8 | r.Index),
                          r.LanguageId, static_cast<uint16_t>(r.TransferBufferLength)};
        const UsbStatus status =
            port->usb->control(setup, static_cast<uint8_t*>(r.TransferBuffer), &n);
        // The length reported back is what the device actually sent.
        r.TransferBufferLength = static_cast<ULONG>(n);
        return finish_urb(irp, urb, status);
    }
    case URB_FUNCTION_SELECT_CONFIGURATION:
        return select_configuration(port, irp, urb);
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
        return bulk_transfer(pdo, irp, urb);
    case URB_FUNCTION_VENDOR_DEVICE: {
        auto& r = urb->UrbControlVendorClassRequest;
        const uint8_t direction = (r.TransferFlags & USBD_TRANSFER_DIRECTION_IN) ? 0x80 : 0x00;
        // 0x40 marks a vendor request, OR'd with 0x80 when data flows device-to-host.
        SetupPacket setup{static_cast<uint8_t>(direction | 0x40), r.Request, r.Value, r.Index,
                          static_cast<uint16_t>(r.TransferBufferLength)};
        return finish_urb(irp, urb,
                          port->usb->control(setup, static_cast<uint8_t*>(r.TransferBuffer), &n));
    }
    case URB_FUNCTION_RESET_PIPE:
        return finish_urb(irp, urb,
                          port->usb->reset_pipe(endpoint_of(port, urb->UrbPipeRequest.PipeHandle)));
    default:
        // Unhandled URB functions still complete through the pending path.
        urb->UrbHeader.Status = USBD_STATUS_INVALID_PARAMETER;
        return pend(irp, STATUS_NOT_IMPLEMENTED);
    }
}

NTSTATUS bus_internal_control(PDEVICE_OBJECT pdo, PIRP irp) {
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_INTERNAL_USB_SUBMIT_URB:
        // The URB pointer travels in Argument1 of the current stack location.
        return submit_urb(pdo, irp, static_cast<PURB>(stack->Parameters.Others.Argument1));
    case IOCTL_INTERNAL_USB_CYCLE_PORT: {
        NTSTATUS nt = STATUS_UNSUCCESSFUL;
        USBD_STATUS usbd = USBD_STATUS_INVALID_PARAMETER;
        // Only the NT status is used; the USBD value is dropped.
        map_status(port_of(pdo)->usb->cycle_port(), &nt, &usbd);
        return pend(irp, nt);
    }
    default:
        return pend(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

// Plug and Play and power requests end at the bus with success.
NTSTATUS bus_complete(PDEVICE_OBJECT, PIRP irp) {
    // Other major functions keep the status already in the request; the same status is returned as
    // was completed, since a non-pending return must equal the completion status.
    const NTSTATUS status = IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_PNP ||
                                    IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_POWER
                                ? STATUS_SUCCESS
                                : irp->IoStatus.Status;
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

DRIVER_OBJECT* bus_driver() {
    // Both are function-local statics, built once on first use and shared by every PDO.
    static DRIVER_EXTENSION extension{};
    static DRIVER_OBJECT driver = [] {
        DRIVER_OBJECT d{};
        d.DriverExtension = &extension;
        for (auto& f : d.MajorFunction) {
            f = bus_complete;
        }
        // Only internal device control leaves bus_complete; it carries URBs and port cycling.
        d.MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = bus_internal_control;
        return d;
    }();
    return &driver;
}

} // namespace

PDEVICE_OBJECT CreateUsbPdo(UsbDeviceInterface* device) {
    PDEVICE_OBJECT pdo = nullptr;
    // The device extension is sized for one UsbPort.
    if (IoCreateDevice(bus_driver(), sizeof(UsbPort), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE,
                       &pdo) != STATUS_SUCCESS) {
        return nullptr;
    }
    // Placement new runs UsbPort's constructors, which its mutex needs, in the extension's memory.
    auto* port = new (pdo->DeviceExtension) UsbPort{};
    port->usb = device;
    // Clearing DO_DEVICE_INITIALIZING lets drivers attach above this device.
    pdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return pdo;
}

void DeleteUsbPdo(PDEVICE_OBJECT pdo) {
    IoDeleteDevice(pdo);
}

void SetCancelCompletion(CancelCompletion mode) {
    // Takes effect from the next cancel routine onward.
    cancel_completion = mode;
}

} // namespace kernel
