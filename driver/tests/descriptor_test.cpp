// Devices whose descriptors lie about their lengths: the driver refuses
// them (or, for a string, skips it) with a line that says why, reads
// nothing past what the device sent, and leaves nothing behind.
#include "driver_fixture.h"

namespace {

// Runs the driver start against simulated boards whose descriptors are malformed, and runs the
// configuration check by itself against edited copies of the board's configuration descriptor.
// Each MalformedDevice case names a layout, the start status it expects, a log line that must
// appear and one that must not. The line that must not appear shows that the start stopped before
// that step. Fatal layouts must leave no device, no configuration and only the registry path in
// pool, while string faults must let the start succeed. ConfigurationCheck changes one byte, or
// appends one, and compares the result of ConfigurationIsWellFormed with the expected verdict.
struct Malformed {
    sim::UsbLayout layout;
    const char* name;
    NTSTATUS start;
    const char* line;   // printed
    const char* absent; // not printed
};

// Lets gtest name a case in its output by the name field instead of dumping the struct's bytes.
void PrintTo(const Malformed& c, std::ostream* out) {
    *out << c.name;
}

class MalformedDevice : public DriverFixture, public ::testing::WithParamInterface<Malformed> {
  protected:
    // Each case plugs the board with its own layout, paced as in the default fixture.
    void SetUp() override { SetUpBoard(GetParam().layout, /*unpaced=*/false); }
};

TEST_P(MalformedDevice, IsRefusedWithAReason) {
    const Malformed& c = GetParam();
    EXPECT_EQ(plugged, c.start);
    const std::string log = kernel::DebugOutput();
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    // A null absent skips this check, for the case where every line should print.
    if (c.absent != nullptr) {
        EXPECT_EQ(log.find(c.absent), std::string::npos) << log;
    }
    // A string failure only loses a line, so the device must stay present and the teardown checks
    // below do not apply.
    if (NT_SUCCESS(c.start)) {
        EXPECT_TRUE(kernel::Pnp().device_present());
        return;
    }
    EXPECT_FALSE(kernel::Pnp().device_present());
    // The board must never have been configured, which shows that the refusal came before the
    // select-configuration request.
    EXPECT_FALSE(board->usb().configured());
    EXPECT_EQ(kernel::PoolOutstandingText(), "'Wdm ' 1") << "only the registry path is left";
}

constexpr const char* kBadConfiguration = "KORVEL - Malformed configuration descriptor\n";

// The final lambda names each instance after its case's name field.
INSTANTIATE_TEST_SUITE_P(
    Layouts, MalformedDevice,
    ::testing::Values(Malformed{sim::UsbLayout::ShortDeviceDescriptor, "ShortDeviceDescriptor",
                                STATUS_DEVICE_DATA_ERROR, "KORVEL - Malformed device descriptor\n",
                                "KORVEL - Configuring"},
                      Malformed{sim::UsbLayout::TotalLengthBelowHeader, "TotalLengthBelowHeader",
                                STATUS_DEVICE_DATA_ERROR, kBadConfiguration, "KORVEL - Selecting"},
                      Malformed{sim::UsbLayout::TotalLengthBeyondData, "TotalLengthBeyondData",
                                STATUS_DEVICE_DATA_ERROR, kBadConfiguration, "KORVEL - Selecting"},
                      Malformed{sim::UsbLayout::ZeroLengthDescriptor, "ZeroLengthDescriptor",
                                STATUS_DEVICE_DATA_ERROR, kBadConfiguration, "KORVEL - Selecting"},
                      Malformed{sim::UsbLayout::DescriptorPastEnd, "DescriptorPastEnd",
                                STATUS_DEVICE_DATA_ERROR, kBadConfiguration, "KORVEL - Selecting"},
                      // A string that cannot be read only loses its line.
                      Malformed{sim::UsbLayout::ShortStringDescriptor, "ShortStringDescriptor",
                                STATUS_SUCCESS, "KORVEL - Malformed string descriptor 2\n",
                                "KORVEL - Product is"},
                      Malformed{sim::UsbLayout::ShortLanguageList, "ShortLanguageList",
                                STATUS_SUCCESS, "KORVEL - Malformed language list\n",
                                "KORVEL - Product is"},
                      Malformed{sim::UsbLayout::OddStringLength, "OddStringLength", STATUS_SUCCESS,
                                "KORVEL - Product is EVK4417U\n", nullptr}),
    [](const ::testing::TestParamInfo<Malformed>& param) { return param.param.name; });

} // namespace

namespace {

// The configuration check on its own, against the board's configuration
// descriptor with one byte changed.
struct Edit {
    const char* name;
    size_t offset; // 0xFF: append a byte
    uint8_t value;
    bool well_formed;
};

void PrintTo(const Edit& e, std::ostream* out) {
    *out << e.name;
}

class ConfigurationCheck : public ::testing::TestWithParam<Edit> {};

TEST_P(ConfigurationCheck, EveryLengthIsInsideTheTotal) {
    std::vector<uint8_t> d = sim::UsbDescriptor(sim::UsbLayout::Board, 2, 0);
    // wTotalLength sits little-endian at bytes 2 and 3; the assert ties the generated descriptor's
    // size to it.
    const ULONG total = d[2] | (d[3] << 8);
    ASSERT_EQ(d.size(), total);
    const Edit& e = GetParam();
    // Offset 0xFF is the append marker, past every real offset in this descriptor.
    if (e.offset == 0xFF) {
        d.push_back(e.value); // one byte more than the total
    } else {
        d[e.offset] = e.value;
    }
    // The count passed as transferred is the edited vector's size, while total stays the original
    // value, as if it came from the first read.
    EXPECT_EQ(ConfigurationIsWellFormed(d.data(), static_cast<ULONG>(d.size()), total) != FALSE,
              e.well_formed);
}

// The board's layout: configuration at 0, interface at 9, endpoints at 18 and 25.
INSTANTIATE_TEST_SUITE_P(Edits, ConfigurationCheck,
                         ::testing::Values(Edit{"Unchanged", 5, 1, true},
                                           Edit{"HeaderOf8Bytes", 0, 8, false},
                                           Edit{"TotalChangedOnTheSecondRead", 2, 40, false},
                                           Edit{"InterfaceOf8Bytes", 9, 8, false},
                                           Edit{"EndpointOf6Bytes", 18, 6, false},
                                           Edit{"DescriptorOf1Byte", 25, 1, false},
                                           Edit{"MoreBytesThanTheTotal", 0xFF, 0, false}),
                         [](const ::testing::TestParamInfo<Edit>& param) {
                             // Each instance is named after its Edit. Unchanged must pass; an
                             // 8-byte header, a changed wTotalLength, an 8-byte interface, a
                             // 6-byte endpoint, a 1-byte descriptor and a transfer longer than the
                             // total must all fail.
                             return param.param.name;
                         });

} // namespace
