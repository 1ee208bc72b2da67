// Starting the device: descriptors, the one configuration and interface,
// the two bulk endpoints. Stopping it.
#include "driver/driver.h"

namespace {

// Brings the device up and takes it down again. StartDevice reads and checks the device descriptor
// and prints its strings through GetStringDescriptor. It reads the configuration descriptor in two
// steps, the header for the total length and then the whole, takes the first interface, checks
// that interface's endpoints and selects the configuration. It then keeps the configuration
// handle, the two pipe handles and the descriptor in the device extension. Every descriptor read
// takes its byte count from the URB's transfer length after completion, and that count goes to
// each check. StopDevice undoes the start: it cancels polling, deconfigures the device when asked
// to and frees the descriptor StartDevice kept.
ULONG Transferred(const URB& urb) {
    return urb.UrbControlDescriptorRequest.TransferBufferLength;
}

// Reads a string descriptor into a new counted string (paged pool). The
// language is fetched once per device, from string descriptor 0.
NTSTATUS GetStringDescriptor(PDEVICE_OBJECT fdo, UCHAR index, PUNICODE_STRING text) {
    DEVICE_EXTENSION* pdx = Extension(fdo);
    // bLength is one byte, so it is at most 255, and every copy below stays inside these 256
    // bytes.
    UCHAR buffer[256];
    URB urb;
    // A LanguageId of 0 means it has not been fetched yet. A failed or malformed fetch leaves it
    // 0, so the next string tries again. After a good fetch each string reuses it, so there is one
    // index-0 request per device.
    if (pdx->LanguageId == 0) {
        UsbBuildGetDescriptorRequest(&urb, sizeof(URB_CONTROL_DESCRIPTOR_REQUEST),
                                     USB_STRING_DESCRIPTOR_TYPE, 0, 0, buffer, nullptr,
                                     sizeof buffer, nullptr);
        const NTSTATUS status = SendAwaitUrb(fdo, &urb);
        if (!NT_SUCCESS(status)) {
            return status;
        }
        // The minimum of 4 covers the two header bytes and one language ID.
        if (!StringDescriptorIsWellFormed(buffer, Transferred(urb), 4)) {
            DbgPrint("KORVEL - Malformed language list\n");
            return STATUS_DEVICE_DATA_ERROR;
        }
        // Bytes 2 and 3 are the first language ID in the list, little-endian; any further IDs are
        // ignored.
        pdx->LanguageId = static_cast<USHORT>(buffer[2] | (buffer[3] << 8));
    }
    UsbBuildGetDescriptorRequest(&urb, sizeof(URB_CONTROL_DESCRIPTOR_REQUEST),
                                 USB_STRING_DESCRIPTOR_TYPE, index, pdx->LanguageId, buffer,
                                 nullptr, sizeof buffer, nullptr);
    const NTSTATUS status = SendAwaitUrb(fdo, &urb);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    // Two bytes are enough here, because a descriptor with no characters gives an empty string.
    if (!StringDescriptorIsWellFormed(buffer, Transferred(urb), 2)) {
        DbgPrint("KORVEL - Malformed string descriptor %d\n", index);
        return STATUS_DEVICE_DATA_ERROR;
    }
    // An odd length leaves a stray byte, which is dropped.
    const ULONG length = buffer[0];
    // Worked: bLength 19 gives (19 - 2) / 2 = 8 characters, so 16 bytes are copied and byte 18 is
    // left out.
    const ULONG characters = (length - 2) / 2;
    // Allocating bLength bytes leaves room for the terminator, since 2 * characters + 2 never
    // exceeds bLength; for example, 8 characters need 18 of 19 bytes. The caller owns this buffer
    // and must free it.
    text->Buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, length, LUMODRV_POOL_TAG));
    if (text->Buffer == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlCopyMemory(text->Buffer, buffer + 2, characters * sizeof(WCHAR));
    text->Buffer[characters] = 0;
    text->Length = static_cast<USHORT>(characters * sizeof(WCHAR));
    // MaximumLength counts the terminator and Length does not.
    text->MaximumLength = static_cast<USHORT>(text->Length + sizeof(WCHAR));
    return STATUS_SUCCESS;
}

