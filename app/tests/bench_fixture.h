// The program on the simulated bench, headless, with the board's packets
// recorded at the board as they arrive. Its namespace is `simbench`:
// `bench` is the Harvest+ board's code.
#pragma once

#include <QCoreApplication>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "app/startup.h"
#include "link/link.h"
#include "lumolink/simulated_bench.h"
#include "platform/ui/popup_script.h"
#include "platform/util/utility.h"

namespace simbench {

struct Recorder {
    std::mutex lock;
    std::vector<std::string> out; // packets to the board, "42 01 00 00 00 00"
    std::vector<std::string> in;  // replies from the board
    // Runs on the board's thread for each packet the board receives; it is
    // called through a copy, so state it keeps must be shared.
    std::function<void(const std::string&)> on_packet;
};

inline Recorder& recorder() {
    static Recorder r;
    return r;
}

inline std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') {
        s.pop_back();
    }
    return s;
}

inline void record(const std::string& line) {
    auto& r = recorder();
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard guard(r.lock);
        if (line.rfind("USB OUT  ", 0) == 0) {
            r.out.push_back(trimmed(line.substr(9)));
            hook = r.on_packet;
        } else if (line.rfind("USB IN   ", 0) == 0) {
            std::string bytes = line.substr(9);
            r.in.push_back(trimmed(bytes.substr(0, bytes.find('('))));
        }
    }
    if (hook) {
        hook(trimmed(line.substr(9)));
    }
}

inline std::vector<std::string> packets() {
    std::lock_guard guard(recorder().lock);
    return recorder().out;
}

inline std::vector<std::string> replies() {
    std::lock_guard guard(recorder().lock);
    return recorder().in;
}

inline void clear() {
    std::lock_guard guard(recorder().lock);
    recorder().out.clear();
    recorder().in.clear();
    recorder().on_packet = nullptr;
}

class BenchTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("EVK_SIM_TIME_SCALE", "20", 1); // gate times pass twenty times faster
        static char name[] = "bench_test";
        static char* argv[] = {name, nullptr};
        ASSERT_EQ(ui::InitUserInterface(1, argv), ui::kUiOk);
        ui::SetCallbackTable(EVK4417_callbacks);
        start_program();
        ASSERT_NE(lumo::Bench(), nullptr);
        lumo::Bench()->board().usb().on_trace = record;
    }
    void SetUp() override {
        util::SetDelayScale(0.002);
        if (!lumo::Bench()->plugged()) {
            Lumo_Close(usbHandle);
            usbHandle = nullptr;
            lumo::Bench()->plug();
        }
        if (usbHandle == nullptr) {
            ui::ChooseMenuItem(menu_bar(), MAINMENU_BOARD_USB, pnl_start);
        }
        ASSERT_NE(usbHandle, nullptr);
        ASSERT_EQ(ui::CommitCtrl(pnl_setup, PNL_SETUP_RESET_DUT), ui::kUiOk);
        // The board takes packets in order on its own thread; a read's
        // reply shows the reset is done before the test touches the chip.
        sync_with_board();
        ui::script::ClearShownPopups();
        ui::ClearStdioWindow();
        clear();
    }
    void TearDown() override {
        // A test that pulled the board out plugs it in again, so that the
        // driver never unloads with a device left behind.
        if (!lumo::Bench()->plugged()) {
            Lumo_Close(usbHandle);
            usbHandle = nullptr;
            lumo::Bench()->plug();
        }
        clear();
        util::SetDelayObserver(nullptr);
    }

    static void commit(int panel, int control) {
        ASSERT_EQ(ui::CommitCtrl(panel, control), ui::kUiOk);
    }
    static std::vector<std::string> popup_texts() {
        std::vector<std::string> texts;
        for (const auto& p : ui::script::ShownPopups()) {
            if (p.kind == "message") {
                texts.push_back(p.text);
            }
        }
        return texts;
    }
    // A register as the chip holds it once every packet sent so far has
    // been carried out: read through the link, whose reply comes after them.
    static uint32_t chip_register(int address) {
        int value = -1;
        EXPECT_EQ(Fun_USB(2 * address, 0, 0, 0, 24, &value), 0);
        return static_cast<uint32_t>(value);
    }
    static void sync_with_board() { chip_register(5); }
    static int int_field(int panel, int control) {
        int v = -1;
        ui::GetCtrlVal(panel, control, &v);
        return v;
    }
    static double double_field(int panel, int control) {
        double v = -1;
        ui::GetCtrlVal(panel, control, &v);
        return v;
    }
};

} // namespace simbench
