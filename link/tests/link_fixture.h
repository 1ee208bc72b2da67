// The program's command link on the simulated bench, headless, with the
// board's USB trace recorded. Every test starts from the same board and
// settings, however the one before it ended (an ASSERT returns early), so
// the tests can run in any order.
#pragma once

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "app/startup.h"
#include "capture/capture.h"
#include "link/link.h"
#include "lumolink/simulated_bench.h"
#include "platform/kernel/user_face.h"
#include "platform/testing/eventually.h"
#include "platform/testing/trace_recorder.h"
#include "platform/ui/popup_script.h"
#include "platform/ui/userint.h"
#include "sim/usb/usb_device.h"

namespace link_testing {

inline testing_support::TraceRecorder trace;

inline int trace_count(const std::string& text) {
    return trace.count(text);
}

using testing_support::eventually;

// Faults planted from another thread during a stream wait for events on
// the board's side, never for a time: on a loaded machine the exchange
// before the stream can take longer than any fixed delay, and a fault
// planted then hits the flush instead of the stream.
inline bool wait_for_stream_packet() {
    return eventually([] { return trace_count("USB OUT  F8") > 0; });
}
// Until `blocks` blocks of the stream have reached the host.
inline bool wait_for_stream_blocks(int blocks) {
    return eventually([blocks] { return trace_count("(60 bytes)") >= blocks; });
}

class Link : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The board's real rate; the streams slow it down (see link_test).
        setenv("EVK_SIM_TIME_SCALE", "1", 1);
        static char name[] = "link_test";
        static char* argv[] = {name, nullptr};
        ASSERT_EQ(ui::InitUserInterface(1, argv), ui::kUiOk);
        ui::SetCallbackTable(EVK4417_callbacks);
        start_program();
        ASSERT_NE(lumo::Bench(), nullptr);
        lumo::Bench()->board().usb().on_trace = trace.hook();
        initial_line() = lumo::Bench()->board().line().settings();
        initial_delay() = data_delay;
    }
    void SetUp() override {
        if (!lumo::Bench()->plugged()) {
            Lumo_Close(usbHandle);
            usbHandle = nullptr;
            lumo::Bench()->plug();
        }
        if (usbHandle == nullptr) {
            ui::ChooseMenuItem(menu_bar(), MAINMENU_BOARD_USB, pnl_start);
        }
        ASSERT_NE(usbHandle, nullptr);
        ui::script::ClearShownPopups();
        ui::ClearStdioWindow();
        trace.clear();
    }
    void TearDown() override {
        kernel::user::PauseDeviceControls(false);
        sim::SimBoard& board = lumo::Bench()->board();
        board.usb().clear_faults();
        board.set_time_scale(1.0);
        board.line().set(initial_line());
        samples = 16;
        samples_index = 0;
        channels = 2;
        data_delay = initial_delay();
        if (lumo::Bench()->plugged() && usbHandle != nullptr && !ui::QuitRequested()) {
            // The registers the tests change, back to what the others
            // expect: cycle count 4000, register 14 zero, E pulses at
            // 100 pulses/s.
            Fun_USB(0x4A, 0xA0, 0x0F, 0, 24, nullptr);
            Fun_USB(0x5C, 0, 0, 0, 24, nullptr);
            Fun_USB(0x64, 0x80, 0x0C, 0, 24, nullptr);
        }
        ui::script::ClearShownPopups();
    }
    static std::vector<ui::script::PopupRecord> popups() { return ui::script::ShownPopups(); }

  private:
    static sim::LineSource::Settings& initial_line() {
        static sim::LineSource::Settings settings;
        return settings;
    }
    static int& initial_delay() {
        static int delay = 0;
        return delay;
    }
};

} // namespace link_testing
