// The engineering panel: any address 0 to 31, three bytes as typed, no
// read-back and no decoding.
#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "capture/capture.h"
#include "link/link.h"
#include "registers/register_map.h"

namespace {

// Reads one integer field of the engineering panel into a local that starts at 0.
int field(int control) {
    int value = 0;
    ui::GetCtrlVal(pnl_engr, control, &value);
    return value;
}

} // namespace

int cbf_wr_reg(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        // The address is masked to 0..31 with kAddresses - 1, so a typed 33 writes register 1; the
        // three bytes go out as typed, low first, with command 0x40 + 2 x address.
        const int address = field(PNL_ENGR_ADDRESS) & (reg::kAddresses - 1);
        lastStatus = Fun_USB(reg::write_command(address), field(PNL_ENGR_LOW),
                             field(PNL_ENGR_MIDDLE), field(PNL_ENGR_HIGH), number_of_bits, nullptr);
    }
    return 0;
}

// The reply bytes in link order: the first indicator holds bits 7..0.
int cbf_rd_reg(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        const int address = field(PNL_ENGR_ADDRESS) & (reg::kAddresses - 1);
        // word starts as the three bytes the indicators now show, so the indicators are rewritten
        // from whatever word holds after the exchange.
        int word = field(PNL_ENGR_READ_LOW) | field(PNL_ENGR_READ_MIDDLE) << 8 |
                   field(PNL_ENGR_READ_HIGH) << 16;
        lastStatus = Fun_USB(reg::read_command(address), 0, 0, 0, number_of_bits, &word);
        // Bits above 23 are dropped: a reply of 0x123456 shows as 0x56, 0x34 and 0x12.
        ui::SetCtrlVal(pnl_engr, PNL_ENGR_READ_LOW, word & 0xFF);
        ui::SetCtrlVal(pnl_engr, PNL_ENGR_READ_MIDDLE, (word >> 8) & 0xFF);
        ui::SetCtrlVal(pnl_engr, PNL_ENGR_READ_HIGH, (word >> 16) & 0xFF);
    }
    return 0;
}
