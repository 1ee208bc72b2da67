// The quit confirmation.
#include "EVK4417_uir.h"
#include "link/link.h"

void QUIT(int menuBar, int menuItem, void* callbackData, int panel) {
    // A fresh copy each time; its own buttons discard or end it.
    const int confirm = ui::LoadPanel(0, "EVK4417.uir", PNL_QUIT);
    ui::DisplayPanel(confirm);
}

int QUIT_YES(int panel, int control, int event, void* callbackData, int eventData1,
             int eventData2) {
    if (event != ui::EVENT_COMMIT) {
        return 0;
    }
    // Quitting during a capture: the stream's receiver lets go of the
    // handle before it is closed.
    if (!EndStream()) {
        ui::MessagePopup("Error Message.", "The capture did not end; the program keeps running.");
        return 0;
    }
    if (Lumo_Close(usbHandle) != LUMO_OK) {
        ui::MessagePopup("Error Message.", "USB communication error.");
        return 0;
    }
    ui::QuitUserInterface(0);
    return 0;
}

int QUIT_NO(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        ui::DiscardPanel(panel);
    }
    return 0;
}
