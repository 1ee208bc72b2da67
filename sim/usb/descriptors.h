// The descriptors the board's USB device reports: the board's own, and
// faulty layouts that tests plug in to see the host refuse them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace sim {

enum class UsbLayout {
    Board,
    // Endpoints the driver does not accept.
    ThreeEndpoints,
    InEndpointFirst,
    HighSpeedPackets, // both endpoints of 512-byte packets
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

// Descriptors a device reports, by type and index, whatever they hold.
struct DescriptorSet {
    std::map<std::pair<uint8_t, uint8_t>, std::vector<uint8_t>> entries;
    // Empty when the device has none of that type and index (it stalls).
    std::vector<uint8_t> find(uint8_t type, uint8_t index) const;
};

// Descriptors from bytes, for devices made up by a fuzzer: the device
// descriptor (a length byte, then its bytes), the configuration
// descriptor (a 16-bit length, least significant byte first, then its
// bytes), then string descriptors (index, length byte, bytes) to the end.
// Lengths here are how many bytes the device sends, not what the
// descriptors' own length fields say; bytes that run out end the set.
DescriptorSet DescriptorsFromBytes(const uint8_t* data, std::size_t size);
// A layout's descriptors in that form (string descriptors 0 to 5).
std::vector<uint8_t> DescriptorBytes(UsbLayout layout);

} // namespace sim
