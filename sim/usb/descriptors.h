// The descriptors the board's USB device reports: the board's own, and
// faulty layouts that tests plug in to see the host refuse them.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

enum class UsbLayout {
    Board,
    // Endpoints the driver does not accept.
    ThreeEndpoints,
    InEndpointFirst,
    NoStrings,
    // Lengths that lie.
    ShortDeviceDescriptor,  // 12 of the 18 bytes
    TotalLengthBelowHeader, // wTotalLength 5, less than the configuration header
    TotalLengthBeyondData,  // wTotalLength 20 bytes more than the device sends
    ZeroLengthDescriptor,   // a descriptor of bLength 0 among the endpoints
    DescriptorPastEnd,      // the last endpoint's bLength runs past wTotalLength
    ShortStringDescriptor,  // the product string sends fewer bytes than its bLength
    ShortLanguageList,      // string descriptor 0 without a language
    OddStringLength,        // the product string has an odd bLength (a stray byte)
};

// The descriptor of a type (1 device, 2 configuration, 3 string) and index,
// as the device sends it; empty when the device has none (it stalls).
std::vector<uint8_t> UsbDescriptor(UsbLayout layout, uint8_t type, uint8_t index);

} // namespace sim