// A string that cannot be read loses only its log line, apart from whatever GetStringDescriptor
// printed; the start carries on.
void PrintString(PDEVICE_OBJECT fdo, UCHAR index, const char* format) {
    // Index 0 means the device has no such string, so no request is sent at all.
    if (index == 0) {
        return;
    }
    UNICODE_STRING text;
    if (NT_SUCCESS(GetStringDescriptor(fdo, index, &text))) {
        // %ws prints up to the terminator that GetStringDescriptor wrote.
        DbgPrint(format, text.Buffer);
        ExFreePool(text.Buffer);
    }
}

// The first endpoint after the interface must be bulk OUT 0x02 and the
// next bulk IN 0x82, both of 64-byte packets, and there must be no other.
bool EndpointsAreTheBoards(USB_CONFIGURATION_DESCRIPTOR* cd, USB_INTERFACE_DESCRIPTOR* id) {
    if (id->bNumEndpoints != 2) {
        return false;
    }
    const UCHAR expected[2] = {0x02, 0x82};
    // The walk starts just past the interface descriptor, is bounded by wTotalLength and steps by
    // each descriptor's own bLength.
    auto* p = reinterpret_cast<UCHAR*>(id) + id->bLength;
    auto* end = reinterpret_cast<UCHAR*>(cd) + cd->wTotalLength;
    int found = 0;
    // The loop stops when fewer than 7 bytes (one endpoint descriptor) remain, when both endpoints
    // have been found, or at a bLength below 2, which would otherwise never advance p.
    for (; p + sizeof(USB_ENDPOINT_DESCRIPTOR) <= end && found < 2 && p[0] >= 2; p += p[0]) {
        // Descriptors of other types between the endpoints are stepped over.
        if (p[1] != USB_ENDPOINT_DESCRIPTOR_TYPE) {
            continue;
        }
        auto* ed = reinterpret_cast<USB_ENDPOINT_DESCRIPTOR*>(p);
        // Order matters: the first endpoint found must be 0x02 and the second 0x82. Attributes
        // must be exactly bulk, and packets exactly 64 bytes.
        if (ed->bEndpointAddress != expected[found] || ed->bmAttributes != USB_ENDPOINT_TYPE_BULK ||
            ed->wMaxPacketSize != 64) {
            return false;
        }
        ++found;
    }
    // Running out of bytes before two endpoint descriptors are found also fails.
    return found == 2;
}

} // namespace

