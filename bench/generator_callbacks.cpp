// The bench panel's generator controls: each change goes to the board at
// once. Write failures are not reported: the generator commands have no
// answer to check, and the user sees the generator's output on the chip.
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

// Value changes act; so does a commit (Enter), which is how a changed
// field reports itself where no value-changed event comes.
bool acts_on(int event) {
    return event == ui::EVENT_VAL_CHANGED || event == ui::EVENT_COMMIT;
}

} // namespace

namespace bench {

void send_frequency(int channel) {
    double hertz = 0.0;
    ui::GetCtrlVal(main_panel, channel == 0 ? MAIN_PANEL_I_FREQ : MAIN_PANEL_V_FREQ, &hertz);
    send(frequency_command(hertz, channel));
    send_phase();
}

void send_amplitude(int channel) {
    int setting = 0;
    ui::GetCtrlVal(main_panel, channel == 0 ? MAIN_PANEL_I_AMP : MAIN_PANEL_V_AMP, &setting);
    send(amplitude_command(setting, channel));
}

void send_phase() {
    int degrees = 0;
    ui::GetCtrlVal(main_panel, MAIN_PANEL_PHASE, &degrees);
    send(phase_command(degrees));
}

} // namespace bench

int cbflfreq(int panel, int control, int event, void* callbackData, int eventData1,
             int eventData2) {
    if (acts_on(event)) {
        bench::send_frequency(0);
    }
    return 0;
}

int cbfrfreq(int panel, int control, int event, void* callbackData, int eventData1,
             int eventData2) {
    if (acts_on(event)) {
        bench::send_frequency(1);
    }
    return 0;
}

int cbflamp(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (acts_on(event)) {
        bench::send_amplitude(0);
    }
    return 0;
}

int cbframp(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (acts_on(event)) {
        bench::send_amplitude(1);
    }
    return 0;
}

int cbfplag(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (acts_on(event)) {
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
