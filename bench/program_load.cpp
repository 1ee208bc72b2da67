// Loading a generator program into the Harvest+ DSP, and for the FPGA
// variant the FPGA configuration first (through a loader program).
#include <cstring>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "bench/bench.h"
#include "bench/dsp_loader.h"
#include "bench/program_file.h"
#include "bench/serial_port.h"
#include "platform/rs232/rs232.h"
#include "platform/util/utility.h"

namespace {

constexpr int kRed = 0xFF0000;
constexpr int kDarkGreen = 0x008000;
constexpr int kFpgaValues = 5121;

void start_indicator(int panel, int control, int maximum) {
    ui::SetCtrlAttribute(panel, control, ui::ATTR_FILL_COLOR, kRed);
    ui::SetCtrlAttribute(panel, control, ui::ATTR_MAX_VALUE, maximum);
    ui::SetCtrlVal(panel, control, 0);
}

void finish_indicator(int panel, int control, int value) {
    ui::SetCtrlAttribute(panel, control, ui::ATTR_FILL_COLOR, kDarkGreen);
    ui::SetCtrlVal(panel, control, value);
}

// A failed load: its message, and the bench back at port selection.
void report(bench::LoadResult result, const char* name) {
    if (result == bench::LoadResult::FileUnreadable) {
        bench::file_unreadable(name);
    } else {
        bench::signal_lost();
    }
}

} // namespace

int conok_f(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (event != ui::EVENT_COMMIT) {
        return 0;
    }
    int program = 0;
    ui::GetCtrlVal(con_pn, CON_PN_PROGRAM, &program);
    if (program == 1) {
        std::strcpy(DSPfile, "fib24.lod");
        ui::HidePanel(con_pn);
        ui::DisplayPanel(DSPpanel);
        ProgramDSP();
    } else if (program == 2) {
        std::strcpy(DSPfile, "fib24h.lod");
        Altera();
    }
    return 0;
}

int ProgramDSP() {
    start_indicator(DSPpanel, DSPPANEL_PROGRESS, 1);
    int total = 0;
    const auto result =
        bench::send_program(DSPfile, bench::LoadCheck::Received, [&total](int count, int index) {
            if (total != count) {
                total = count;
                ui::SetCtrlAttribute(DSPpanel, DSPPANEL_PROGRESS, ui::ATTR_MAX_VALUE, count);
            }
            ui::SetCtrlVal(DSPpanel, DSPPANEL_PROGRESS, index);
            ui::ProcessDrawEvents();
        });
    if (result != bench::LoadResult::Ok) {
        report(result, DSPfile);
        return 0;
    }
    // RTS starts the loaded program.
    rs232::SetRTS(com_port, 1);
    util::Delay(0.1);
    finish_indicator(DSPpanel, DSPPANEL_PROGRESS, total);
    ui::HidePanel(DSPpanel);
    ui::DisplayPanel(harm_pn);
    return 0;
}

void Altera() {
    ui::SetMouseCursor(ui::VAL_HOUR_GLASS_CURSOR);
    start_indicator(con_pn, CON_PN_PROGRESS, kFpgaValues);
    bench::ProgramFile configuration(bench::program_path("dac.ttf"),
                                     bench::ProgramFile::Kind::FpgaConfiguration);
    bench::ProgramFile loader(bench::program_path("cfalt.lod"),
                              bench::ProgramFile::Kind::DspProgram);
    // A file that is not there is the installation's fault, not the line's.
    if (!configuration.is_open()) {
        bench::file_unreadable("dac.ttf");
        return;
    }
    if (!loader.is_open()) {
        bench::file_unreadable("cfalt.lod");
        return;
    }
    const auto result = bench::send_program("cfalt.lod", bench::LoadCheck::Received);
    if (result != bench::LoadResult::Ok) {
        report(result, "cfalt.lod");
        return;
    }
    rs232::SetRTS(com_port, 1);
    util::Delay(0.1);
    for (int i = 0; i < kFpgaValues; ++i) {
        uint32_t value = 0;
        if (!configuration.next(&value)) {
            // The scan reports no value read: status -1.
            ui::Printf("Error number %d reading ttf file\n", -1);
            bench::file_unreadable("dac.ttf");
            return;
        }
        if (!bench::wait_queue_at_most(kQueueThrottle) ||
            rs232::ComWrtByte(com_port, static_cast<int>(value & 0xFF)) != 1) {
            bench::signal_lost();
            return;
        }
        if (i % 50 == 0) {
            ui::SetCtrlVal(con_pn, CON_PN_PROGRESS, i);
            ui::ProcessDrawEvents();
        }
    }
    // The last bytes are still in the output queue; the generator program's
    // load starts by flushing it, which would cut the configuration short.
    if (!bench::wait_queue_at_most(0)) {
        bench::signal_lost();
        return;
    }
    rs232::SetRTS(com_port, 0);
    finish_indicator(con_pn, CON_PN_PROGRESS, kFpgaValues);
    ui::SetMouseCursor(ui::VAL_DEFAULT_CURSOR);
    ui::HidePanel(con_pn);
    ui::DisplayPanel(DSPpanel);
    ProgramDSP();
    util::Delay(1.0);
}
