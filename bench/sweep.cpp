// The automated sweep: the generator steps over phase and current
// amplitude while the QZ4417's result frames come in over USB; the last
// frame of each step is logged. It runs on the user-interface thread and
// takes the person's clicks while it waits for frames: the panel shows the
// step and the time left, and Stop sweep ends it after the current step.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "bench/accuracy_panel.h"
#include "bench/bench.h"
#include "bench/file_choice.h"
#include "bench/generator_callbacks.h"
#include "bench/sweep_log.h"
#include "bench/sweep_timing.h"
#include "capture/capture.h"
#include "link/link.h"
#include "platform/textio/textio.h"
#include "platform/util/utility.h"
#include "registers/register_io.h"
#include "registers/register_map.h"
#include "registers/registers.h"

namespace {

constexpr int kSweepCycleCount = 4000;

struct SweepSettings {
    int frames, amp_start, amp_stop, amp_step, phase_start, phase_stop, phase_step;
};

SweepSettings read_settings() {
    SweepSettings s{};
    ui::GetCtrlVal(main_panel, MAIN_PANEL_FRAMES, &s.frames);
    ui::GetCtrlVal(main_panel, MAIN_PANEL_AMP_START, &s.amp_start);
    ui::GetCtrlVal(main_panel, MAIN_PANEL_AMP_STOP, &s.amp_stop);
    ui::GetCtrlVal(main_panel, MAIN_PANEL_AMP_STEP, &s.amp_step);
    ui::GetCtrlVal(main_panel, MAIN_PANEL_PHASE_START, &s.phase_start);
    ui::GetCtrlVal(main_panel, MAIN_PANEL_PHASE_STOP, &s.phase_stop);
    ui::GetCtrlVal(main_panel, MAIN_PANEL_PHASE_STEP, &s.phase_step);
    return s;
}

int passes(int start, int stop, int step) {
    return start > stop ? 0 : (stop - start) / step + 1;
}

// Every append opens, writes and closes: the log survives whatever ends
// the sweep.
bool append(const std::string& path, const std::string& text, const char* mode) {
    std::FILE* file = std::fopen(path.c_str(), mode);
    if (file == nullptr) {
        return false;
    }
    const bool written = textio::FormatWrite(file, "%s", text.c_str()) >= 0;
    return textio::Close(file) == 0 && written;
}

bool send_packet(unsigned char code) {
    wBuffer[0] = code;
    wBuffer[1] = wBuffer[2] = wBuffer[3] = wBuffer[4] = wBuffer[5] = 0;
    uint32_t written = 0;
    return Lumo_Write(usbHandle, wBuffer, 6, &written) == 0 && written == 6;
}

bool sweep_running = false;
bool stop_asked = false;

// The person can follow the sweep and stop it; everything else that
// would send to the generator or talk to the board meanwhile is dimmed.
// The sweep reads its frames straight from the link, so the link counts
// as busy for every other exchange.
class SweepSession {
  public:
    SweepSession() {
        stop_asked = false;
        for (int control : kConflicting) {
            int dimmed = 0;
            ui::GetCtrlAttribute(main_panel, control, ui::ATTR_DIMMED, &dimmed);
            controls_.push_back({control, dimmed});
            ui::SetCtrlAttribute(main_panel, control, ui::ATTR_DIMMED, 1);
        }
        for (int panel : {pnl_setup, pnl_conv, pnl_data, pnl_cal, pnl_pulse, pnl_engr, companel,
                          con_pn, harm_pn, DSPpanel}) {
            if (panel > 0) {
                int dimmed = 0;
                ui::GetPanelAttribute(panel, ui::ATTR_PANEL_DIMMED, &dimmed);
                panels_.push_back({panel, dimmed});
                ui::SetPanelAttribute(panel, ui::ATTR_PANEL_DIMMED, 1);
            }
        }
        // Opening the board or a data file would take the link (or the
        // source) from under the sweep.
        for (int item : {MAINMENU_BOARD_USB, MAINMENU_BOARD_DISK}) {
            int dimmed = 0;
            ui::GetMenuBarAttribute(menu_bar(), item, ui::ATTR_MENU_DIMMED, &dimmed);
            items_.push_back({item, dimmed});
            ui::SetMenuBarAttribute(menu_bar(), item, ui::ATTR_MENU_DIMMED, 1);
        }
        ui::SetCtrlAttribute(main_panel, MAIN_PANEL_STOP_SWEEP, ui::ATTR_DIMMED, 0);
        link_busy = true;
        link_busy_with = "a sweep";
    }
    ~SweepSession() {
        link_busy = false;
        link_busy_with = "a capture";
        ui::SetCtrlAttribute(main_panel, MAIN_PANEL_STOP_SWEEP, ui::ATTR_DIMMED, 1);
        for (const auto& [panel, dimmed] : panels_) {
            ui::SetPanelAttribute(panel, ui::ATTR_PANEL_DIMMED, dimmed);
        }
        for (const auto& [control, dimmed] : controls_) {
            ui::SetCtrlAttribute(main_panel, control, ui::ATTR_DIMMED, dimmed);
        }
        for (const auto& [item, dimmed] : items_) {
            ui::SetMenuBarAttribute(menu_bar(), item, ui::ATTR_MENU_DIMMED, dimmed);
        }
    }
    SweepSession(const SweepSession&) = delete;
    SweepSession& operator=(const SweepSession&) = delete;

