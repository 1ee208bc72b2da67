// evalgui: the bench program of the EVK4417 evaluation board.
//
//   evalgui [--script FILE]
//
// --script replays a file of user actions (see platform/ui/automation.h)
// and ends the program when it is done.
#include <cstdio>
#include <cstring>

#include "EVK4417_uir.h"
#include "app/startup.h"
#include "platform/ui/automation.h"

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
    if (script != nullptr && ui::automation::ScheduleScriptFile(script) != 0) {
        return 1;
    }
    return ui::RunUserInterface();
}
