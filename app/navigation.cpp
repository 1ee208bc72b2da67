// Menu and panel callbacks that bring panels forward, hide them when they
// are closed, and keep the start and pulse ticks with the panel in front.
#include "EVK4417_uir.h"
#include "analysis/analysis.h"
#include "app/panel_handles.h"
#include "capture/capture.h"
#include "capture/conversion.h"
#include "link/link.h"

namespace {

void tick(int start_item, int pulse_item) {
    ui::SetMenuBarAttribute(menu_bar(), MAINMENU_BOARD_STARTUP, ui::ATTR_MENU_CHECKED, start_item);
    ui::SetMenuBarAttribute(menu_bar(), MAINMENU_BOARD_PULSE, ui::ATTR_MENU_CHECKED, pulse_item);
}

void untick_both() {
    tick(0, 0);
}

// The pulse panel leaves a measurement that was cut short with its stop
// button showing; coming back to it restores the idle state.
void reset_pulse_buttons() {
    ui::SetCtrlAttribute(pnl_pulse, PNL_PULSE_STOP, ui::ATTR_VISIBLE, 0);
    ui::SetCtrlAttribute(pnl_pulse, PNL_PULSE_START, ui::ATTR_DIMMED, 0);
}

// Cursor 1 of the data graph into its two read-outs.
void show_cursor() {
    double x = 0, y = 0;
    ui::GetGraphCursor(pnl_data, PNL_DATA_GRAPH, 1, &x, &y);
    ui::SetCtrlVal(pnl_data, PNL_DATA_CURSOR_X, x);
    ui::SetCtrlVal(pnl_data, PNL_DATA_CURSOR_Y, y);
}

// Closing any panel but the start panel only hides it.
int hide_on_close(int panel, int event) {
    if (event == ui::EVENT_CLOSE) {
        ui::HidePanel(panel);
    }
    return 0;
}

} // namespace

void STARTUP(int menuBar, int menuItem, void* callbackData, int panel) {
    tick(1, 0);
    ui::DisplayPanel(pnl_start);
}

void CAL_MNU(int menuBar, int menuItem, void* callbackData, int panel) {
    untick_both();
    ui::DisplayPanel(pnl_cal);
}

void SETUP(int menuBar, int menuItem, void* callbackData, int panel) {
    untick_both();
    ui::DisplayPanel(pnl_setup);
}

void CONVERSION(int menuBar, int menuItem, void* callbackData, int panel) {
    untick_both();
    ui::DisplayPanel(pnl_conv);
}

void COLLECTION(int menuBar, int menuItem, void* callbackData, int panel) {
    untick_both();
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_CHAN1, ui::ATTR_LABEL_TEXT, buttonlabel1);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_CHAN2, ui::ATTR_LABEL_TEXT, buttonlabel2);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_CHAN1, ui::ATTR_VISIBLE, 1);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_CHAN2, ui::ATTR_VISIBLE, 1);
    // A board capture needs the capture settings first (their OK enables
    // Collect again); a data file brings its own.
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED,
                         port_number == SOURCE_DISK ? 0 : 1);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_PROGRESS, ui::ATTR_VISIBLE, 0);
    ui::ProcessDrawEvents();
    ui::GetCtrlVal(pnl_data, PNL_DATA_GRAPHTYPE, &test);
    show_cursor();
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_REPEAT, ui::ATTR_VISIBLE, test == 0 ? 1 : 0);
    ui::DisplayPanel(pnl_data);
    run_test();
}

void ENGWIN(int menuBar, int menuItem, void* callbackData, int panel) {
    untick_both();
    reset_pulse_buttons();
    ui::DisplayPanel(pnl_engr);
}

void PULSEWIN(int menuBar, int menuItem, void* callbackData, int panel) {
    tick(0, 1);
    reset_pulse_buttons();
    ui::DisplayPanel(pnl_pulse);
}

int GRAPHTYPE(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2) {
    if (event != ui::EVENT_COMMIT) {
        return 0;
    }
    int selected = 0;
    ui::GetCtrlVal(panel, control, &selected);
    show_cursor();
    test = selected;
    run_test();
    return 0;
}

int STARTPANEL(int panel, int event, void* callbackData, int eventData1, int eventData2) {
    if (event == ui::EVENT_GOT_FOCUS) {
        tick(1, 0);
    } else if (event == ui::EVENT_CLOSE) {
        // Ends the program without closing the board.
        ui::QuitUserInterface(0);
    }
    return 0;
}

int SETUPPANEL(int panel, int event, void* callbackData, int eventData1, int eventData2) {
    if (event == ui::EVENT_GOT_FOCUS) {
        untick_both();
    }
    return hide_on_close(panel, event);
}

int CONVPANEL(int panel, int event, void* callbackData, int eventData1, int eventData2) {
    if (event == ui::EVENT_GOT_FOCUS) {
        untick_both();
    } else if (event == ui::EVENT_LOST_FOCUS) {
        // Leaving the panel ends a continuous run, board or not; the write
        // status does not matter. A capture that holds the link is left alone.
        // A run in progress stops itself after its block (and sends the stop
        // then): stopping the board under it would leave it waiting for
        // frames that never come.
        convert_flag = 0;
        if (continuous_run_active) {
            return 0;
        }
        if (!link_busy) {
            Lumo_FlushBuffers(usbHandle);
            wBuffer[0] = 0xA0;
            wBuffer[1] = wBuffer[2] = wBuffer[3] = wBuffer[4] = wBuffer[5] = 0;
            uint32_t written = 0;
            Lumo_Write(usbHandle, wBuffer, 6, &written);
        }
        for (int button : {PNL_CONV_SINGLE, PNL_CONV_CONTINUOUS, PNL_CONV_POWER_UP, PNL_CONV_SLEEP,
                           PNL_CONV_STANDBY}) {
            ui::SetCtrlAttribute(pnl_conv, button, ui::ATTR_DIMMED, 0);
        }
        ui::SetCtrlAttribute(pnl_conv, PNL_CONV_RUNNING, ui::ATTR_VISIBLE, 0);
    }
    return hide_on_close(panel, event);
}

int DATAPANEL(int panel, int event, void* callbackData, int eventData1, int eventData2) {
    if (event == ui::EVENT_GOT_FOCUS) {
        untick_both();
    }
    return hide_on_close(panel, event);
}

int CAL_PANEL(int panel, int event, void* callbackData, int eventData1, int eventData2) {
    if (event == ui::EVENT_GOT_FOCUS) {
        untick_both();
    }
    return hide_on_close(panel, event);
}

int ENG_PAN(int panel, int event, void* callbackData, int eventData1, int eventData2) {
    if (event == ui::EVENT_GOT_FOCUS) {
        untick_both();
    }
    return hide_on_close(panel, event);
}

int PULSEPANEL(int panel, int event, void* callbackData, int eventData1, int eventData2) {
    if (event == ui::EVENT_GOT_FOCUS) {
        tick(0, 1);
    }
    return hide_on_close(panel, event);
}
