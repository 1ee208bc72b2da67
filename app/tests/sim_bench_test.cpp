// The simulated-bench panel: the signals it puts on the chip's inputs
// reach the program's conversions, and its faults reach the program as a
// real bench's would.
#include <cmath>

#include "app/tests/bench_fixture.h"

namespace {

class SimBenchPanel : public simbench::BenchTest {
  protected:
    // The program keeps its handle for its lifetime; the test process
    // closes it before the bench goes away.
    static void TearDownTestSuite() {
        Lumo_Close(usbHandle);
        usbHandle = nullptr;
    }
    // The engineer opens the panel: it shows the board as it is now.
    void SetUp() override {
        BenchTest::SetUp();
        ui::ChooseMenuItem(menu_bar(), MAINMENU_SIMULATOR_BENCH, pnl_start);
    }
    static int dimmed(int control) {
        int d = -1;
        ui::GetCtrlAttribute(pnl_sim, control, ui::ATTR_DIMMED, &d);
        return d;
    }
    void TearDown() override {
        lumo::Bench()->use_bench_inputs();
        lumo::Bench()->board().line().set(sim::LineSource::Settings{});
        BenchTest::TearDown();
    }
    // RMS current and voltage of a conversion whose whole cycle saw the
    // inputs as they are now: the first one may have begun before.
    static std::pair<double, double> rms_now() {
        commit(pnl_conv, PNL_CONV_SINGLE);
        commit(pnl_conv, PNL_CONV_SINGLE);
        return {double_field(pnl_conv, PNL_CONV_RESULT1), double_field(pnl_conv, PNL_CONV_RESULT2)};
    }
};

TEST_F(SimBenchPanel, IsOfferedOnTheSimulatedBench) {
    ASSERT_GT(pnl_sim, 0);
    int dimmed = 1;
    ui::GetMenuBarAttribute(menu_bar(), MAINMENU_SIMULATOR, ui::ATTR_MENU_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 0);
    ui::ChooseMenuItem(menu_bar(), MAINMENU_SIMULATOR_BENCH, pnl_start);
    int visible = 0;
    ui::GetPanelAttribute(pnl_sim, ui::ATTR_PANEL_VISIBLE, &visible);
    EXPECT_EQ(visible, 1);
}

TEST_F(SimBenchPanel, ChosenSignalsReachTheConversions) {
    const double kConverterOffset = 4e-4; // the chip's own, before calibration
    struct Case {
        const char* name;
        int signal;
        double fields[8]; // frequency, lag, peaks I and V, 3rd harmonics, DC I and V
        double irms, vrms, tolerance;
    } cases[] = {
        {"line",
         0,
         {50, 0, 0.2, 0.6, 0, 0, 0, 0},
         0.2 / std::sqrt(2.0),
         0.6 / std::sqrt(2.0),
         1e-3},
        {"dc level", 1, {50, 30, 0.5, 0.7, 0.02, 0, 0.3, -0.2}, 0.3, 0.2, 2e-3},
        {"zero input", 2, {50, 30, 0.5, 0.7, 0, 0, 0.3, 0.3}, 0.0, 0.0, 2 * kConverterOffset},
        {"DC gain signal", 3, {50, 30, 0.5, 0.7, 0, 0, 0, 0}, 0.5, 0.5, 2e-3},
        {"AC gain signal",
         4,
         {60, 30, 0.1, 0.1, 0.2, 0.2, 0, 0},
         0.5 / std::sqrt(2.0),
         0.5 / std::sqrt(2.0),
         1e-3},
    };
    const int controls[8] = {PNL_SIM_FREQUENCY,    PNL_SIM_LAG,        PNL_SIM_CURRENT_PEAK,
                             PNL_SIM_VOLTAGE_PEAK, PNL_SIM_CURRENT_H3, PNL_SIM_VOLTAGE_H3,
                             PNL_SIM_DC_CURRENT,   PNL_SIM_DC_VOLTAGE};
    for (const auto& c : cases) {
        ui::SetCtrlVal(pnl_sim, PNL_SIM_SIGNAL, c.signal);
        for (int i = 0; i < 8; ++i) {
            ui::SetCtrlVal(pnl_sim, controls[i], c.fields[i]);
        }
        commit(pnl_sim, PNL_SIM_APPLY);
        const auto [irms, vrms] = rms_now();
        EXPECT_NEAR(irms, c.irms, c.tolerance) << c.name;
        EXPECT_NEAR(vrms, c.vrms, c.tolerance) << c.name;
    }
    EXPECT_TRUE(popup_texts().empty());
}

// An unplugged board and a lost reply show in the program's next exchange
// as the link's box; a stalled reply endpoint is reset by the driver before
// the exchange needs it. The program carries on once the board is back.
TEST_F(SimBenchPanel, FaultsShowAsTheLinksErrors) {
    struct Case {
        int fault;
        bool box;
        bool replug;
    } cases[] = {
        {PNL_SIM_UNPLUG, true, true},
        {PNL_SIM_LOSE_REPLY, true, false},
        {PNL_SIM_STALL, false, false},
    };
    for (const auto& c : cases) {
        ui::script::ClearShownPopups();
        commit(pnl_sim, c.fault);
        commit(pnl_conv, PNL_CONV_SINGLE);
        EXPECT_EQ(popup_texts().empty(), !c.box) << c.fault;
        if (c.replug) {
            commit(pnl_sim, PNL_SIM_PLUG);
            EXPECT_TRUE(lumo::Bench()->plugged());
            EXPECT_NE(usbHandle, nullptr) << "opened again";
        }
        ui::script::ClearShownPopups();
        commit(pnl_conv, PNL_CONV_SINGLE);
        commit(pnl_conv, PNL_CONV_SINGLE);
        EXPECT_TRUE(popup_texts().empty()) << c.fault;
    }
}

// Endpoint faults cannot be pressed while the board is out: armed on the
// absent board they would strike the first exchange after the plug-in.
// Nor can the board be pulled out twice, or plugged in while it is in.
TEST_F(SimBenchPanel, FaultButtonsAreLiveOnlyWhenTheyCanAct) {
    EXPECT_EQ(dimmed(PNL_SIM_PLUG), 1);
    commit(pnl_sim, PNL_SIM_UNPLUG);
    for (int fault : {PNL_SIM_STALL, PNL_SIM_LOSE_REPLY, PNL_SIM_UNPLUG}) {
        EXPECT_EQ(ui::CommitCtrl(pnl_sim, fault), ui::kUiDimmed) << fault;
    }
    std::string state;
    ui::GetCtrlVal(pnl_sim, PNL_SIM_STATE, &state);
    EXPECT_EQ(state.rfind("Board unplugged", 0), 0u) << state;
    commit(pnl_sim, PNL_SIM_PLUG);
    EXPECT_EQ(dimmed(PNL_SIM_PLUG), 1);
    EXPECT_EQ(dimmed(PNL_SIM_STALL), 0);
    ui::script::ClearShownPopups();
    commit(pnl_conv, PNL_CONV_SINGLE);
    EXPECT_TRUE(popup_texts().empty());
}

// Only the fields of the chosen signal are live; an edit shows as not yet
// applied until Apply, and the state line then says what the chip sees.
TEST_F(SimBenchPanel, FieldsFollowTheSignalAndEditsShowUntilApplied) {
    const int line_fields[] = {PNL_SIM_FREQUENCY,    PNL_SIM_LAG,        PNL_SIM_CURRENT_PEAK,
                               PNL_SIM_VOLTAGE_PEAK, PNL_SIM_CURRENT_H3, PNL_SIM_VOLTAGE_H3};
    const int dc_fields[] = {PNL_SIM_DC_CURRENT, PNL_SIM_DC_VOLTAGE};
    struct Case {
        int signal;
        bool line, dc;
        const char* state; // what the state line says after Apply
    } cases[] = {{1, false, true, "DC current 0.2500"},
                 {2, false, false, "zero"},
                 {0, true, false, "power line 50.00 Hz"}};
    for (const auto& c : cases) {
        ui::SetCtrlVal(pnl_sim, PNL_SIM_SIGNAL, c.signal);
        ui::SetCtrlVal(pnl_sim, PNL_SIM_DC_CURRENT, 0.25);
        ui::SetCtrlVal(pnl_sim, PNL_SIM_FREQUENCY, 50.0);
        commit(pnl_sim, PNL_SIM_SIGNAL);
        for (int f : line_fields) {
            EXPECT_EQ(dimmed(f), c.line ? 0 : 1) << c.signal << " " << f;
        }
        for (int f : dc_fields) {
            EXPECT_EQ(dimmed(f), c.dc ? 0 : 1) << c.signal << " " << f;
        }
        int pending = 0;
        ui::GetCtrlAttribute(pnl_sim, PNL_SIM_PENDING, ui::ATTR_VISIBLE, &pending);
        EXPECT_EQ(pending, 1) << c.signal;
        commit(pnl_sim, PNL_SIM_APPLY);
        ui::GetCtrlAttribute(pnl_sim, PNL_SIM_PENDING, ui::ATTR_VISIBLE, &pending);
        EXPECT_EQ(pending, 0) << c.signal;
        std::string state;
        ui::GetCtrlVal(pnl_sim, PNL_SIM_STATE, &state);
        EXPECT_NE(state.find(c.state), std::string::npos) << state;
    }
}

// Each harmonic of each input reaches the chip, and a pure line has none:
// the RMS is the fundamental's, times sqrt(1 + h^2) for a harmonic h.
TEST_F(SimBenchPanel, HarmonicsReachTheChipAndAPureLineHasNone) {
    const int current_fields[] = {PNL_SIM_CURRENT_H2, PNL_SIM_CURRENT_H3, PNL_SIM_CURRENT_H4,
                                  PNL_SIM_CURRENT_H5, PNL_SIM_CURRENT_H6, PNL_SIM_CURRENT_H7};
    const int voltage_fields[] = {PNL_SIM_VOLTAGE_H2, PNL_SIM_VOLTAGE_H3, PNL_SIM_VOLTAGE_H4,
                                  PNL_SIM_VOLTAGE_H5, PNL_SIM_VOLTAGE_H6, PNL_SIM_VOLTAGE_H7};
    struct Case {
        const char* name;
        int pure;
        int current_field, voltage_field; // -1: none
        double h;
    } cases[] = {
        {"pure line", 1, -1, -1, 0.0},
        {"current 5th", 0, PNL_SIM_CURRENT_H5, -1, 0.3},
        {"voltage 2nd", 0, -1, PNL_SIM_VOLTAGE_H2, 0.4},
        {"current 7th", 0, PNL_SIM_CURRENT_H7, -1, 0.2},
    };
    for (const auto& c : cases) {
        ui::SetCtrlVal(pnl_sim, PNL_SIM_SIGNAL, 0);
        ui::SetCtrlVal(pnl_sim, PNL_SIM_FREQUENCY, 50.0);
        ui::SetCtrlVal(pnl_sim, PNL_SIM_LAG, 0.0);
        ui::SetCtrlVal(pnl_sim, PNL_SIM_CURRENT_PEAK, 0.4);
        ui::SetCtrlVal(pnl_sim, PNL_SIM_VOLTAGE_PEAK, 0.4);
        for (int i = 0; i < 6; ++i) {
            // A pure line ignores the levels the fields hold.
            ui::SetCtrlVal(pnl_sim, current_fields[i], c.pure ? 0.05 : 0.0);
            ui::SetCtrlVal(pnl_sim, voltage_fields[i], c.pure ? 0.05 : 0.0);
        }
        if (c.current_field > 0) {
            ui::SetCtrlVal(pnl_sim, c.current_field, c.h);
        }
        if (c.voltage_field > 0) {
            ui::SetCtrlVal(pnl_sim, c.voltage_field, c.h);
        }
        ui::SetCtrlVal(pnl_sim, PNL_SIM_PURE, c.pure);
        commit(pnl_sim, PNL_SIM_PURE);
        EXPECT_EQ(dimmed(PNL_SIM_CURRENT_H5), c.pure) << c.name;
        commit(pnl_sim, PNL_SIM_APPLY);
        const auto [irms, vrms] = rms_now();
        const double fundamental = 0.4 / std::sqrt(2.0);
        const double hi = c.current_field > 0 ? c.h : 0.0, hv = c.voltage_field > 0 ? c.h : 0.0;
        EXPECT_NEAR(irms, fundamental * std::sqrt(1 + hi * hi), 1e-3) << c.name;
        EXPECT_NEAR(vrms, fundamental * std::sqrt(1 + hv * hv), 1e-3) << c.name;
    }
    ui::SetCtrlVal(pnl_sim, PNL_SIM_PURE, 0);
}

TEST_F(SimBenchPanel, PressesTheHarvestBoardsResetButton) {
    const int before = lumo::Bench()->harvest().resets();
    commit(pnl_sim, PNL_SIM_HARVEST_RESET);
    EXPECT_EQ(lumo::Bench()->harvest().resets(), before + 1);
    EXPECT_TRUE(popup_texts().empty());
}

} // namespace
