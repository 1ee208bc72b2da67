// The test runner: re-runs the selected test on the block in memory and
// sets the cursor read-outs and the live-mode control for it.
#include "EVK4417_uir.h"
#include "analysis/analysis.h"
#include "app/panel_handles.h"
#include "platform/ui/userint.h"
#include "platform/util/utility.h"

namespace {

void label_readouts(const char* x_label, int decimals) {
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_CURSOR_X, ui::ATTR_LABEL_TEXT, x_label);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_CURSOR_Y, ui::ATTR_LABEL_TEXT, "MAGNITUDE");
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_CURSOR_X, ui::ATTR_PRECISION, decimals);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_CURSOR_Y, ui::ATTR_PRECISION, decimals);
}

} // namespace

void stamp_date_time() {
    snprintf(date, sizeof date, "%s", util::DateStr().c_str());
    snprintf(time_, sizeof time_, "%s", util::TimeStr().c_str());
    ui::SetCtrlVal(pnl_data, PNL_DATA_DATE, date);
    ui::SetCtrlVal(pnl_data, PNL_DATA_TIME, time_);
}

void run_test() {
    // ENOB belongs to the FFT test only.
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_ENOB, ui::ATTR_VISIBLE, test == 1 ? 1 : 0);
    switch (test) {
    case 0:
        refresh_analysis_data();
        time_test();
        label_readouts("COUNT", 0);
        break;
    case 1:
        freq_test(0);
        label_readouts("FREQUENCY", 3);
        break;
    case 2:
        refresh_analysis_data();
        hist_test();
        label_readouts("BIN", 0);
        break;
    default:
        return;
    }
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_REPEAT, ui::ATTR_VISIBLE, test == 0 ? 1 : 0);
}
