// Choosing a saved data file as the data source.
#include <cstring>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "capture/capture.h"
#include "link/link.h"

void SELECT_DISK(int menuBar, int menuItem, void* callbackData, int panel) {
    ui::SetMenuBarAttribute(menuBar, MAINMENU_BOARD_STARTUP, ui::ATTR_MENU_DIMMED, 0);
    ui::SetMenuBarAttribute(menuBar, MAINMENU_BOARD_PULSE, ui::ATTR_MENU_DIMMED, 0);

    ui::FileSelectOptions options;
    options.default_spec = "*.add";
    options.title = "Select a File";
    options.button_label = "select";
    options.allow_cancel = true;
    options.allow_make_directory = false;
    std::string chosen;
    // A cancelled choice keeps the source there was: Collect must not turn
    // to a file no one chose (and analyse the zeros of an empty block).
    if (ui::FileSelectPopup(options, &chosen) > 0) {
        std::strncpy(input_file, chosen.c_str(), sizeof input_file - 1);
        input_file[sizeof input_file - 1] = '\0';
        std::strcpy(comm_type, input_file);
        port_number = SOURCE_DISK;
        ui::SetCtrlAttribute(pnl_data, PNL_DATA_REPEAT, ui::ATTR_DIMMED, 1);
        // The file brings its own rate and length: there are no capture
        // settings to give a board first.
        ui::SetCtrlAttribute(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED, 0);
    }
    ui::SetMenuBarAttribute(menuBar, MAINMENU_PANELS, ui::ATTR_MENU_INPUT_MODE, 1);
}
