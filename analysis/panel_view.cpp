// What each test shows on the data panel besides its plot: which figure
// indicators are visible, their captions, units and decimals, the graph's
// axis titles and the cursor read-outs. Every test sets all of it, so that
// nothing of the previous test (an FFT's "SNR" over sample codes, its
// axis titles over a time plot) is left standing.
#include "EVK4417_uir.h"
#include "analysis/analysis.h"
#include "analysis/converter_figures.h"
#include "app/panel_handles.h"
#include "platform/ui/userint.h"

namespace {

struct Figure {
    int control;
    const char* label; // nullptr: hidden
    const char* unit;
    int decimals;
};

struct View {
    Figure figures[5];
    bool enob;
    bool averages;
    const char* x_axis;
    const char* y_axis;
    const char* cursor_x;
    const char* cursor_x_unit;
    const char* cursor_y_unit;
    int cursor_decimals;
};

// The spectrum's y value is a bin's power over the power a full-scale sine
// puts into its whole main lobe (through the same window), in dB.
constexpr const char* kSpectrumAxis = "Power per bin (dB relative to a full-scale sine)";

const View& view_of(PanelView view) {
    static const View time_view{{{PNL_DATA_FIG1, nullptr, "", 2},
                                 {PNL_DATA_FIG2, nullptr, "", 2},
                                 {PNL_DATA_FIG3, nullptr, "", 2},
                                 {PNL_DATA_FIG4, "MAXIMUM", "codes", 0},
                                 {PNL_DATA_FIG5, "MINIMUM", "codes", 0}},
                                false,
                                false,
                                "Sample",
                                "Code",
                                "COUNT",
                                "",
                                "codes",
                                0};
    static const View histogram_view{{{PNL_DATA_FIG1, "MEAN", "codes", 2},
                                      {PNL_DATA_FIG2, "STD_DEV", "codes", 2},
                                      {PNL_DATA_FIG3, "VARIANCE", "codes²", 2},
                                      {PNL_DATA_FIG4, "MAXIMUM", "codes", 0},
                                      {PNL_DATA_FIG5, "MINIMUM", "codes", 0}},
                                     false,
                                     false,
                                     "Code",
                                     "Count",
                                     "BIN",
                                     "codes",
                                     "",
                                     0};
    static const View spectrum_view{{{PNL_DATA_FIG1, "S/PN", "dB", 2},
                                     {PNL_DATA_FIG2, "SINAD", "dB", 2},
                                     {PNL_DATA_FIG3, "S/D", "dB", 2},
                                     {PNL_DATA_FIG4, "SNR", "dB", 2},
                                     {PNL_DATA_FIG5, "FS-PdB", "dB", 3}},
                                    true,
                                    true,
                                    "Frequency (Hz)",
                                    kSpectrumAxis,
                                    "FREQUENCY",
                                    "Hz",
                                    "dB",
                                    3};
    switch (view) {
    case PanelView::Histogram:
        return histogram_view;
    case PanelView::Spectrum:
        return spectrum_view;
    case PanelView::Time:
    case PanelView::Overlay:
    default:
        return time_view;
    }
}

void set_visible(int control, bool visible) {
    ui::SetCtrlAttribute(pnl_data, control, ui::ATTR_VISIBLE, visible ? 1 : 0);
}

} // namespace

void show_panel_view(PanelView view) {
    const View& v = view_of(view);
    const int plain = ui::PaletteColor(11);
    for (const Figure& f : v.figures) {
        set_visible(f.control, f.label != nullptr);
        if (f.label != nullptr) {
            ui::SetCtrlAttribute(pnl_data, f.control, ui::ATTR_LABEL_TEXT, f.label);
        }
        ui::SetCtrlAttribute(pnl_data, f.control, ui::ATTR_UNIT, f.unit);
        ui::SetCtrlAttribute(pnl_data, f.control, ui::ATTR_PRECISION, f.decimals);
        ui::SetCtrlAttribute(pnl_data, f.control, ui::ATTR_TEXT_COLOR, plain);
    }
    set_visible(PNL_DATA_ENOB, v.enob);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_ENOB, ui::ATTR_TEXT_COLOR, plain);
    set_visible(PNL_DATA_AVERAGES, v.averages);
    set_visible(PNL_DATA_AVG_LABEL, v.averages);
    show_converter_figure_view(view == PanelView::Spectrum);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_GRAPH, ui::ATTR_XNAME, v.x_axis);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_GRAPH, ui::ATTR_YNAME, v.y_axis);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_CURSOR_X, ui::ATTR_LABEL_TEXT, v.cursor_x);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_CURSOR_Y, ui::ATTR_LABEL_TEXT, "MAGNITUDE");
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_CURSOR_X, ui::ATTR_UNIT, v.cursor_x_unit);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_CURSOR_Y, ui::ATTR_UNIT, v.cursor_y_unit);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_CURSOR_X, ui::ATTR_PRECISION, v.cursor_decimals);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_CURSOR_Y, ui::ATTR_PRECISION, v.cursor_decimals);
    // A zoom hides the cursor's cross-hair while the user picks corners;
    // every new plot shows it again.
    ui::SetCursorCrossHair(pnl_data, PNL_DATA_GRAPH, 1, true);
}

void show_cursor_readouts() {
    double x = 0, y = 0;
    ui::GetGraphCursor(pnl_data, PNL_DATA_GRAPH, 1, &x, &y);
    ui::SetCtrlVal(pnl_data, PNL_DATA_CURSOR_X, x);
    ui::SetCtrlVal(pnl_data, PNL_DATA_CURSOR_Y, y);
}
