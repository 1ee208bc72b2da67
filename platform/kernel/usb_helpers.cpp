// Helpers that build URBs and parse configuration descriptors.
#include "platform/kernel/usb.h"
#include "platform/kernel/verifier.h"

// Zeroes only the descriptor-request view, so reserved fields are zero; length is stored as given
// in Hdr.Length and is not checked against the size of the view.
void UsbBuildGetDescriptorRequest(PURB urb, USHORT length, UCHAR type, UCHAR index, USHORT language,
                                  PVOID buffer, PVOID mdl, ULONG buffer_length, PURB link) {
    auto& r = urb->UrbControlDescriptorRequest;
    RtlZeroMemory(&r, sizeof r);
    r.Hdr.Length = length;
    r.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    r.TransferBufferLength = buffer_length;
    r.TransferBuffer = buffer;
    r.TransferBufferMDL = mdl;
    r.UrbLink = link;
    r.DescriptorType = type;
    r.Index = index;
    r.LanguageId = language;
}

void UsbBuildInterruptOrBulkTransferRequest(PURB urb, USHORT length, USBD_PIPE_HANDLE pipe,
                                            PVOID buffer, PVOID mdl, ULONG buffer_length,
                                            ULONG flags, PURB link) {
    // Same pattern for a bulk or interrupt transfer: zero the view, then fill the header, pipe,
    // flags and buffer.
    auto& r = urb->UrbBulkOrInterruptTransfer;
    RtlZeroMemory(&r, sizeof r);
    r.Hdr.Length = length;
    r.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    r.PipeHandle = pipe;
    r.TransferFlags = flags;
    r.TransferBufferLength = buffer_length;
    r.TransferBuffer = buffer;
    r.TransferBufferMDL = mdl;
    r.UrbLink = link;
}

void UsbBuildVendorRequest(PURB urb, USHORT function, USHORT length, ULONG flags,
                           UCHAR reserved_bits, UCHAR request, USHORT value, USHORT index,
                           PVOID buffer, PVOID mdl, ULONG buffer_length, PURB link) {
    // The function code comes from the caller, so the same builder serves any request with this
    // layout.
    auto& r = urb->UrbControlVendorClassRequest;
    RtlZeroMemory(&r, sizeof r);
    r.Hdr.Length = length;
    r.Hdr.Function = function;
    r.TransferFlags = flags;
    r.TransferBufferLength = buffer_length;
    r.TransferBuffer = buffer;
    r.TransferBufferMDL = mdl;
    r.UrbLink = link;
    r.RequestTypeReservedBits = reserved_bits;
    r.Request = request;
    r.Value = value;
    r.Index = index;
}

void UsbBuildSelectConfigurationRequest(PURB urb, USHORT length,
                                        USB_CONFIGURATION_DESCRIPTOR* configuration) {
    // Zeroes all length bytes, including any pipe entries past the struct, so the pipes of an
    // enlarged URB start out cleared.
    RtlZeroMemory(urb, length);
    urb->UrbSelectConfiguration.Hdr.Length = length;
    urb->UrbSelectConfiguration.Hdr.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    urb->UrbSelectConfiguration.ConfigurationDescriptor = configuration;
}

// Walks the descriptors from start, stepping by each bLength, and returns the first interface
// descriptor whose five fields each equal the argument or whose argument is -1.
USB_INTERFACE_DESCRIPTOR*
USBD_ParseConfigurationDescriptorEx(USB_CONFIGURATION_DESCRIPTOR* configuration, PVOID start,
                                    LONG number, LONG setting, LONG klass, LONG subclass,
                                    LONG protocol) {
    auto* base = reinterpret_cast<UCHAR*>(configuration);
    auto* p = static_cast<UCHAR*>(start);
    UCHAR* end = base + configuration->wTotalLength;
    // Stops when fewer than two bytes remain or a bLength is under 2; a zero length would
    // otherwise never advance p.
    while (p + 2 <= end && p[0] >= 2) {
        // An interface descriptor counts only if all of it lies before end.
        if (p[1] == USB_INTERFACE_DESCRIPTOR_TYPE && p + sizeof(USB_INTERFACE_DESCRIPTOR) <= end) {
            auto* d = reinterpret_cast<USB_INTERFACE_DESCRIPTOR*>(p);
            if ((number == -1 || d->bInterfaceNumber == number) &&
                (setting == -1 || d->bAlternateSetting == setting) &&
                (klass == -1 || d->bInterfaceClass == klass) &&
                (subclass == -1 || d->bInterfaceSubClass == subclass) &&
                (protocol == -1 || d->bInterfaceProtocol == protocol)) {
                return d;
            }
        }
        p += p[0];
    }
    return nullptr;
}

PURB USBD_CreateConfigurationRequestEx(USB_CONFIGURATION_DESCRIPTOR* configuration,
                                       USBD_INTERFACE_LIST_ENTRY* list) {
    // One interface with room for every pipe it declares.
    if (list == nullptr || list[0].InterfaceDescriptor == nullptr) {
        return nullptr;
    }
    // The pipe count comes from the first listed interface's descriptor, so only that one
    // interface is configured.
    const ULONG pipes = list[0].InterfaceDescriptor->bNumEndpoints;
    // One pipe slot is already inside USBD_INTERFACE_INFORMATION; for 3 endpoints the size adds 2
    // more slots, and for 0 it keeps the built-in slot.
    const size_t interface_size = sizeof(USBD_INTERFACE_INFORMATION) +
                                  (pipes > 0 ? pipes - 1 : 0) * sizeof(USBD_PIPE_INFORMATION);
    // The embedded interface is swapped for the enlarged one: the header fields plus
    // interface_size bytes.
    const size_t size =
        sizeof(URB_SELECT_CONFIGURATION) - sizeof(USBD_INTERFACE_INFORMATION) + interface_size;
    auto* urb =
        static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, size, kernel::PoolTag("USBD")));
    if (urb == nullptr) {
        return nullptr;
    }
    UsbBuildSelectConfigurationRequest(urb, static_cast<USHORT>(size), configuration);
    USBD_INTERFACE_INFORMATION* info = &urb->UrbSelectConfiguration.Interface;
    info->Length = static_cast<USHORT>(interface_size);
    info->InterfaceNumber = list[0].InterfaceDescriptor->bInterfaceNumber;
    info->AlternateSetting = list[0].InterfaceDescriptor->bAlternateSetting;
    info->NumberOfPipes = pipes;
    for (ULONG i = 0; i < pipes; ++i) {
        info->Pipes[i].MaximumTransferSize = 4096;
    }
    // The pointer lies inside the URB, so it is valid only until the URB is freed with ExFreePool.
    list[0].Interface = info;
    return urb;
}
