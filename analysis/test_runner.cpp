// The test runner: re-runs the selected test on the block in memory and
// sets the cursor read-outs and the live-mode control for it.
#include "EVK4417_uir.h"
#include "analysis/analysis.h"
#include "app/panel_handles.h"
#include "capture/sample_buffers.h"
#include "platform/ui/userint.h"
#include "platform/util/utility.h"

void stamp_date_time() {
    snprintf(date, sizeof date, "%s", util::DateStr().c_str());
    snprintf(time_, sizeof time_, "%s", util::TimeStr().c_str());
    ui::SetCtrlVal(pnl_data, PNL_DATA_DATE, date);
    ui::SetCtrlVal(pnl_data, PNL_DATA_TIME, time_);
}

void run_test() {
    // Each test shows its own figures, captions and read-outs.
    switch (test) {
    case 0:
        refresh_analysis_data();
        time_test();
        break;
    case 1:
        // Before any Collect the block is all zeros, whose spectrum cannot
        // be drawn in dB: say what is missing rather than that the plot
        // failed.
        if (!block_held) {
            show_panel_view(PanelView::Spectrum);
            ui::MessagePopup("Data Collection",
                             "There is no block to analyse yet: press Collect first.");
            break;
        }
        freq_test(0);
        break;
    case 2:
        refresh_analysis_data();
        hist_test();
        break;
    default:
        return;
    }
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_REPEAT, ui::ATTR_VISIBLE, test == 0 ? 1 : 0);
}
