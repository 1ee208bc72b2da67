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
    // Quitting during a continuous run or a sweep: their own stop would
    // find the handle closed, and the board would go on sending frames
    // into the next program's first exchange.
    if (board_sending_frames) {
        wBuffer[0] = 0xA0;
        wBuffer[1] = wBuffer[2] = wBuffer[3] = wBuffer[4] = wBuffer[5] = 0;
        uint32_t written = 0;
        Lumo_Write(usbHandle, wBuffer, 6, &written); // a board that is gone needs no stop
        board_sending_frames = false;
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
