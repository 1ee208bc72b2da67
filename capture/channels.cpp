// The data panel's channel buttons and the overlay of both channels.
#include <algorithm>

#include "EVK4417_uir.h"
#include "analysis/analysis.h"
#include "app/panel_handles.h"
#include "capture/sample_buffers.h"
#include "platform/ui/userint.h"

// Copies the whole buffer of the pressed channel into work_samples and sets the curve colour, then
// reruns the selected test on it. Any other control reruns the test on the block already there.
int NEWCHAN(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (event != ui::EVENT_COMMIT) {
        return 0;
    }
    if (control == PNL_DATA_CHAN1) {
        for (int i = 0; i < kMaxSamples; ++i) {
            work_samples[i] = chan1_data[i];
        }
        curv_color = kFirstChannelColor;
    } else if (control == PNL_DATA_CHAN2) {
        for (int i = 0; i < kMaxSamples; ++i) {
            work_samples[i] = chan2_data[i];
        }
        curv_color = kSecondChannelColor;
    }
    run_test();
    return 0;
}

// Plots both channels of the last capture on one graph over 0 to samples, shows the largest and
// smallest raw word of the interleaved buffer, and clears the held results.
int OVERLAY(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (event != ui::EVENT_COMMIT) {
        return 0;
    }
    for (int i = 0; i < kMaxSamples; ++i) {
        analysis_data[i] = capture_buffer[i];
    }
    const int n = samples;
    // Both channels of a long block hold more words than analysis_data:
    // the extremes come from the capture buffer itself.
    const int words = std::min(n * channels, kCaptureBufferWords);
    // Seeding from word 0 means that with zero samples the loop does not run, and that word shows
    // as both extremes.
    double top = capture_buffer[0], bottom = capture_buffer[0];
    for (int i = 1; i < words; ++i) {
        top = std::max<double>(top, capture_buffer[i]);
        bottom = std::min<double>(bottom, capture_buffer[i]);
    }
    // The overlay is no test result: neither file output may take it.
    results_held = ResultsHeld{};
    show_panel_view(PanelView::Overlay);
    ui::SetCtrlVal(pnl_data, PNL_DATA_FIG4, top);
    ui::SetCtrlVal(pnl_data, PNL_DATA_FIG5, bottom);
    for (int i = 0; i < n; ++i) {
        index_data[i] = i;
    }
    ui::DeleteGraphPlot(pnl_data, PNL_DATA_GRAPH, -1);
    // Rounds the extremes outward to sixes with a margin: bottom -100 gives lo = -17 and an axis
    // low of -103, and top 100 gives hi = 17 and an axis high of 103.
    const int lo = static_cast<int>(bottom / 6 - 1);
    const int hi = static_cast<int>(top / 6 + 1);
    ui::SetAxisRange(pnl_data, PNL_DATA_GRAPH, ui::VAL_MANUAL, 0.0, n, ui::VAL_MANUAL, 6.0 * lo - 1,
                     6.0 * hi + 1);
    // The second channel is drawn first, so the first channel's curve lies on top where they
    // cross.
    ui::PlotXY(pnl_data, PNL_DATA_GRAPH, index_data, chan2_data, n, ui::VAL_INTEGER,
               ui::VAL_INTEGER, ui::VAL_THIN_LINE, ui::PaletteColor(kSecondChannelColor));
    ui::PlotXY(pnl_data, PNL_DATA_GRAPH, index_data, chan1_data, n, ui::VAL_INTEGER,
               ui::VAL_INTEGER, ui::VAL_THIN_LINE, ui::PaletteColor(kFirstChannelColor));
    stamp_date_time();
    show_cursor_readouts();
    ui::ProcessDrawEvents();
    return 0;
}