  private:
    static constexpr int kConflicting[] = {
        MAIN_PANEL_I_FREQ,     MAIN_PANEL_V_FREQ,   MAIN_PANEL_I_AMP,       MAIN_PANEL_V_AMP,
        MAIN_PANEL_PHASE,      MAIN_PANEL_RUN,      MAIN_PANEL_STOP,        MAIN_PANEL_EDIT_TABLE,
        MAIN_PANEL_REBOOT,     MAIN_PANEL_SAMPLES,  MAIN_PANEL_FRAMES,      MAIN_PANEL_AMP_START,
        MAIN_PANEL_AMP_STOP,   MAIN_PANEL_AMP_STEP, MAIN_PANEL_PHASE_START, MAIN_PANEL_PHASE_STOP,
        MAIN_PANEL_PHASE_STEP, MAIN_PANEL_SWEEP,    MAIN_PANEL_LOG_PATH};
    std::vector<std::pair<int, int>> controls_;
    std::vector<std::pair<int, int>> panels_;
    std::vector<std::pair<int, int>> items_;
};

// The person is done with the sweep: Stop sweep, the bench window closed,
// or the program quitting.
bool asked_to_end() {
    int visible = 0;
    ui::GetPanelAttribute(main_panel, ui::ATTR_PANEL_VISIBLE, &visible);
    return stop_asked || visible == 0 || ui::QuitRequested();
}

enum class Frame { Received, Failed, Quitting };

// One result frame into rBuffer. The clicks the person makes meanwhile
// (Stop sweep above all) are taken while it waits.
Frame receive_frame(double bound_seconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(bound_seconds));
    for (;;) {
        ui::ProcessSystemEvents();
        if (ui::QuitRequested()) {
            return Frame::Quitting; // the link is being closed under the sweep
        }
        uint32_t queued = 0, status = 0;
        if (Lumo_CheckRXQueue(usbHandle, &queued, &status) != 0) {
            return Frame::Failed;
        }
        if (status & 2) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return Frame::Failed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    uint32_t read = 0;
    const bool whole = Lumo_Read(usbHandle, rBuffer, bench::kFrameBytes, &read) == 0 &&
                       read == static_cast<uint32_t>(bench::kFrameBytes);
    return whole ? Frame::Received : Frame::Failed;
}

void show_progress(const std::string& step, double seconds_left) {
    ui::SetCtrlVal(main_panel, MAIN_PANEL_SWEEP_STEP, step);
    ui::SetCtrlVal(main_panel, MAIN_PANEL_SWEEP_LEFT, bench::duration_text(seconds_left));
    ui::ProcessDrawEvents();
}

// Unless Quit > Yes has already stopped them (and closed the link).
void stop_frames() {
    if (board_sending_frames) {
        send_packet(0xA0);
        board_sending_frames = false;
    }
}

int read_error() {
    ui::Printf("USB READ error\n");
    // Whatever ended the sweep, the generator would go on driving the meter
    // and the board on sending a frame per conversion into the next
    // exchange: stop both, as the sweep's own end does.
    cbfstop(main_panel, MAIN_PANEL_STOP, ui::EVENT_COMMIT, nullptr, 0, 0);
    send_packet(0xA0); // a board that is gone needs no stop
    board_sending_frames = false;
    util::Delay(4.0);
    ui::SetStdioWindowVisibility(false);
    return -1;
}

} // namespace

