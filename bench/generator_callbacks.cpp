// The bench panel's generator controls: each change goes to the board at
// once. Write failures are not reported: the generator commands have no
// answer to check, and the user sees the generator's output on the chip.
#include <map>

#include "bench/generator_callbacks.h"

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "bench/bench.h"
#include "bench/generator_commands.h"
#include "platform/rs232/rs232.h"

namespace {

constexpr int kGreen = 0x00FF00;
constexpr int kGrey = 0xC0C0C0;

template <typename Command> void send(const Command& command) {
    rs232::ComWrt(com_port, command.data(), static_cast<int>(command.size()));
}

// What each generator control last sent to the board, whoever sent it
// (the control itself, Run, a sweep).
std::map<int, double>& last_sent() {
    static std::map<int, double> sent;
    return sent;
}

void remember_sent(int control) {
    double value = 0.0;
    ui::GetCtrlVal(main_panel, control, &value);
    last_sent()[control] = value;
}

// A value the user changes acts at once (value-changed). The commit that
// follows it must not send the same command again, so a commit acts only
// on a value the board does not hold yet (a script's set and commit).
bool acts_on(int event, int panel, int control) {
    if (event != ui::EVENT_VAL_CHANGED && event != ui::EVENT_COMMIT) {
        return false;
    }
    double value = 0.0;
    ui::GetCtrlVal(panel, control, &value);
    const auto sent = last_sent().find(control);
    return event != ui::EVENT_COMMIT || sent == last_sent().end() || sent->second != value;
}

} // namespace

namespace bench {

namespace {
void send_step(int channel) {
    const int control = channel == 0 ? MAIN_PANEL_I_FREQ : MAIN_PANEL_V_FREQ;
    double hertz = 0.0;
    ui::GetCtrlVal(main_panel, control, &hertz);
    send(frequency_command(hertz, channel));
    remember_sent(control);
}
} // namespace

void send_frequency(int channel) {
    send_step(channel);
    send_phase();
}

void send_amplitude(int channel) {
    const int control = channel == 0 ? MAIN_PANEL_I_AMP : MAIN_PANEL_V_AMP;
    int setting = 0;
    ui::GetCtrlVal(main_panel, control, &setting);
    send(amplitude_command(setting, channel));
    remember_sent(control);
}

void send_phase() {
    int degrees = 0;
    ui::GetCtrlVal(main_panel, MAIN_PANEL_PHASE, &degrees);
    send(phase_command(degrees));
    remember_sent(MAIN_PANEL_PHASE);
}

void send_all_settings() {
    send_step(0);
    send_step(1);
    send_amplitude(0);
    send_amplitude(1);
}

} // namespace bench

int cbflfreq(int panel, int control, int event, void* callbackData, int eventData1,
             int eventData2) {
    if (acts_on(event, panel, control)) {
        bench::send_frequency(0);
    }
    return 0;
}

int cbfrfreq(int panel, int control, int event, void* callbackData, int eventData1,
             int eventData2) {
    if (acts_on(event, panel, control)) {
        bench::send_frequency(1);
    }
    return 0;
}

int cbflamp(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (acts_on(event, panel, control)) {
        bench::send_amplitude(0);
    }
    return 0;
}

int cbframp(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (acts_on(event, panel, control)) {
        bench::send_amplitude(1);
    }
    return 0;
}

int cbfplag(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (acts_on(event, panel, control)) {
        bench::send_phase();
    }
    return 0;
}

int cbfrun(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (event != ui::EVENT_COMMIT) {
        return 0;
    }
    ui::SetCtrlAttribute(main_panel, MAIN_PANEL_RUNNING, ui::ATTR_FILL_COLOR, kGreen);
    ui::SetCtrlVal(main_panel, MAIN_PANEL_RUNNING, 1);
    // The board may hold settings from before a program load or a reset:
    // the generator starts on what the panel shows.
    bench::send_all_settings();
    send(bench::run_command(true));
    bench::send_phase();
    ui::ProcessSystemEvents();
    return 0;
}

int cbfstop(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (event != ui::EVENT_COMMIT) {
        return 0;
    }
    ui::SetCtrlAttribute(main_panel, MAIN_PANEL_RUNNING, ui::ATTR_FILL_COLOR, kGrey);
    ui::SetCtrlVal(main_panel, MAIN_PANEL_RUNNING, 1);
    send(bench::run_command(false));
    ui::ProcessSystemEvents();
    return 0;
}
