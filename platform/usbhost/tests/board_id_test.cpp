/*
 * Tests the board-id helpers. ParseUsbId takes exactly four hex digits, a colon and four more, in
 * either case, with nothing around them. FormatUsbId writes four lower-case digits each side, and
 * BoardIdFromEnvironment reads EVK_USB_ID, falling back to kDefaultBoardId with a message when the
 * text does not parse.
 */
#include "platform/usbhost/board_id.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace usbhost {
namespace {

TEST(BoardId, ParsesVendorAndProductInHex) {
    struct Case {
        const char* text;
        std::optional<UsbId> id;
    } cases[] = {
        {"1209:4417", UsbId{0x1209, 0x4417}},
        {"abcd:EF01", UsbId{0xABCD, 0xEF01}},
        {"0000:ffff", UsbId{0x0000, 0xFFFF}},
        {"1209:441", std::nullopt},   // three digits
        {"1209:44170", std::nullopt}, // five
        {"12094417", std::nullopt},   // no colon
        {"1209-4417", std::nullopt},
        {"12g9:4417", std::nullopt},
        {" 1209:4417", std::nullopt},
        {"1209:4417:", std::nullopt},
        {":", std::nullopt},
        {"", std::nullopt},
    };
    // The quoted text names the failing case, and the quotes make a leading space or the empty
    // string visible.
    for (const Case& c : cases) {
        EXPECT_EQ(ParseUsbId(c.text), c.id) << '"' << c.text << '"';
    }
}

TEST(BoardId, FormatsAsItIsParsed) {
    EXPECT_EQ(FormatUsbId({0x1209, 0x4417}), "1209:4417");
    EXPECT_EQ(FormatUsbId({0xABCD, 0x000F}), "abcd:000f");
}

TEST(BoardId, EnvironmentOverridesTheSimulatedBoardsId) {
    // Cleared first, so the default case does not depend on the shell that ran the tests.
    unsetenv("EVK_USB_ID");
    EXPECT_EQ(BoardIdFromEnvironment(), kDefaultBoardId);
    setenv("EVK_USB_ID", "04d8:000a", 1);
    std::string problem;
    EXPECT_EQ(BoardIdFromEnvironment(&problem), (UsbId{0x04D8, 0x000A}));
    EXPECT_EQ(problem, "");
    setenv("EVK_USB_ID", "board", 1);
    EXPECT_EQ(BoardIdFromEnvironment(&problem), kDefaultBoardId);
    EXPECT_EQ(problem, "EVK_USB_ID=board is not vvvv:pppp in hexadecimal; 1209:4417 is used.");
    // Cleared again, so later tests in the same process see the default.
    unsetenv("EVK_USB_ID");
}

} // namespace
} // namespace usbhost
