// The automated sweep: the generator steps over phase and current
// amplitude while the QZ4417's result frames come in over USB; the last
// frame of each step is logged. It runs on the user-interface thread and
// takes clicks between frames, so that Stop sweep (or Quit, or a script)
// ends it after the frame under way; the panel's other controls are dimmed
// and the link refuses other exchanges meanwhile.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "bench/bench.h"
#include "bench/file_choice.h"
#include "bench/generator_callbacks.h"
#include "bench/sweep_log.h"
#include "capture/capture.h"
#include "link/link.h"
#include "platform/textio/textio.h"
#include "platform/ui/busy_controls.h"
#include "platform/util/utility.h"
#include "registers/register_io.h"
#include "registers/register_map.h"

namespace {

constexpr int kSweepCycleCount = 4000;
// Frames come once per computation cycle (1 s at 4000 cycles and
// 4.096 MHz); a board silent for this long has stopped streaming.
constexpr double kFrameBoundSeconds = 5.0;

bool stop_requested = false;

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

// One result frame into rBuffer; false when the link fails or no frame
// comes in time.
bool receive_frame() {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(kFrameBoundSeconds));
    for (;;) {
        uint32_t queued = 0, status = 0;
        if (Lumo_CheckRXQueue(usbHandle, &queued, &status) != 0) {
            return false;
        }
        if (status & 2) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    uint32_t read = 0;
    return Lumo_Read(usbHandle, rBuffer, bench::kFrameBytes, &read) == 0 &&
           read == static_cast<uint32_t>(bench::kFrameBytes);
}

// The sweep holds the link and the bench panel while it runs: a register
// exchange from another panel would take a result frame for its reply, and
// a generator setting would change the step under way.
class SweepRunning {
  public:
    SweepRunning()
        : busy_{{main_panel, MAIN_PANEL_I_FREQ},      {main_panel, MAIN_PANEL_V_FREQ},
                {main_panel, MAIN_PANEL_I_AMP},       {main_panel, MAIN_PANEL_V_AMP},
                {main_panel, MAIN_PANEL_PHASE},       {main_panel, MAIN_PANEL_RUN},
                {main_panel, MAIN_PANEL_STOP},        {main_panel, MAIN_PANEL_EDIT_TABLE},
                {main_panel, MAIN_PANEL_REBOOT},      {main_panel, MAIN_PANEL_SAMPLES},
                {main_panel, MAIN_PANEL_FRAMES},      {main_panel, MAIN_PANEL_AMP_START},
                {main_panel, MAIN_PANEL_AMP_STOP},    {main_panel, MAIN_PANEL_AMP_STEP},
                {main_panel, MAIN_PANEL_PHASE_START}, {main_panel, MAIN_PANEL_PHASE_STOP},
                {main_panel, MAIN_PANEL_PHASE_STEP},  {main_panel, MAIN_PANEL_SWEEP}} {
        stop_requested = false;
        link_busy = true;
        link_busy_with = "a sweep";
        ui::SetCtrlAttribute(main_panel, MAIN_PANEL_SWEEP_STOP, ui::ATTR_DIMMED, 0);
    }
    ~SweepRunning() {
        ui::SetCtrlAttribute(main_panel, MAIN_PANEL_SWEEP_STOP, ui::ATTR_DIMMED, 1);
        link_busy = false;
        link_busy_with = "a capture";
    }

  private:
    ui::BusyControls busy_;
};

// Between frames: the user's clicks are taken, and a stop (or a quit)
// ends the sweep.
bool sweep_goes_on() {
    ui::ProcessSystemEvents();
    return !stop_requested && !ui::QuitRequested();
}

int read_error() {
    ui::Printf("USB READ error\n");
    // Whatever ended the sweep, the generator would go on driving the meter
    // and the board on sending a frame per conversion into the next
    // exchange: stop both, as the sweep's own end does.
    cbfstop(main_panel, MAIN_PANEL_STOP, ui::EVENT_COMMIT, nullptr, 0, 0);
    send_packet(0xA0); // a board that is gone needs no stop
    util::Delay(4.0);
    ui::SetStdioWindowVisibility(false);
    return -1;
}

} // namespace

int cbframfil(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2) {
    if (event != ui::EVENT_COMMIT) {
        return 0;
    }
    if (!regs::link_free()) {
        return 0;
    }
    const SweepSettings s = read_settings();
    if (s.amp_step <= 0 || s.phase_step <= 0) {
        ui::MessagePopup("Error", "The amplitude and phase steps of the sweep must be above 0.");
        return 0;
    }
    int status = regs::write_register(reg::CY_COUNT, kSweepCycleCount);
    if (status != 0) {
        ui::Printf("writing cycnt produced error %x\n", status);
    }
    int cycles = 0;
    status = regs::read_register(reg::CY_COUNT, &cycles);
    if (status != 0) {
        ui::Printf("reading cycnt produced error %x\n", status);
    }
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_CY_COUNT, cycles);
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_CY_COUNT_HEX, cycles);

    std::string path;
    if (!bench::choose_file_to_write("File to Write", "*.dat", false, &path)) {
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

    Lumo_FlushBuffers(usbHandle);
    const SweepRunning running;
    send_packet(0xF9); // one result frame per conversion from now on
    cbfrun(main_panel, MAIN_PANEL_RUN, ui::EVENT_COMMIT, nullptr, 0, 0);
    // A stopped sweep keeps the lines of the steps it finished.
    bool going = sweep_goes_on();
    for (int p = s.phase_start; going && p <= s.phase_stop; p += s.phase_step) {
        ui::SetCtrlVal(main_panel, MAIN_PANEL_PHASE, p);
        bench::send_phase();
        append(path, bench::phase_header(util::DateStr(), util::TimeStr(), p), "a");
        for (int a = s.amp_start; going && a <= s.amp_stop; a += s.amp_step) {
            ui::SetCtrlVal(main_panel, MAIN_PANEL_I_AMP, a);
            bench::send_amplitude(0);
            for (int f = 0; going && f < s.frames; ++f) {
                if (!receive_frame()) {
                    return read_error();
                }
                going = sweep_goes_on();
            }
            if (going) {
                append(path, bench::result_line(a, rBuffer, fs), "a");
            }
        }
    }
    cbfstop(main_panel, MAIN_PANEL_STOP, ui::EVENT_COMMIT, nullptr, 0, 0);
    send_packet(0xA0);
    return 0;
}

int STOP_SWEEP(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        stop_requested = true;
    }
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