int cbfstopsweep(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2) {
    if (event == ui::EVENT_COMMIT && sweep_running) {
        stop_asked = true;
        ui::SetCtrlVal(main_panel, MAIN_PANEL_SWEEP_LEFT, "stopping after this step");
    }
    return 0;
}

int cbframfil(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2) {
    // A commit that reaches the button while a sweep runs (a script's, or
    // one queued before the dimming) must not nest a second sweep.
    if (event != ui::EVENT_COMMIT || sweep_running) {
        return 0;
    }
    // A capture or a calibration holds the link: refused once, before
    // anything is sent.
    if (!regs::link_free()) {
        return 0;
    }
    // From here on: the register exchanges and the file choice below take
    // events too.
    struct Running {
        Running() { sweep_running = true; }
        ~Running() { sweep_running = false; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    } running;
    const SweepSettings s = read_settings();
    if (s.amp_step <= 0 || s.phase_step <= 0) {
        ui::MessagePopup("Error", "The amplitude and phase steps of the sweep must be above 0.");
        return 0;
    }
    // A start above its stop is a sweep of no step: it would ask for a log,
    // start the generator and stop it at once.
    if (s.amp_start > s.amp_stop || s.phase_start > s.phase_stop) {
        ui::MessagePopup("Error", "The start of the sweep's amplitude and phase must not lie "
                                  "above their stop.");
        return 0;
    }
    // A failed exchange has shown its box: the next ones would only show
    // the same failure again, and the setup panel must not show a cycle
    // count that was never read.
    int status = regs::write_register(reg::CY_COUNT, kSweepCycleCount);
    if (status != 0) {
        ui::Printf("writing cycnt produced error %x\n", status);
    }
    int cycles = 0;
    if (status == 0) {
        status = regs::read_register(reg::CY_COUNT, &cycles);
        if (status != 0) {
            ui::Printf("reading cycnt produced error %x\n", status);
        }
    }
    if (status != 0) {
        ui::SetCtrlVal(main_panel, MAIN_PANEL_SWEEP_STEP,
                       "not started: the chip's cycle count could not be set");
        return 0;
    }
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_CY_COUNT, cycles);
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_CY_COUNT_HEX, cycles);
    // Frames come once per computation cycle: with a large clock divider
    // that is many seconds apart. The Epsilon column scales by the same
    // rate, for the cycle count just written, not by the last capture's.
    // Without the divider the wait for a frame has no bound to follow: a
    // guess of 1 would end a slow sweep through a read error it never had.
    int config = 0;
    status = regs::read_register(reg::CONFIG_REG, &config);
    if (status != 0) {
        ui::Printf("reading the configuration produced error %x\n", status);
        ui::SetCtrlVal(main_panel, MAIN_PANEL_SWEEP_STEP,
                       "not started: the chip's configuration could not be read");
        return 0;
    }
    const int frame_cycles = cycles > 0 ? cycles : kSweepCycleCount;
    const double period = bench::frame_period(frame_cycles, config & 0xF, xtal_speed);
    const double rate = bench::cycle_rate(frame_cycles, config & 0xF, xtal_speed);

    std::string path;
    if (!bench::choose_file_to_write("File to Write", "*.dat", false, &path)) {
        return 0;
    }
    // The window closed, or the program quitting, while the log was chosen:
    // a sweep that no one can follow or stop does not start.
    int visible = 0;
    ui::GetPanelAttribute(main_panel, ui::ATTR_PANEL_VISIBLE, &visible);
    if (visible == 0 || ui::QuitRequested()) {
        return 0;
    }
    ui::SetCtrlVal(main_panel, MAIN_PANEL_LOG_PATH, path);
    ui::ProcessDrawEvents();
    int voltage = 0;
    ui::GetCtrlVal(main_panel, MAIN_PANEL_V_AMP, &voltage);
    if (!append(path, bench::voltage_line(voltage), "w")) {
        ui::MessagePopup("Error", "The sweep log \"" + path + "\" could not be written.");
        return 0;
    }

    const int phases = passes(s.phase_start, s.phase_stop, s.phase_step);
    const int amplitudes = passes(s.amp_start, s.amp_stop, s.amp_step);
    const int steps = phases * amplitudes;
    const double step_seconds = s.frames * period;
    SweepSession session;
    Lumo_FlushBuffers(usbHandle);
    send_packet(0xF9); // one result frame per conversion from now on
    board_sending_frames = true;
    cbfrun(main_panel, MAIN_PANEL_RUN, ui::EVENT_COMMIT, nullptr, 0, 0);
    int done = 0;
    bool ended_early = false;
    for (int p = s.phase_start; p <= s.phase_stop && !ended_early; p += s.phase_step) {
        ui::SetCtrlVal(main_panel, MAIN_PANEL_PHASE, p);
        bench::send_phase();
        append(path, bench::phase_header(util::DateStr(), util::TimeStr(), p), "a");
        for (int a = s.amp_start; a <= s.amp_stop; a += s.amp_step) {
            ui::SetCtrlVal(main_panel, MAIN_PANEL_I_AMP, a);
            bench::send_amplitude(0);
            show_progress(bench::step_text(p, a, done + 1, steps), (steps - done) * step_seconds);
            for (int f = 0; f < s.frames; ++f) {
                const Frame frame = receive_frame(bench::frame_wait_bound(period));
                if (frame == Frame::Failed) {
                    // Neither the panel nor the log may read as a sweep
                    // still under way, or one that ran to its end.
                    char line[160];
                    std::snprintf(line, sizeof line,
                                  "\n Sweep ended by a USB read error %s %s in step %d of %d\n",
                                  util::DateStr().c_str(), util::TimeStr().c_str(), done + 1,
                                  steps);
                    append(path, line, "a");
                    show_progress("ended by a USB read error in step " + std::to_string(done + 1) +
                                      " of " + std::to_string(steps),
                                  0);
                    return read_error();
                }
                if (frame == Frame::Quitting) {
                    // The program is ending: the generator stops; the log
                    // keeps the steps done. Quit > Yes has stopped the
                    // frames and closed the link; a script's quit or the
                    // main window's close box leaves both to the sweep.
                    cbfstop(main_panel, MAIN_PANEL_STOP, ui::EVENT_COMMIT, nullptr, 0, 0);
                    stop_frames();
                    return 0;
                }
            }
            append(path, bench::result_line(a, rBuffer, rate), "a");
            ++done;
            if (asked_to_end()) {
                ended_early = done < steps;
                break;
            }
        }
    }
    cbfstop(main_panel, MAIN_PANEL_STOP, ui::EVENT_COMMIT, nullptr, 0, 0);
    stop_frames();
    if (ended_early) {
        char line[160];
        std::snprintf(line, sizeof line, "\n Sweep stopped %s %s after step %d of %d\n",
                      util::DateStr().c_str(), util::TimeStr().c_str(), done, steps);
        append(path, line, "a");
    }
    show_progress(ended_early ? "stopped after step " + std::to_string(done) + " of " +
                                    std::to_string(steps)
                              : "done: " + std::to_string(done) + " steps",
                  0);
    bench::show_accuracy_after_sweep(path);
    return 0;
}

int cbffiledat(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2) {
    if (event != ui::EVENT_COMMIT) {
        return 0;
    }
    ui::SetCtrlAttribute(main_panel, MAIN_PANEL_SAMPLES, ui::ATTR_DIMMED, 1);
    ui::ProcessDrawEvents();
    std::string path;
    if (bench::choose_file_to_write("FILING DATA", "*.*", true, &path)) {
        if (std::FILE* file = textio::OpenWrite(path)) {
            bool written = textio::FormatWrite(file, "%s",
                                               "                 Current              "
                                               "Voltage\n") >= 0;
            for (int i = 0; i < std::min(samples, kMaxSamples) && written; ++i) {
                written = textio::FormatWrite(file, "%09d       %+09d           %+09d\n", i + 1,
                                              chan1_data[i], chan2_data[i]) >= 0;
            }
            if (textio::Close(file) != 0 || !written) {
                ui::MessagePopup("Error", "The samples could not be written to \"" + path + "\".");
            }
        }
    }
    ui::SetCtrlAttribute(main_panel, MAIN_PANEL_SAMPLES, ui::ATTR_DIMMED, 0);
    return 0;
}
