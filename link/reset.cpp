// The chip reset button.
#include "link/link.h"
#include "platform/ui/userint.h"

int RESET_DUT(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2) {
    if (event != ui::EVENT_COMMIT) {
        return 0;
    }
    // A stream or run holding the link refuses the reset before the confirmation, so nothing is
    // sent.
    if (link_busy) {
        ui::MessagePopup("Error Message.", LinkBusyMessage());
        return LINK_BUSY;
    }
    // The reset loses every setting and calibration the chip holds.
    if (ui::ConfirmPopup("Reset chip", "Reset the QZ4417? Its registers go back to their "
                                       "power-on values, calibrations included.") == 0) {
        return 0;
    }
    // The packet goes out directly as six bytes with the rest zero, with no flush and no reply
    // wait.
    wBuffer[0] = 0xF4;
    wBuffer[1] = wBuffer[2] = wBuffer[3] = wBuffer[4] = wBuffer[5] = 0;
    uint32_t written = 0;
    const int status = Lumo_Write(usbHandle, wBuffer, 6, &written);
    // A failed write shows a popup, and its status is returned unchanged.
    if (status != 0) {
        ui::MessagePopup("Error Message", "USB Write error.");
    }
    return status;
}
