// The time test (codes against their index) and the histogram test.
#include <cstdio>

#include "EVK4417_uir.h"
#include "analysis/analysis.h"
#include "app/panel_handles.h"
#include "numeric/statistics.h"
#include "platform/ui/userint.h"

namespace {

// Sets a figure's label and value. When SetCtrlVal returns a negative status, the field is set to
// zero instead.
void figure(int control, const char* label, double value) {
    ui::SetCtrlAttribute(pnl_data, control, ui::ATTR_LABEL_TEXT, label);
    if (ui::SetCtrlVal(pnl_data, control, value) < 0) {
        ui::SetCtrlVal(pnl_data, control, 0.0);
    }
}

} // namespace

// Finds the extremes of analysis_data and shows them as figures. Then plots work_samples against
// their index across the whole x axis.
void time_test() {
    const int n = samples;
    double top = 0, bottom = 0;
    int itop = 0, ibottom = 0;
    MaxMin1D(analysis_data, n, &top, &itop, &bottom, &ibottom);

    // index_data becomes the sample index: no histogram is held any more.
    results_held = ResultsHeld{};
    show_panel_view(PanelView::Time);
    figure(PNL_DATA_FIG4, "MAXIMUM", top);
    figure(PNL_DATA_FIG5, "MINIMUM", bottom);

    for (int i = 0; i < n; ++i) {
        index_data[i] = i;
    }
    ui::DeleteGraphPlot(pnl_data, PNL_DATA_GRAPH, -1);
    // The y axis always reaches seven codes beyond the data: 6 × (bottom/6 - 1) - 1 is bottom - 7,
    // so a minimum of -30000 gives -30007.
    y_min = bottom / 6 - 1;
    y_max = top / 6 + 1;
    ui::SetAxisRange(pnl_data, PNL_DATA_GRAPH, ui::VAL_MANUAL, 0.0, n, ui::VAL_MANUAL,
                     6 * y_min - 1, 6 * y_max + 1);
    ui::PlotXY(pnl_data, PNL_DATA_GRAPH, index_data, work_samples, n, ui::VAL_INTEGER,
               ui::VAL_INTEGER, ui::VAL_THIN_LINE, ui::PaletteColor(curv_color));

    stamp_date_time();
    show_cursor_readouts();
    ui::ProcessDrawEvents();
}

// Shows the block's statistics, then bins its codes into intervals bin_width codes wide. It
// refuses with a message when the interval count would not fit.
void hist_test() {
    const int n = samples;
    double top = 0, bottom = 0, mean = 0, sdev = 0, var = 0;
    int itop = 0, ibottom = 0;
    MaxMin1D(analysis_data, n, &top, &itop, &bottom, &ibottom);
    StdDev(analysis_data, n, &mean, &sdev);
    Variance(analysis_data, n, &mean, &var);

    results_held = ResultsHeld{};
    show_panel_view(PanelView::Histogram);
    figure(PNL_DATA_FIG1, "MEAN", mean);
    figure(PNL_DATA_FIG2, "STD_DEV", sdev);
    figure(PNL_DATA_FIG3, "VARIANCE", var);
    figure(PNL_DATA_FIG4, "MAXIMUM", top);
    figure(PNL_DATA_FIG5, "MINIMUM", bottom);

    // For example, codes 0 to 1000 at width 256 give 3.906, so 4 intervals. A zero width gives
    // infinity, or NaN for a constant block, and both fail this check.
    const double nb = (top - bottom) / bin_width;
    if (nb >= 0 && nb < 65536) {
        // Truncation keeps the count within the 65536-entry arrays.
        const int count = static_cast<int>(nb) + 1;
        hist_max = static_cast<int>(top);
        hist_min = static_cast<int>(bottom);
        // The range ends one code above top, so the largest code falls in the last interval.
        Histogram(analysis_data, n, bottom, top + 1, index_data, plot_y, count);
        for (int i = 0; i < count; ++i) {
            // The half-code shift is what lets the tests find width-1 interval 3 at code 3.
            plot_y[i] -= 0.5;
        }
        // A one-interval histogram still plots two points: the second is
        // an empty bar one code above the first.
        if (count < 2) {
            plot_y[1] = plot_y[0] + 1;
            index_data[1] = 0;
        }
        ui::DeleteGraphPlot(pnl_data, PNL_DATA_GRAPH, -1);
        ui::SetAxisRange(pnl_data, PNL_DATA_GRAPH, ui::VAL_MANUAL, bottom - 5, top + 5,
                         ui::VAL_AUTOSCALE, 0.0, 0.0);
        ui::PlotXY(pnl_data, PNL_DATA_GRAPH, plot_y, index_data, count < 2 ? 2 : count,
                   ui::VAL_DOUBLE, ui::VAL_INTEGER, ui::VAL_VERTICAL_BAR,
                   ui::PaletteColor(curv_color));
        ui::ProcessDrawEvents();
        stamp_date_time();
        // Only a plotted histogram is recorded as held, with its sample count. A refused one
        // leaves results_held cleared.
        results_held.histogram = true;
        results_held.samples = n;
    } else {
        ui::MessagePopup("", "Distribution too large to plot, Try a larger bin width, no AC on "
                             "inputs");
        ui::DeleteGraphPlot(pnl_data, PNL_DATA_GRAPH, -1);
    }
    show_cursor_readouts();
}
