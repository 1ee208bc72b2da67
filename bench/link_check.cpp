// Opening the port and the link test: two small programs are booted into
// the Harvest+ DSP and every word must come back from its loader two words
// later.
#include <cstdio>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "bench/bench.h"
#include "bench/dsp_loader.h"
#include "bench/serial_port.h"
#include "platform/rs232/rs232.h"
#include "platform/util/utility.h"

namespace {

// The answer to a failed link-test load; false when the test must stop.
bool link_load(const char* name) {
    switch (bench::send_program(name, bench::LoadCheck::Echo)) {
    case bench::LoadResult::Ok:
        return true;
    case bench::LoadResult::FileUnreadable:
        bench::file_unreadable(name);
        return false;
    case bench::LoadResult::SignalLost:
        bench::signal_lost();
        return false;
    case bench::LoadResult::EchoMismatch:
        ui::SetMouseCursor(ui::VAL_DEFAULT_CURSOR);
        ui::MessagePopup("Error", "Communication Failed, check your setup.");
        bench::back_to_port_selection();
        return false;
    }
    return false;
}

} // namespace

int cbfok(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (event != ui::EVENT_COMMIT) {
        return 0;
    }
    int selected = 1;
    ui::GetCtrlVal(companel, COMPANEL_COM_PORT, &selected);
    if (com_open == 1) {
        rs232::SetRTS(com_port, 0);
        rs232::CloseCom(com_port);
        com_open = 0;
    }
    com_port = selected == 1 ? 1 : 2;
    std::snprintf(comname, sizeof comname, "COM%d", com_port);
    rs232_status =
        rs232::OpenComConfig(com_port, kBaud, rs232::kNoParity, 8, 1, kQueueSize, kQueueSize);
    if (rs232_status == 0) {
        com_open = 1;
        rs232::SetCTSMode(com_port, 0);
        rs232::SetComTime(com_port, kComTimeout);
        rs232::SetRTS(com_port, 0);
        TestRS232();
    } else {
        DisplayRS232Error();
        com_open = 0;
    }
    return 0;
}

void TestRS232() {
    ui::MessagePopup("Action", "Press and release the Reset button on the Harvest+ Board.");
    if (com_open == 0) {
        ui::MessagePopup("Error", "Communication Failed, check your setup.");
        bench::back_to_port_selection();
        return;
    }
    ui::SetMouseCursor(ui::VAL_HOUR_GLASS_CURSOR);
    if (!link_load("testport.lod")) {
        return;
    }
    // The test program reads RTS: two pulses of half a second.
    for (int pulse = 0; pulse < 2; ++pulse) {
        util::Delay(0.5);
        rs232::SetRTS(com_port, 1);
        util::Delay(0.5);
        rs232::SetRTS(com_port, 0);
    }
    util::Delay(0.5);
    if (!link_load("testp.lod")) {
        return;
    }
    ui::SetMouseCursor(ui::VAL_DEFAULT_CURSOR);
    ui::MessagePopup("Notice", "Test passed: Press and release Reset on the Harvest+ board.\n");
    ui::HidePanel(companel);
    ui::DisplayPanel(con_pn);
}
