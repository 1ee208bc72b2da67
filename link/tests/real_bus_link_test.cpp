// The program on the real bus (LUMO_BUS=usb), end to end: panel callbacks
// and the command link -> lumolink -> lumodrv on the kernel stand-in ->
// libusb -> usbdevfs ioctls (emulated by umockdev) -> the simulated board.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "app/startup.h"
#include "capture/capture.h"
#include "link/link.h"
#include "lumolink/real_bus.h"
#include "platform/ui/popup_script.h"
#include "platform/usbhost/usb_host.h"
#include "sim/board.h"
#include "sim/usbfs/usbfs_board.h"

namespace {

struct Bench {
    sim::SimBoard board;
    sim::UsbfsBoard bus{board.usb()};
    Bench() { bus.plug(); }
};

Bench* bench = nullptr;

class RealBusProgram : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!sim::UsbfsBoard::Available()) {
            return;
        }
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("LUMO_BUS", "usb", 1);
        unsetenv("EVK_USB_ID");
        // Under umockdev the board's node always polls writable, so libusb's
        // event thread never rests: at a real-time priority it would starve
        // the emulation itself.
        setenv("EVK_REALTIME", "0", 1);
        bench = new Bench; // before libusb first looks at the bus
        static char name[] = "real_bus_link_test";
        static char* argv[] = {name, nullptr};
        ASSERT_EQ(ui::InitUserInterface(1, argv), ui::kUiOk);
        ui::SetCallbackTable(EVK4417_callbacks);
        start_program();
    }
    static void TearDownTestSuite() {
        Lumo_Close(usbHandle);
        usbHandle = nullptr;
    }
    void SetUp() override {
        if (!sim::UsbfsBoard::Available()) {
            GTEST_SKIP() << sim::UsbfsBoard::UnavailableReason();
        }
        if (usbHandle == nullptr) {
            ui::ChooseMenuItem(menu_bar(), MAINMENU_BOARD_USB, pnl_start);
        }
        ASSERT_NE(usbHandle, nullptr) << lumo::RealBusProblem();
        ui::script::ClearShownPopups();
    }
    static std::vector<ui::script::PopupRecord> popups() { return ui::script::ShownPopups(); }
};

TEST_F(RealBusProgram, OpeningTheBoardNamesIt) {
    EXPECT_EQ(port_number, SOURCE_BOARD);
    EXPECT_STREQ(DeviceString, "EVK4417U");
}

TEST_F(RealBusProgram, ARegisterIsWrittenAndReadBack) {
    for (int value : {0x123456, 0xF23456, 0}) {
        ASSERT_EQ(Fun_USB(0x5C, value & 0xFF, (value >> 8) & 0xFF, value >> 16, 24, nullptr), 0);
        int read = -1;
        ASSERT_EQ(Fun_USB(0x1C, 0, 0, 0, 24, &read), 0);
        EXPECT_EQ(read & 0xFFFFFF, value) << std::hex << value;
    }
    EXPECT_TRUE(popups().empty());
}

// One result frame on the conversion panel: the RMS values of the line the
// simulated board sees (peaks 0.5 and 0.7 of full scale).
TEST_F(RealBusProgram, ASingleConversionShowsTheLine) {
    ASSERT_EQ(Fun_USB(0x4A, 400 & 0xFF, 400 >> 8, 0, 24, nullptr), 0); // cycle count 400
    ASSERT_EQ(ui::CommitCtrl(pnl_conv, PNL_CONV_SINGLE), ui::kUiOk);
    EXPECT_TRUE(popups().empty());
    double irms = 0, vrms = 0;
    ui::GetCtrlVal(pnl_conv, PNL_CONV_RESULT1, &irms);
    ui::GetCtrlVal(pnl_conv, PNL_CONV_RESULT2, &vrms);
    EXPECT_NEAR(irms, 0.5 / std::sqrt(2.0), 0.03);
    EXPECT_NEAR(vrms, 0.7 / std::sqrt(2.0), 0.03);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer build stalls the receiver for tens of milliseconds now and
// then: there a shorter capture runs, and the long one is left to the
// ordinary build.
constexpr int kCaptureIndex = 6; // 1024 pairs
#else
constexpr int kCaptureIndex = 12; // 65536 pairs
#endif

// A 65536-pair capture arrives whole, and its current channel is the
// line's sine: full amplitude, and no jump where a block was lost or
// repeated.
TEST_F(RealBusProgram, ALongCaptureIsTheSimulatedSignal) {
    // A quarter of the board's pace leaves the receiver 20 ms per block:
    // what a capture stores does not depend on keeping pace, which the
    // capture benchmark measures.
    bench->board.set_time_scale(0.25);
    samples_index = kCaptureIndex;
    samples = 16 << kCaptureIndex;
    channels = 2;
    const int words = 2 * samples;
    bool clean = false;
    for (int attempt = 0; attempt < 3 && !clean; ++attempt) {
        std::fill(std::begin(capture_buffer), std::end(capture_buffer), 0x7FFFFFFF);
        ui::ClearStdioWindow();
        ASSERT_EQ(Fun_USB(0xF8, 0x0E, 0x10, 0, 24, nullptr), 0);
        clean = ui::StdioWindowText().find("Packet OverRun at PC") == std::string::npos;
    }
    bench->board.set_time_scale(1.0);
    samples = 16;
    samples_index = 0;
    ASSERT_TRUE(clean) << "three captures overran";
    ASSERT_NE(capture_buffer[words - 1], 0x7FFFFFFF) << "the capture ended early";
    int32_t low = 0, high = 0, largest_step = 0;
    for (int i = 0; i < words; i += 2) {
        low = std::min(low, capture_buffer[i]);
        high = std::max(high, capture_buffer[i]);
        if (i >= 2) {
            largest_step =
                std::max(largest_step, std::abs(capture_buffer[i] - capture_buffer[i - 2]));
        }
    }
    // 0.5 of full scale (2^23 codes) each way.
    EXPECT_NEAR(high, 0.5 * 8388608, 0.05 * 8388608);
    EXPECT_NEAR(low, -0.5 * 8388608, 0.05 * 8388608);
    // A 50 Hz sine sampled at kilohertz rates moves a few percent of its
    // peak between samples; a lost block jumps much further.
    EXPECT_LT(largest_step, 0.25 * high);
    EXPECT_TRUE(popups().empty());
}

TEST_F(RealBusProgram, PulledOutTheNextExchangeSaysSoAndPluggedBackInItWorks) {
    bench->board.usb().disconnect();
    bench->board.power_lost();
    bench->bus.unplug();
    int value = -1;
    EXPECT_NE(Fun_USB(0x0A, 0, 0, 0, 24, &value), 0);
    ASSERT_FALSE(popups().empty());
    bench->board.usb().connect();
    bench->bus.plug();
    bool back = false;
    for (int i = 0; i < 100 && !back; ++i) {
        ui::script::ClearShownPopups();
        back = lumo::RealBus()->plugged() && Fun_USB(0x0A, 0, 0, 0, 24, &value) == 0;
        if (!back) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_TRUE(back) << "opened again under the program's handle";
}

} // namespace
