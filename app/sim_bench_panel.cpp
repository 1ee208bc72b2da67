// The simulated-bench panel: on the simulated bench the engineer's hands
// at the board are missing, so this panel sets what the chip's inputs see
// (the line, a DC level, a calibration signal) and pulls the faults a real
// bench shows (an unplugged cable, a stalled endpoint, a lost reply).
#include "app/sim_bench_panel.h"

#include <cstring>
#include <string>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "link/link.h"
#include "lumolink/lumolink.h"
#include "lumolink/simulated_bench.h"

namespace {

double field(int control) {
    double v = 0;
    ui::GetCtrlVal(pnl_sim, control, &v);
    return v;
}

void say(const std::string& text) {
    ui::SetCtrlVal(pnl_sim, PNL_SIM_STATE, text);
}

sim::InputSettings settings_from_panel() {
    sim::InputSettings s;
    int kind = 0;
    ui::GetCtrlVal(pnl_sim, PNL_SIM_SIGNAL, &kind);
    constexpr sim::InputKind kKinds[] = {sim::InputKind::Line, sim::InputKind::Dc,
                                         sim::InputKind::Zero, sim::InputKind::DcGainCal,
                                         sim::InputKind::AcGainCal};
    s.kind = kKinds[kind >= 0 && kind < 5 ? kind : 0];
    s.line.frequency = field(PNL_SIM_FREQUENCY);
    s.line.current_lag_deg = field(PNL_SIM_LAG);
    s.line.current_peak = field(PNL_SIM_CURRENT_PEAK);
    s.line.voltage_peak = field(PNL_SIM_VOLTAGE_PEAK);
    s.line.current_harmonics[1] = field(PNL_SIM_CURRENT_H3);
    s.line.voltage_harmonics[1] = field(PNL_SIM_VOLTAGE_H3);
    s.dc_current = field(PNL_SIM_DC_CURRENT);
    s.dc_voltage = field(PNL_SIM_DC_VOLTAGE);
    return s;
}

// Null when the program does not run on the simulated bench (the panel
// is then never shown, but a script could still press its buttons).
lumo::SimulatedBench* bench() {
    return pnl_sim > 0 ? lumo::Bench() : nullptr;
}

} // namespace

bool on_simulated_bench() {
    return std::strcmp(Lumo_GetBusName(), "simulated") == 0;
}

void load_sim_bench_panel() {
    if (!on_simulated_bench()) {
        return;
    }
    pnl_sim = ui::LoadPanel(0, "EVK4417.uir", PNL_SIM);
    ui::SetMenuBarAttribute(menu_bar(), MAINMENU_SIMULATOR, ui::ATTR_MENU_DIMMED, 0);
    say("Board plugged in; inputs: power line");
}

void SIM_BENCH_MNU(int menuBar, int menuItem, void* callbackData, int panel) {
    if (pnl_sim > 0) {
        ui::DisplayPanel(pnl_sim);
    }
}

int SIM_PANEL(int panel, int event, void* callbackData, int eventData1, int eventData2) {
    if (event == ui::EVENT_CLOSE) {
        ui::HidePanel(panel);
    }
    return 0;
}

int SIM_APPLY(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2) {
    if (event == ui::EVENT_COMMIT && bench() != nullptr) {
        const sim::InputSettings s = settings_from_panel();
        bench()->apply_inputs(s);
        say(std::string("Inputs: ") + sim::InputKindName(s.kind));
    }
    return 0;
}

// The program finds out the way it would on a real bench: its next
// exchange fails.
int SIM_UNPLUG(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2) {
    if (event == ui::EVENT_COMMIT && bench() != nullptr) {
        bench()->unplug();
        say("Board unplugged");
    }
    return 0;
}

// The program's handle died with the unplug; the driver lets the device
// go only once that handle is closed, so it is closed before the board goes
// back in, and the board is then opened again as Board > Open USB board does.
int SIM_PLUG(int panel, int control, int event, void* callbackData, int eventData1,
             int eventData2) {
    if (event != ui::EVENT_COMMIT || bench() == nullptr || bench()->plugged()) {
        return 0;
    }
    if (usbHandle != nullptr) {
        Lumo_Close(usbHandle);
        usbHandle = nullptr;
    }
    if (!bench()->plug()) {
        say("The board did not start");
        return 0;
    }
    cbfUSB(menu_bar(), MAINMENU_BOARD_USB, nullptr, pnl_start);
    say(usbHandle != nullptr ? "Board plugged in and open" : "Board plugged in");
    return 0;
}

namespace {

// The endpoint faults act on a board in the socket: armed on an unplugged
// one they would strike the first exchange after the next plug-in.
bool refused_unplugged() {
    if (bench()->plugged()) {
        return false;
    }
    say("Board unplugged: plug it in before injecting this fault");
    return true;
}

} // namespace

int SIM_STALL(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2) {
    if (event == ui::EVENT_COMMIT && bench() != nullptr && !refused_unplugged()) {
        bench()->board().usb().stall(sim::UsbDevice::kInEndpoint);
        say("Reply endpoint stalled: the driver resets it at the next exchange");
    }
    return 0;
}

int SIM_LOSE_REPLY(int panel, int control, int event, void* callbackData, int eventData1,
                   int eventData2) {
    if (event == ui::EVENT_COMMIT && bench() != nullptr && !refused_unplugged()) {
        bench()->board().usb().lose_next_reply();
        say("The next reply will be lost");
    }
    return 0;
}

// The Harvest+ board's Reset button, which the link test asks the engineer
// to press (a pseudo-terminal carries no RTS line to do it).
int SIM_HARVEST_RESET(int panel, int control, int event, void* callbackData, int eventData1,
                      int eventData2) {
    if (event == ui::EVENT_COMMIT && bench() != nullptr) {
        bench()->harvest().reset();
        say("The Harvest+ board was reset: it waits for a program");
    }
    return 0;
}