// The two untyped parameters are unused. Any failure returns before the extension's configuration
// fields are set, and it frees every allocation made so far.
NTSTATUS StartDevice(PDEVICE_OBJECT fdo, PVOID, PVOID) {
    DEVICE_EXTENSION* pdx = Extension(fdo);
    URB urb;

    // The device descriptor is read straight into the extension, which keeps it after the start.
    UsbBuildGetDescriptorRequest(&urb, sizeof(URB_CONTROL_DESCRIPTOR_REQUEST),
                                 USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, &pdx->DeviceDescriptor, nullptr,
                                 sizeof(USB_DEVICE_DESCRIPTOR), nullptr);
    NTSTATUS status = SendAwaitUrb(fdo, &urb);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    if (!DeviceDescriptorIsWellFormed(reinterpret_cast<UCHAR*>(&pdx->DeviceDescriptor),
                                      Transferred(urb))) {
        DbgPrint("KORVEL - Malformed device descriptor\n");
        return STATUS_DEVICE_DATA_ERROR;
    }
    // These lines are only logged; a failed string does not stop the start.
    PrintString(fdo, pdx->DeviceDescriptor.iManufacturer, "KORVEL - Configuring device from %ws\n");
    PrintString(fdo, pdx->DeviceDescriptor.iProduct, "KORVEL - Product is %ws\n");
    PrintString(fdo, pdx->DeviceDescriptor.iSerialNumber, "KORVEL - Serial number is %ws\n");

    // Only the 9-byte header is read first, to learn wTotalLength for the full read.
    USB_CONFIGURATION_DESCRIPTOR head;
    UsbBuildGetDescriptorRequest(&urb, sizeof(URB_CONTROL_DESCRIPTOR_REQUEST),
                                 USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, &head, nullptr,
                                 sizeof head, nullptr);
    status = SendAwaitUrb(fdo, &urb);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    if (!ConfigurationHeaderIsWellFormed(reinterpret_cast<UCHAR*>(&head), Transferred(urb))) {
        DbgPrint("KORVEL - Malformed configuration descriptor\n");
        return STATUS_DEVICE_DATA_ERROR;
    }
    const ULONG total = head.wTotalLength;
    // The buffer is sized exactly to the header's total.
    auto* cd = static_cast<USB_CONFIGURATION_DESCRIPTOR*>(
        ExAllocatePoolWithTag(NonPagedPool, total, LUMODRV_POOL_TAG));
    if (cd == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    UsbBuildGetDescriptorRequest(&urb, sizeof(URB_CONTROL_DESCRIPTOR_REQUEST),
                                 USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, cd, nullptr, total,
                                 nullptr);
    status = SendAwaitUrb(fdo, &urb);
    if (!NT_SUCCESS(status)) {
        ExFreePool(cd);
        return status;
    }
    // The check gets both the bytes this read sent and the total from the first read, so a device
    // whose second read reports a different total is refused.
    if (!ConfigurationIsWellFormed(reinterpret_cast<UCHAR*>(cd), Transferred(urb), total)) {
        DbgPrint("KORVEL - Malformed configuration descriptor\n");
        ExFreePool(cd);
        return STATUS_DEVICE_DATA_ERROR;
    }
    PrintString(fdo, cd->iConfiguration, "KORVEL - Selecting configuration named %ws\n");

    // Every -1 argument matches anything, so this takes the first interface descriptor in the
    // configuration.
    USB_INTERFACE_DESCRIPTOR* id = USBD_ParseConfigurationDescriptorEx(cd, cd, -1, -1, -1, -1, -1);
    if (id == nullptr) {
        ExFreePool(cd);
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    }
    PrintString(fdo, id->iInterface, "KORVEL - Selecting interface named %ws\n");

    // The list ends with a null entry. USBD_CreateConfigurationRequestEx sets each entry's
    // Interface to point into the URB it allocates.
    USBD_INTERFACE_LIST_ENTRY interfaces[2] = {{id, nullptr}, {nullptr, nullptr}};
    PURB selurb = USBD_CreateConfigurationRequestEx(cd, interfaces);
    if (selurb == nullptr) {
        ExFreePool(cd);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The endpoint check comes after the request is built, so on refusal both the URB and the
    // descriptor are freed; nothing has been selected yet.
    if (!EndpointsAreTheBoards(cd, id)) {
        ExFreePool(selurb);
        ExFreePool(cd);
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    }
    status = SendAwaitUrb(fdo, selurb);
    if (!NT_SUCCESS(status)) {
        ExFreePool(selurb);
        ExFreePool(cd);
        return status;
    }
    // The handles are copied out before selurb is freed, because interfaces[0].Interface points
    // into it. The pipes follow the endpoint descriptors' order, which the check fixed as OUT then
    // IN.
    pdx->ConfigurationHandle = selurb->UrbSelectConfiguration.ConfigurationHandle;
    pdx->OutPipe = interfaces[0].Interface->Pipes[0].PipeHandle;
    pdx->InPipe = interfaces[0].Interface->Pipes[1].PipeHandle;
    // The extension takes ownership of cd, and StopDevice frees it.
    pdx->ConfigurationDescriptor = cd;
    ExFreePool(selurb);
    return STATUS_SUCCESS;
}

void StopDevice(PDEVICE_OBJECT fdo, BOOLEAN turn_off) {
    DEVICE_EXTENSION* pdx = Extension(fdo);
    // Polling is cancelled before the device is deconfigured.
    CancelPolling(pdx, nullptr);
    if (turn_off) {
        URB urb;
        // A select-configuration request with no descriptor returns the device to the unconfigured
        // state; its result is ignored.
        UsbBuildSelectConfigurationRequest(&urb, sizeof(URB_SELECT_CONFIGURATION), nullptr);
        SendAwaitUrb(fdo, &urb);
    }
    if (pdx->ConfigurationDescriptor != nullptr) {
        ExFreePool(pdx->ConfigurationDescriptor);
        // Clearing the pointer makes a second stop skip the free.
        pdx->ConfigurationDescriptor = nullptr;
    }
}
