/*
 * Turns "vvvv:pppp" text into a vendor and product id and back, and takes the board's id from
 * EVK_USB_ID, falling back to kDefaultBoardId when the variable is unset, empty or unparsable.
 */
#include "platform/usbhost/board_id.h"

#include <cstdio>
#include <cstdlib>

namespace usbhost {

namespace {

// Exactly four hex digits, so "0x12", "+123" or "12345" all fail; "1209" gives 0x1209.
std::optional<uint16_t> parse_hex16(std::string_view text) {
    if (text.size() != 4) {
        return std::nullopt;
    }
    uint16_t value = 0;
    for (char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = static_cast<uint16_t>(value << 4 | digit);
    }
    return value;
}

} // namespace

std::optional<UsbId> ParseUsbId(std::string_view text) {
    // Only the first colon splits, so "1209:44:17" leaves "44:17" as the product, which then
    // fails.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto vendor = parse_hex16(text.substr(0, colon));
    const auto product = parse_hex16(text.substr(colon + 1));
    if (!vendor || !product) {
        return std::nullopt;
    }
    return UsbId{*vendor, *product};
}

std::string FormatUsbId(UsbId id) {
    // Nine characters plus the terminator; a 16-bit value never needs more than four digits, so
    // nothing is cut.
    char text[10];
    std::snprintf(text, sizeof text, "%04x:%04x", id.vendor, id.product);
    return text;
}

UsbId BoardIdFromEnvironment(std::string* problem) {
    const char* value = std::getenv("EVK_USB_ID");
    // An empty value counts as unset and reports no problem.
    if (value == nullptr || *value == '\0') {
        return kDefaultBoardId;
    }
    if (const auto id = ParseUsbId(value)) {
        return *id;
    }
    if (problem != nullptr) {
        *problem = std::string("EVK_USB_ID=") + value + " is not vvvv:pppp in hexadecimal; " +
                   FormatUsbId(kDefaultBoardId) + " is used.";
    }
    return kDefaultBoardId;
}

} // namespace usbhost
