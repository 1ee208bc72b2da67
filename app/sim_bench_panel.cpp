// The simulated-bench panel: on the simulated bench the engineer's hands
// at the board are missing, so this panel sets what the chip's inputs see
// (the line, a DC level, a calibration signal) and pulls the faults a real
// bench shows (an unplugged cable, a stalled endpoint, a lost reply).
#include "app/sim_bench_panel.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "link/link.h"
#include "lumolink/lumolink.h"
#include "lumolink/simulated_bench.h"

namespace {

// Harmonics 2 to 7 of each input, relative to the fundamental.
struct HarmonicFields {
    int current, voltage;
};
constexpr HarmonicFields kHarmonicFields[] = {
    {PNL_SIM_CURRENT_H2, PNL_SIM_VOLTAGE_H2}, {PNL_SIM_CURRENT_H3, PNL_SIM_VOLTAGE_H3},
    {PNL_SIM_CURRENT_H4, PNL_SIM_VOLTAGE_H4}, {PNL_SIM_CURRENT_H5, PNL_SIM_VOLTAGE_H5},
    {PNL_SIM_CURRENT_H6, PNL_SIM_VOLTAGE_H6}, {PNL_SIM_CURRENT_H7, PNL_SIM_VOLTAGE_H7}};

double field(int control) {
    double v = 0;
    ui::GetCtrlVal(pnl_sim, control, &v);
    return v;
}

// The inputs the chip sees now, as the engineer set them with Apply.
sim::InputSettings applied;

// The harmonic fields show the levels; the state line says whether any.
std::string harmonics(const sim::LineSource::Settings& line) {
    for (int i = 0; i < 6; ++i) {
        if (line.current_harmonics[i] != 0 || line.voltage_harmonics[i] != 0) {
            return "with harmonics";
        }
    }
    return "pure (no harmonics)";
}

std::string describe(const sim::InputSettings& s) {
    char text[256];
    switch (s.kind) {
    case sim::InputKind::Line:
        std::snprintf(
            text, sizeof text,
            "power line %.2f Hz, current peak %.4f lagging %.1f deg, voltage peak %.4f, %s",
            s.line.frequency, s.line.current_peak, s.line.current_lag_deg, s.line.voltage_peak,
            harmonics(s.line).c_str());
        break;
    case sim::InputKind::Dc:
        std::snprintf(text, sizeof text, "DC current %.4f, DC voltage %.4f of full scale",
                      s.dc_current, s.dc_voltage);
        break;
    default:
        std::snprintf(text, sizeof text, "%s", sim::InputKindName(s.kind));
        break;
    }
    return text;
}

bool board_in();

// The state line: the board, then what the inputs see.
void say(const std::string& text) {
    ui::SetCtrlVal(pnl_sim, PNL_SIM_STATE, text + "; inputs: " + describe(applied));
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
    int pure = 0;
    ui::GetCtrlVal(pnl_sim, PNL_SIM_PURE, &pure);
    for (int n = 2; n <= 7; ++n) {
        s.line.current_harmonics[n - 2] = pure ? 0.0 : field(kHarmonicFields[n - 2].current);
        s.line.voltage_harmonics[n - 2] = pure ? 0.0 : field(kHarmonicFields[n - 2].voltage);
    }
    s.dc_current = field(PNL_SIM_DC_CURRENT);
    s.dc_voltage = field(PNL_SIM_DC_VOLTAGE);
    return s;
}

// Null when the program does not run on the simulated bench (the panel
// is then never shown, but a script could still press its buttons).
lumo::SimulatedBench* bench() {
    return pnl_sim > 0 ? lumo::Bench() : nullptr;
}

bool board_in() {
    return bench() != nullptr && bench()->plugged();
}

// Only the fields of the chosen signal are live, and a fault button only
// while it can act: unplugging a board that is out, or arming an endpoint
// fault on one, would do nothing the engineer could see.
void show_what_applies() {
    const sim::InputSettings s = settings_from_panel();
    const bool line = s.kind == sim::InputKind::Line;
    const bool dc = s.kind == sim::InputKind::Dc;
    for (int f : {PNL_SIM_FREQUENCY, PNL_SIM_LAG, PNL_SIM_CURRENT_PEAK, PNL_SIM_VOLTAGE_PEAK,
                  PNL_SIM_PURE}) {
        ui::SetCtrlAttribute(pnl_sim, f, ui::ATTR_DIMMED, !line);
    }
    int pure = 0;
    ui::GetCtrlVal(pnl_sim, PNL_SIM_PURE, &pure);
    for (const HarmonicFields& h : kHarmonicFields) {
        ui::SetCtrlAttribute(pnl_sim, h.current, ui::ATTR_DIMMED, !line || pure);
        ui::SetCtrlAttribute(pnl_sim, h.voltage, ui::ATTR_DIMMED, !line || pure);
    }
    for (int f : {PNL_SIM_DC_CURRENT, PNL_SIM_DC_VOLTAGE}) {
        ui::SetCtrlAttribute(pnl_sim, f, ui::ATTR_DIMMED, !dc);
    }
    const bool in = board_in();
    ui::SetCtrlAttribute(pnl_sim, PNL_SIM_UNPLUG, ui::ATTR_DIMMED, !in);
    ui::SetCtrlAttribute(pnl_sim, PNL_SIM_PLUG, ui::ATTR_DIMMED, in);
    ui::SetCtrlAttribute(pnl_sim, PNL_SIM_STALL, ui::ATTR_DIMMED, !in);
    ui::SetCtrlAttribute(pnl_sim, PNL_SIM_LOSE_REPLY, ui::ATTR_DIMMED, !in);
}

// Edits wait for Apply: the panel says so until they are applied.
void show_pending(bool pending) {
    ui::SetCtrlVal(pnl_sim, PNL_SIM_PENDING, pending ? "press Apply" : "");
    ui::SetCtrlAttribute(pnl_sim, PNL_SIM_PENDING, ui::ATTR_VISIBLE, pending);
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
    applied = settings_from_panel();
    show_pending(false);
    show_what_applies();
    say(board_in() ? "Board plugged in" : "Board unplugged");
}

void SIM_BENCH_MNU(int menuBar, int menuItem, void* callbackData, int panel) {
    if (pnl_sim > 0) {
        // The board may have come or gone since the panel was last shown.
        show_what_applies();
        ui::DisplayPanel(pnl_sim);
    }
}

int SIM_PANEL(int panel, int event, void* callbackData, int eventData1, int eventData2) {
    if (event == ui::EVENT_CLOSE) {
        ui::HidePanel(panel);
    } else if (event == ui::EVENT_GOT_FOCUS) {
        show_what_applies();
    }
    return 0;
}

int SIM_EDIT(int panel, int control, int event, void* callbackData, int eventData1,
             int eventData2) {
    if (event == ui::EVENT_COMMIT || event == ui::EVENT_VAL_CHANGED) {
        show_pending(true);
        show_what_applies();
    }
    return 0;
}

int SIM_APPLY(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2) {
    if (event == ui::EVENT_COMMIT && bench() != nullptr) {
        applied = settings_from_panel();
        bench()->apply_inputs(applied);
        show_pending(false);
        say(board_in() ? "Board plugged in" : "Board unplugged");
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
        show_what_applies();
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
        show_what_applies();
        return 0;
    }
    cbfUSB(menu_bar(), MAINMENU_BOARD_USB, nullptr, pnl_start);
    say(usbHandle != nullptr ? "Board plugged in and open" : "Board plugged in");
    show_what_applies();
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
    show_what_applies();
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
