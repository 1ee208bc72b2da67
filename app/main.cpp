// evalgui: the bench program of the EVK4417 evaluation board.
//
//   evalgui [--script FILE]
//
// --script replays a file of user actions (see platform/ui/automation.h)
// and ends the program when it is done.
#include <cstdio>
#include <cstring>
#include <string>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "app/startup.h"
#include "lumolink/lumolink.h"
#include "platform/ui/automation.h"

namespace {

// Every window says which bus the board is on: the simulated bench or a
// real board over USB.
void mark_bus() {
    const char* mark = nullptr;
    if (std::strcmp(Lumo_GetBusName(), "simulated") == 0) {
        mark = " (simulated board)";
    } else if (std::strcmp(Lumo_GetBusName(), "usb") == 0) {
        mark = " (USB board)";
    } else {
        return;
    }
    for (int panel :
         {pnl_start, pnl_setup, pnl_conv, pnl_data, pnl_cal, pnl_pulse, pnl_engr, main_panel}) {
        std::string title;
        ui::GetPanelAttribute(panel, ui::ATTR_PANEL_TITLE, &title);
        ui::SetPanelAttribute(panel, ui::ATTR_PANEL_TITLE, title + mark);
    }
}

} // namespace

int main(int argc, char** argv) {
    const char* script = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc) {
            script = argv[++i];
        }
    }
    if (ui::InitUserInterface(argc, argv) < 0) {
        std::fprintf(stderr, "evalgui: the user interface cannot start\n");
        return -1;
    }
    ui::SetCallbackTable(EVK4417_callbacks);
    start_program();
    mark_bus();
    if (script != nullptr && ui::automation::ScheduleScriptFile(script) != 0) {
        return 1;
    }
    return ui::RunUserInterface();
}
