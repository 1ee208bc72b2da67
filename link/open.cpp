// Opening the board as the data source.
#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "link/link.h"
#include "link/reply_wait.h"

namespace {

// Chosen again while the board is open: a second open of a board held for
// this program alone would only fail. A handle that still reaches its
// board serves on; one whose board went away is closed, and the board is
// opened anew.
bool board_still_open() {
    if (usbHandle == nullptr) {
        return false;
    }
    uint32_t queued = 0, bits = 0;
    if (Lumo_CheckRXQueue(usbHandle, &queued, &bits) == LUMO_OK) {
        return true;
    }
    Lumo_Close(usbHandle);
    usbHandle = nullptr;
    return false;
}

bool open_board() {
    uint32_t count = 0;
    if (Lumo_GetNumDevices(&count) != LUMO_OK || count == 0) {
        // On a real bus the reason is known (in use, no permission): say it.
        char problem[512] = "";
        Lumo_GetBusProblem(problem, sizeof problem);
        ui::MessagePopup("EVK4417U not found.",
                         problem[0] != '\0' ? problem
                                            : "Be sure it is properly connected and powered up.");
        return false;
    }
    // The last board listed is the one used.
    const int32_t index = static_cast<int32_t>(count) - 1;
    if (Lumo_GetProductString(index, DeviceString, 0) != LUMO_OK ||
        Lumo_Open(index, &usbHandle) != LUMO_OK ||
        Lumo_SetTimeouts(kReadTimeoutMs, kWriteTimeoutMs) != LUMO_OK) {
        ui::MessagePopup("Error Message.", "USB communication error.");
        return false;
    }
    return true;
}

} // namespace

void cbfUSB(int menuBar, int menuItem, void* callbackData, int panel) {
    // The handle belongs to the stream or the run under way.
    if (usbHandle != nullptr && link_busy) {
        ui::MessagePopup("Error Message.", LinkBusyMessage());
        return;
    }
    if (!board_still_open() && !open_board()) {
        return;
    }
    port_number = SOURCE_BOARD;
    ui::SetMenuBarAttribute(menuBar, MAINMENU_BOARD_USB, ui::ATTR_MENU_CHECKED, 1);
    ui::SetMenuBarAttribute(menuBar, MAINMENU_BOARD_STARTUP, ui::ATTR_MENU_DIMMED, 0);
    ui::SetMenuBarAttribute(menuBar, MAINMENU_BOARD_PULSE, ui::ATTR_MENU_DIMMED, 0);
    ui::SetMenuBarAttribute(menuBar, MAINMENU_PANELS, ui::ATTR_MENU_INPUT_MODE, 1);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_REPEAT, ui::ATTR_DIMMED, 0);
    // A data file chosen before left Collect live; the board's capture
    // needs its settings first (their OK enables Collect again).
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED, 1);
}
