// The USB bus interface of the kernel stand-in: descriptors, USB request
// blocks (URBs) and the helpers that build them, as documented for the USB
// driver stack. Layouts are our own.
#pragma once

#include "platform/kernel/wdm.h"

#pragma pack(push, 1)
// Packed so the struct has the 18-byte layout of the descriptor as read from the device; the
// static_assert below fails the build if packing is lost.
struct USB_DEVICE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT bcdUSB;
    UCHAR bDeviceClass;
    UCHAR bDeviceSubClass;
    UCHAR bDeviceProtocol;
    UCHAR bMaxPacketSize0;
    USHORT idVendor;
    USHORT idProduct;
    USHORT bcdDevice;
    UCHAR iManufacturer;
    UCHAR iProduct;
    UCHAR iSerialNumber;
    UCHAR bNumConfigurations;
};
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18);

// wTotalLength counts this descriptor plus every interface and endpoint descriptor after it;
// USBD_ParseConfigurationDescriptorEx walks no further than that.
struct USB_CONFIGURATION_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT wTotalLength;
    UCHAR bNumInterfaces;
    UCHAR bConfigurationValue;
    UCHAR iConfiguration;
    UCHAR bmAttributes;
    UCHAR MaxPower;
};
static_assert(sizeof(USB_CONFIGURATION_DESCRIPTOR) == 9);

// bNumEndpoints sizes the pipe array of the select-configuration URB built by
// USBD_CreateConfigurationRequestEx.
struct USB_INTERFACE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bInterfaceNumber;
    UCHAR bAlternateSetting;
    UCHAR bNumEndpoints;
    UCHAR bInterfaceClass;
    UCHAR bInterfaceSubClass;
    UCHAR bInterfaceProtocol;
    UCHAR iInterface;
};

// Per the USB specification, bit 7 of bEndpointAddress gives the direction (set for IN) and the
// low two bits of bmAttributes give the transfer type.
struct USB_ENDPOINT_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bEndpointAddress;
    UCHAR bmAttributes;
    USHORT wMaxPacketSize;
    UCHAR bInterval;
};

// bString is a variable-length tail: bLength is the size of the whole descriptor in bytes, so it
// holds (bLength - 2) / 2 UTF-16 units, for example 3 units when bLength is 8.
struct USB_STRING_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    WCHAR bString[1];
};
#pragma pack(pop)

// The bDescriptorType values; the parser compares the second byte of each descriptor with
// USB_INTERFACE_DESCRIPTOR_TYPE.
constexpr UCHAR USB_DEVICE_DESCRIPTOR_TYPE = 1;
constexpr UCHAR USB_CONFIGURATION_DESCRIPTOR_TYPE = 2;
constexpr UCHAR USB_STRING_DESCRIPTOR_TYPE = 3;
constexpr UCHAR USB_INTERFACE_DESCRIPTOR_TYPE = 4;
constexpr UCHAR USB_ENDPOINT_DESCRIPTOR_TYPE = 5;
// The transfer-type value found in the low two bits of bmAttributes for a bulk endpoint.
constexpr UCHAR USB_ENDPOINT_TYPE_BULK = 2;

// ---- URBs -----------------------------------------------------------------------

using USBD_STATUS = int32_t;
// USBD_STATUS is signed, so the casts keep the hex bit patterns while the values above 0x7FFFFFFF
// become negative int32_t.
constexpr USBD_STATUS USBD_STATUS_SUCCESS = 0;
constexpr USBD_STATUS USBD_STATUS_STALL_PID = static_cast<USBD_STATUS>(0xC0000004);
constexpr USBD_STATUS USBD_STATUS_DEV_NOT_RESPONDING = static_cast<USBD_STATUS>(0xC0000005);
constexpr USBD_STATUS USBD_STATUS_CANCELED = static_cast<USBD_STATUS>(0xC0010000);
constexpr USBD_STATUS USBD_STATUS_INVALID_PARAMETER = static_cast<USBD_STATUS>(0x80000300);
constexpr USBD_STATUS USBD_STATUS_DEVICE_GONE = static_cast<USBD_STATUS>(0xC0007000);

using USBD_PIPE_HANDLE = void*;
using USBD_CONFIGURATION_HANDLE = void*;
using USBD_INTERFACE_HANDLE = void*;

// Written to Hdr.Function; it says which member of the URB union a request is built as.
constexpr USHORT URB_FUNCTION_SELECT_CONFIGURATION = 0x0000;
constexpr USHORT URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER = 0x0009;
constexpr USHORT URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE = 0x000B;
constexpr USHORT URB_FUNCTION_VENDOR_DEVICE = 0x0017;
constexpr USHORT URB_FUNCTION_RESET_PIPE = 0x001E;

// Bits of TransferFlags; the two may be combined with bitwise OR.
constexpr ULONG USBD_TRANSFER_DIRECTION_IN = 0x01;
constexpr ULONG USBD_SHORT_TRANSFER_OK = 0x02;

// The common start of every URB: Length is the byte size of the whole request, Function selects
// the layout that follows.
struct URB_HEADER {
    USHORT Length;
    USHORT Function;
    USBD_STATUS Status;
    PVOID UsbdDeviceHandle;
    ULONG UsbdFlags;
};

// Listed in the same order as the endpoint transfer-type values, so a bulk endpoint's type 2 lines
// up with UsbdPipeTypeBulk.
enum USBD_PIPE_TYPE {
    UsbdPipeTypeControl,
    UsbdPipeTypeIsochronous,
    UsbdPipeTypeBulk,
    UsbdPipeTypeInterrupt
};

