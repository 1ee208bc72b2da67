// The simulated-bench panel: the signals it puts on the chip's inputs
// reach the program's conversions, and its faults reach the program as a
// real bench's would.
#include <cmath>

#include "app/tests/bench_fixture.h"

namespace {

class SimBenchPanel : public bench::BenchTest {
  protected:
    // The program keeps its handle for its lifetime; the test process
    // closes it before the bench goes away.
    static void TearDownTestSuite() {
        Lumo_Close(usbHandle);
        usbHandle = nullptr;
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

// Endpoint faults pressed while the board is out are refused: armed on
// the absent board they would strike the first exchange after the plug-in.
TEST_F(SimBenchPanel, EndpointFaultsNeedAPluggedBoard) {
    commit(pnl_sim, PNL_SIM_UNPLUG);
    for (int fault : {PNL_SIM_STALL, PNL_SIM_LOSE_REPLY}) {
        commit(pnl_sim, fault);
        std::string state;
        ui::GetCtrlVal(pnl_sim, PNL_SIM_STATE, &state);
        EXPECT_EQ(state, "Board unplugged: plug it in before injecting this fault") << fault;
    }
    commit(pnl_sim, PNL_SIM_PLUG);
    ui::script::ClearShownPopups();
    commit(pnl_conv, PNL_CONV_SINGLE);
    EXPECT_TRUE(popup_texts().empty());
}

TEST_F(SimBenchPanel, PressesTheHarvestBoardsResetButton) {
    const int before = lumo::Bench()->harvest().resets();
    commit(pnl_sim, PNL_SIM_HARVEST_RESET);
    EXPECT_EQ(lumo::Bench()->harvest().resets(), before + 1);
    EXPECT_TRUE(popup_texts().empty());
}

} // namespace
