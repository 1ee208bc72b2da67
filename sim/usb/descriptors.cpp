/*
 * Builds the USB descriptors the simulated device reports for each layout: one well-formed board
 * layout, plus variants that break a single rule each. UsbDescriptor picks the device,
 * configuration or string descriptor by type. DescriptorBytes packs a layout's descriptors into a
 * length-prefixed byte form. DescriptorsFromBytes reads that form back into a DescriptorSet, which
 * the device serves in place of a layout once one is installed.
 */
#include "sim/usb/descriptors.h"

#include <algorithm>
#include <string>

namespace sim {

namespace {

constexpr uint8_t kDescriptorDevice = 1, kDescriptorConfiguration = 2, kDescriptorString = 3;

// Low byte first, as USB multi-byte fields are laid out.
void put16(std::vector<uint8_t>& d, uint16_t v) {
    d.push_back(static_cast<uint8_t>(v));
    d.push_back(static_cast<uint8_t>(v >> 8));
}

// Each character becomes one UTF-16LE code unit with a zero high byte, so bLength is 2 + 2 ×
// length; "SIM-0001" gives 18 bytes.
std::vector<uint8_t> string_descriptor(const std::string& text) {
    std::vector<uint8_t> d{static_cast<uint8_t>(2 + 2 * text.size()), kDescriptorString};
    for (char c : text) {
        put16(d, static_cast<uint8_t>(c));
    }
    return d;
}

// Fields after bcdUSB: class, subclass and protocol 0xFF, and 64 as endpoint 0's packet size. Then
// come vendor, product and release, then string indexes 1, 2 and 3 (all 0 under NoStrings), then
// one configuration: 18 bytes in all. ShortDeviceDescriptor cuts this to 12 and makes bLength
// agree.
std::vector<uint8_t> device_descriptor(UsbLayout layout) {
    const bool strings = layout != UsbLayout::NoStrings;
    std::vector<uint8_t> d{18, kDescriptorDevice};
    put16(d, 0x0110); // USB 1.1, full speed
    d.insert(d.end(), {0xFF, 0xFF, 0xFF, 64});
    put16(d, 0x1209); // vendor
    put16(d, 0x4417); // product
    put16(d, 0x0100); // release
    d.insert(d.end(), {static_cast<uint8_t>(strings ? 1 : 0), static_cast<uint8_t>(strings ? 2 : 0),
                       static_cast<uint8_t>(strings ? 3 : 0), 1});
    if (layout == UsbLayout::ShortDeviceDescriptor) {
        d.resize(12);
        d[0] = 12;
    }
    return d;
}

// Layout: a 9-byte configuration header, a 9-byte interface descriptor, then 7-byte bulk endpoint
// descriptors (length 7, type 5, address, attributes 0x02, wMaxPacketSize, interval 0).
std::vector<uint8_t> configuration_descriptor(UsbLayout layout) {
    const bool strings = layout != UsbLayout::NoStrings;
    const uint16_t packet = layout == UsbLayout::HighSpeedPackets ? 512 : 64;
    auto endpoint = [packet](std::vector<uint8_t>& d, uint8_t address) {
        d.insert(d.end(), {7, 5, address, 0x02});
        put16(d, packet);
        d.push_back(0);
    };
    std::vector<uint8_t> body;
    const uint8_t endpoints = layout == UsbLayout::ThreeEndpoints ? 3 : 2;
    body.insert(body.end(),
                {9, 4, 0, 0, endpoints, 0xFF, 0xFF, 0xFF, static_cast<uint8_t>(strings ? 5 : 0)});
    // The board itself puts OUT 0x02 before IN 0x82; this variant reverses the order and numbers
    // the IN endpoint 0x81.
    if (layout == UsbLayout::InEndpointFirst) {
        endpoint(body, 0x81);
        endpoint(body, 0x02);
    } else {
        endpoint(body, 0x02);
        if (layout == UsbLayout::ZeroLengthDescriptor) {
            // A zero length byte, type 0x24 and two padding bytes, wedged between the endpoints.
            body.insert(body.end(), {0, 0x24, 0, 0});
        }
        endpoint(body, 0x82);
        if (layout == UsbLayout::ThreeEndpoints) {
            endpoint(body, 0x84);
        }
        if (layout == UsbLayout::DescriptorPastEnd) {
            // body.size() - 7 is the bLength of the last endpoint written, here 0x82; 30 instead
            // of 7 claims 23 bytes past the data.
            body[body.size() - 7] = 30;
        }
    }
    std::vector<uint8_t> d{9, kDescriptorConfiguration};
    // For the board: 9 + 9 + 7 + 7 = 32.
    uint16_t total = static_cast<uint16_t>(9 + body.size());
    if (layout == UsbLayout::TotalLengthBelowHeader) {
        total = 5;
    } else if (layout == UsbLayout::TotalLengthBeyondData) {
        total = static_cast<uint16_t>(total + 20);
    }
    put16(d, total);
    // One interface, configuration value 1, string 4 (or 0), attributes 0x80, and bMaxPower 50 in
    // 2 mA units.
    d.insert(d.end(), {1, 1, static_cast<uint8_t>(strings ? 4 : 0), 0x80, 50});
    d.insert(d.end(), body.begin(), body.end());
    return d;
}

// Index 0 is the language list. Indexes 1 to 5 match the string indexes set in the device,
// configuration and interface descriptors above; any other index is empty, so the device stalls.
std::vector<uint8_t> string(UsbLayout layout, uint8_t index) {
    switch (index) {
    case 0:
        if (layout == UsbLayout::ShortLanguageList) {
            return {2, kDescriptorString};
        }
        return {4, kDescriptorString, 0x09, 0x04}; // English (US)
    case 1:
        return string_descriptor("EVK4417 evaluation board");
    case 2: {
        auto d = string_descriptor("EVK4417U");
        if (layout == UsbLayout::ShortStringDescriptor) {
            d.resize(10); // bLength still says 18
        } else if (layout == UsbLayout::OddStringLength) {
            // 18 bytes plus the stray '!' gives a bLength of 19.
            d.push_back('!');
            d[0] = static_cast<uint8_t>(d.size());
        }
        return d;
    }
    case 3:
        return string_descriptor("SIM-0001");
    case 4:
        return string_descriptor("Bulk channel");
    case 5:
        return string_descriptor("QZ4417 link");
    default:
        return {};
    }
}

} // namespace

// Only configuration index 0 exists. Under NoStrings, every string request is empty, as is any
// unknown type.
std::vector<uint8_t> UsbDescriptor(UsbLayout layout, uint8_t type, uint8_t index) {
    if (type == kDescriptorDevice) {
        return device_descriptor(layout);
    }
    if (type == kDescriptorConfiguration && index == 0) {
        return configuration_descriptor(layout);
    }
    if (type == kDescriptorString && layout != UsbLayout::NoStrings) {
        return string(layout, index);
    }
    return {};
}

std::vector<uint8_t> DescriptorSet::find(uint8_t type, uint8_t index) const {
    const auto it = entries.find({type, index});
    return it == entries.end() ? std::vector<uint8_t>{} : it->second;
}

// Lengths come from the input, not from the descriptors' own bLength fields, so a short or lying
// descriptor survives the round trip. An empty result is not stored, which makes that descriptor
// stall.
DescriptorSet DescriptorsFromBytes(const uint8_t* data, std::size_t size) {
    DescriptorSet set;
    std::size_t at = 0;
    // Up to `length` bytes from here, fewer when the input runs out.
    auto take = [&](std::size_t length) {
        // The bounds checks before each read keep at ≤ size, so this never wraps.
        const std::size_t n = std::min(length, size - at);
        std::vector<uint8_t> bytes(data + at, data + at + n);
        at += n;
        return bytes;
    };
    if (at < size) {
        const std::size_t length = data[at++];
        if (auto d = take(length); !d.empty()) {
            set.entries[{kDescriptorDevice, 0}] = std::move(d);
        }
    }
    if (at + 2 <= size) {
        // Bytes 0x20 0x00 give 32.
        const std::size_t length = data[at] | data[at + 1] << 8;
        at += 2;
        if (auto d = take(length); !d.empty()) {
            set.entries[{kDescriptorConfiguration, 0}] = std::move(d);
        }
    }
    // A repeated index replaces the earlier entry. A single trailing byte is ignored.
    while (at + 2 <= size) {
        const uint8_t index = data[at];
        const std::size_t length = data[at + 1];
        at += 2;
        if (auto d = take(length); !d.empty()) {
            set.entries[{kDescriptorString, index}] = std::move(d);
        }
    }
    return set;
}

// An entry's length prefix is the size actually produced, so ShortStringDescriptor's 10 bytes pack
// as 10 even though their bLength says 18.
std::vector<uint8_t> DescriptorBytes(UsbLayout layout) {
    std::vector<uint8_t> out;
    const auto device = UsbDescriptor(layout, kDescriptorDevice, 0);
    out.push_back(static_cast<uint8_t>(device.size()));
    out.insert(out.end(), device.begin(), device.end());
    const auto configuration = UsbDescriptor(layout, kDescriptorConfiguration, 0);
    put16(out, static_cast<uint16_t>(configuration.size()));
    out.insert(out.end(), configuration.begin(), configuration.end());
    for (uint8_t index = 0; index <= 5; ++index) {
        const auto text = UsbDescriptor(layout, kDescriptorString, index);
        if (!text.empty()) {
            out.push_back(index);
            out.push_back(static_cast<uint8_t>(text.size()));
            out.insert(out.end(), text.begin(), text.end());
        }
    }
    return out;
}

} // namespace sim
