// What the device reports about its descriptors is checked before any of
// it is used: a device that lies about a length is refused rather than
// read past, or walked in circles.
#include "driver/driver.h"

namespace {

constexpr ULONG kDeviceDescriptorLength = 18;
constexpr ULONG kConfigurationHeaderLength = 9;
constexpr ULONG kInterfaceDescriptorLength = 9;
constexpr ULONG kEndpointDescriptorLength = 7;

} // namespace

BOOLEAN DeviceDescriptorIsWellFormed(const UCHAR* data, ULONG transferred) {
    return transferred == kDeviceDescriptorLength && data[0] == kDeviceDescriptorLength &&
           data[1] == USB_DEVICE_DESCRIPTOR_TYPE;
}

BOOLEAN ConfigurationHeaderIsWellFormed(const UCHAR* data, ULONG transferred) {
    if (transferred < kConfigurationHeaderLength || data[0] < kConfigurationHeaderLength ||
        data[1] != USB_CONFIGURATION_DESCRIPTOR_TYPE) {
        return FALSE;
    }
    const ULONG total = data[2] | (data[3] << 8);
    return total >= data[0];
}

BOOLEAN ConfigurationIsWellFormed(const UCHAR* data, ULONG transferred, ULONG total) {
    // The whole configuration, as long as its header said both times, and
    // every descriptor in it inside it.
    if (transferred != total || !ConfigurationHeaderIsWellFormed(data, transferred) ||
        static_cast<ULONG>(data[2] | (data[3] << 8)) != total) {
        return FALSE;
    }
    for (ULONG offset = 0; offset < total;) {
        const ULONG left = total - offset;
        const ULONG length = data[offset];
        if (left < 2 || length < 2 || length > left) {
            return FALSE;
        }
        const UCHAR type = data[offset + 1];
        if ((type == USB_INTERFACE_DESCRIPTOR_TYPE && length < kInterfaceDescriptorLength) ||
            (type == USB_ENDPOINT_DESCRIPTOR_TYPE && length < kEndpointDescriptorLength)) {
            return FALSE;
        }
        offset += length;
    }
    return TRUE;
}

BOOLEAN StringDescriptorIsWellFormed(const UCHAR* data, ULONG transferred, ULONG least_length) {
    return transferred >= 2 && data[1] == USB_STRING_DESCRIPTOR_TYPE && data[0] >= least_length &&
           data[0] >= 2 && data[0] <= transferred;
}