// PipeHandle is what bulk and pipe URBs name; USBD_CreateConfigurationRequestEx sets
// MaximumTransferSize to 4096 and leaves every other field zero.
struct USBD_PIPE_INFORMATION {
    USHORT MaximumPacketSize;
    UCHAR EndpointAddress;
    UCHAR Interval;
    USBD_PIPE_TYPE PipeType;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG MaximumTransferSize;
    ULONG PipeFlags;
};

// Pipes[1] is a variable-length tail; Length is the byte size including the extra pipes, as
// computed in USBD_CreateConfigurationRequestEx.
struct USBD_INTERFACE_INFORMATION {
    USHORT Length;
    UCHAR InterfaceNumber;
    UCHAR AlternateSetting;
    UCHAR Class;
    UCHAR SubClass;
    UCHAR Protocol;
    UCHAR Reserved;
    USBD_INTERFACE_HANDLE InterfaceHandle;
    ULONG NumberOfPipes;
    USBD_PIPE_INFORMATION Pipes[1];
};

// Interface is the last member so that its pipe array can run past the end of the struct into the
// larger allocation.
struct URB_SELECT_CONFIGURATION {
    URB_HEADER Hdr;
    USB_CONFIGURATION_DESCRIPTOR* ConfigurationDescriptor; // null: unconfigure
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    USBD_INTERFACE_INFORMATION Interface;
};

// Index and DescriptorType pick the descriptor, LanguageId applies to string descriptors, and at
// most TransferBufferLength bytes go to TransferBuffer.
struct URB_CONTROL_DESCRIPTOR_REQUEST {
    URB_HEADER Hdr;
    PVOID Reserved;
    ULONG Reserved0;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PVOID TransferBufferMDL;
    PVOID UrbLink;
    UCHAR Reserved1[8];
    USHORT Reserved2;
    UCHAR Index;
    UCHAR DescriptorType;
    USHORT LanguageId;
    USHORT Reserved3;
};

// PipeHandle selects the endpoint; the direction and short-transfer bits go in TransferFlags.
struct URB_BULK_OR_INTERRUPT_TRANSFER {
    URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PVOID TransferBufferMDL;
    PVOID UrbLink;
};

// Request, Value and Index become the fields of the setup packet; Hdr.Function is passed in by the
// caller of UsbBuildVendorRequest.
struct URB_CONTROL_VENDOR_OR_CLASS_REQUEST {
    URB_HEADER Hdr;
    PVOID Reserved;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PVOID TransferBufferMDL;
    PVOID UrbLink;
    UCHAR Reserved1[8];
    UCHAR RequestTypeReservedBits;
    UCHAR Request;
    USHORT Value;
    USHORT Index;
    USHORT Reserved2;
};

// Names the pipe for a request that acts on a whole pipe rather than moving data.
struct URB_PIPE_REQUEST {
    URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG Reserved;
};

// Every member begins with a URB_HEADER, so UrbHeader reads the length, function and status
// whichever layout was built.
union URB {
    URB_HEADER UrbHeader;
    URB_SELECT_CONFIGURATION UrbSelectConfiguration;
    URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
    URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
    URB_CONTROL_VENDOR_OR_CLASS_REQUEST UrbControlVendorClassRequest;
    URB_PIPE_REQUEST UrbPipeRequest;
};
using PURB = URB*;

// Internal device-control codes of the USB bus driver.
constexpr ULONG IOCTL_INTERNAL_USB_SUBMIT_URB = 0x220003;
constexpr ULONG IOCTL_INTERNAL_USB_CYCLE_PORT = 0x22001F;

// ---- helpers ------------------------------------------------------------------

void UsbBuildGetDescriptorRequest(PURB urb, USHORT length, UCHAR type, UCHAR index, USHORT language,
                                  PVOID buffer, PVOID mdl, ULONG buffer_length, PURB link);
// Each builder below zeroes its view of the URB before filling it, so any field it does not set
// reads as zero.
void UsbBuildInterruptOrBulkTransferRequest(PURB urb, USHORT length, USBD_PIPE_HANDLE pipe,
                                            PVOID buffer, PVOID mdl, ULONG buffer_length,
                                            ULONG flags, PURB link);
void UsbBuildVendorRequest(PURB urb, USHORT function, USHORT length, ULONG flags,
                           UCHAR reserved_bits, UCHAR request, USHORT value, USHORT index,
                           PVOID buffer, PVOID mdl, ULONG buffer_length, PURB link);
// length must be the full allocated size, which can exceed sizeof(URB_SELECT_CONFIGURATION) once
// the interface has more than one pipe.
void UsbBuildSelectConfigurationRequest(PURB urb, USHORT length,
                                        USB_CONFIGURATION_DESCRIPTOR* configuration);

// USBD_CreateConfigurationRequestEx reads only list[0], and writes into its Interface a pointer
// into the URB it returns.
struct USBD_INTERFACE_LIST_ENTRY {
    USB_INTERFACE_DESCRIPTOR* InterfaceDescriptor;
    USBD_INTERFACE_INFORMATION* Interface;
};

// The first interface descriptor at or after start that matches (-1 matches anything).
USB_INTERFACE_DESCRIPTOR*
USBD_ParseConfigurationDescriptorEx(USB_CONFIGURATION_DESCRIPTOR* configuration, PVOID start,
                                    LONG number, LONG setting, LONG klass, LONG subclass,
                                    LONG protocol);
// Allocates (pool tag "USBD") a select-configuration URB for the listed
// interfaces, filling each entry's Interface; free it with ExFreePool.
PURB USBD_CreateConfigurationRequestEx(USB_CONFIGURATION_DESCRIPTOR* configuration,
                                       USBD_INTERFACE_LIST_ENTRY* list);
