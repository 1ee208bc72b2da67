// The bench window: opening it, its close box, the bench reset and the
// serial port's error messages.
#include <string>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "bench/bench.h"
#include "bench/serial_port.h"
#include "platform/rs232/rs232.h"

// Clears both board menu check marks and re-enables the pulse Start button, then shows the bench
// window with the port panel displayed after it.
void CATGEN(int menuBar, int menuItem, void* callbackData, int panel) {
    ui::SetMenuBarAttribute(menu_bar(), MAINMENU_BOARD_STARTUP, ui::ATTR_MENU_CHECKED, 0);
    ui::SetMenuBarAttribute(menu_bar(), MAINMENU_BOARD_PULSE, ui::ATTR_MENU_CHECKED, 0);
    // A pulse measurement cut short leaves its stop button showing.
    ui::SetCtrlAttribute(pnl_pulse, PNL_PULSE_STOP, ui::ATTR_VISIBLE, 0);
    ui::SetCtrlAttribute(pnl_pulse, PNL_PULSE_START, ui::ATTR_DIMMED, 0);
    ui::DisplayPanel(main_panel);
    ui::DisplayPanel(companel);
}

int cbfp(int panel, int event, void* callbackData, int eventData1, int eventData2) {
    // Gaining focus clears the board menu check marks; closing only hides the window, so its
    // controls keep their values and CATGEN can show it again.
    if (event == ui::EVENT_GOT_FOCUS) {
        ui::SetMenuBarAttribute(menu_bar(), MAINMENU_BOARD_STARTUP, ui::ATTR_MENU_CHECKED, 0);
        ui::SetMenuBarAttribute(menu_bar(), MAINMENU_BOARD_PULSE, ui::ATTR_MENU_CHECKED, 0);
    } else if (event == ui::EVENT_CLOSE) {
        ui::HidePanel(main_panel);
    }
    return 0;
}

int cbfreboot(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2) {
    // Only a commit resets the bench; every other event passes through untouched.
    if (event != ui::EVENT_COMMIT) {
        return 0;
    }
    // Dims the bench window while the port panel is shown, dims the harmonics Save button and
    // zeroes the three progress bars (harmonics, configuration, DSP load).
    ui::SetPanelAttribute(main_panel, ui::ATTR_PANEL_DIMMED, 1);
    ui::DisplayPanel(companel);
    ui::SetCtrlAttribute(harm_pn, HARM_PN_SAVE, ui::ATTR_DIMMED, 1);
    ui::SetCtrlVal(harm_pn, HARM_PN_PROGRESS, 0);
    ui::SetCtrlVal(con_pn, CON_PN_PROGRESS, 0);
    ui::SetCtrlVal(DSPpanel, DSPPANEL_PROGRESS, 0);
    return 0;
}

void DisplayRS232Error() {
    std::string text;
    switch (rs232_status) {
    // Status 0 gets a "No errors" popup and returns without going back to port selection.
    case 0:
        ui::MessagePopup("RS-232 Message", "No errors.");
        return;
    case -2:
        text = "Invalid port number (must be in the range 1 to 8).";
        break;
    case -3:
        text = "No port is open.\nTry another COM port.";
        break;
    case -99:
        text = "Timeout error.\n\nEither increase timeout value,\n       check COM Port setting, "
               "or\n       check device.";
        break;
    default:
        // A positive status is not an error here: no popup and no return to port selection.
        if (rs232_status > 0) {
            return;
        }
        // Name the device: COM1 may stand for any serial device.
        text = "RS-232 error number " + std::to_string(rs232_status) + ": " + comname + " (" +
               rs232::DeviceOf(com_port) + "): " + rs232::ErrorText(rs232_status);
        break;
    }
    ui::MessagePopup("RS-232 Message", text);
    // Every negative status, once shown, sends the user back to choose a port again.
    bench::back_to_port_selection();
}
