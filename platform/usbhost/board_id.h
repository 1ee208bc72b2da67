// Which USB device is the board: matched by vendor and product id. The
// simulated board reports 1209:4417, and so does the default; EVK_USB_ID
// (four hex digits, a colon, four hex digits) names another.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace usbhost {

struct UsbId {
    uint16_t vendor = 0;
    uint16_t product = 0;
    bool operator==(const UsbId&) const = default;
};

constexpr UsbId kDefaultBoardId{0x1209, 0x4417};

// "vvvv:pppp" in hexadecimal, either case; nothing else is accepted.
std::optional<UsbId> ParseUsbId(std::string_view text);
// "vvvv:pppp", lower case.
std::string FormatUsbId(UsbId id);

// EVK_USB_ID, or the default when it is not set. A value that does not
// parse leaves the default and says so in *problem (when given).
UsbId BoardIdFromEnvironment(std::string* problem = nullptr);

} // namespace usbhost
