// The spectrum in dB relative to the full-scale reference sine, with the
// fundamental, harmonics 2 to 9 and the largest spur marked, and the bands
// of the fundamental and harmonics 2 to 5 shaded.
#include <algorithm>
#include <cmath>
#include <string>

#include "EVK4417_uir.h"
#include "analysis/analysis.h"
#include "analysis/converter_figures.h"
#include "app/panel_handles.h"
#include "numeric/arrays.h"
#include "platform/ui/userint.h"

namespace {

constexpr int kBlack = 0x000000;
constexpr int kRed = 0xFF0000;

int plot_spectrum(int rgb) {
    const int points = samples / 2 + 1;
    return ui::PlotXY(pnl_data, PNL_DATA_GRAPH, plot_x, plot_y, points, ui::VAL_DOUBLE,
                      ui::VAL_DOUBLE, ui::VAL_THIN_LINE, rgb);
}

int harmonic_bin(int k) {
    const int n = samples;
    int g = static_cast<int>((static_cast<long long>(k + 1) * maxf) % n);
    return g > n / 2 ? n - g : g;
}

void cursor_to_fundamental() {
    ui::SetGraphCursor(pnl_data, PNL_DATA_GRAPH, 1, plot_x[maxf], plot_y[maxf]);
}

} // namespace

double graph_fft(int col, int mode) {
    const int n = samples;
    const int half = n / 2;
    Set1D(plot_y, n, maxy);
    Div1D(power_spectrum, plot_y, n, plot_y);
    for (int i = 0; i <= half; ++i) {
        if (!(plot_y[i] > 0)) {
            return -1;
        }
        plot_y[i] = 10.0 * std::log10(plot_y[i]);
        plot_x[i] = fs * i / n;
    }
    const int rgb = ui::PaletteColor(col);

    if (mode == 0) {
        double ymin = plot_y[0];
        for (int i = 1; i <= half; ++i) {
            ymin = std::min(ymin, plot_y[i]);
        }
        const int k = static_cast<int>(-ymin / 20);
        ui::DeleteGraphPlot(pnl_data, PNL_DATA_GRAPH, -1);
        ui::SetAxisRange(pnl_data, PNL_DATA_GRAPH, ui::VAL_MANUAL, 0.0, fs / 2, ui::VAL_MANUAL,
                         -20.0 * (k + 1), 0.0);
        ui::SetCtrlAttribute(pnl_data, PNL_DATA_GRAPH, ui::ATTR_YDIVISIONS, k + 1);
        plot_spectrum(kBlack);
    } else {
        ui::PlotText(pnl_data, PNL_DATA_GRAPH, plot_x[maxf], plot_y[maxf] + 5, "F", kBlack);
        // Every harmonic the THD sums is marked with its order, the
        // largest spur with "S" above any number on the same line.
        for (int k = 1; k < kHighestHarmonic; ++k) {
            const int g = harmonic_bin(k);
            ui::PlotText(pnl_data, PNL_DATA_GRAPH, plot_x[g], plot_y[g] + 12, std::to_string(k + 1),
                         kBlack);
        }
        const int spur = last_converter_figures.spur_bin;
        if (last_converter_figures.held && spur >= 0 && spur <= half) {
            ui::PlotText(pnl_data, PNL_DATA_GRAPH, plot_x[spur], plot_y[spur] + 22, "S", kBlack);
        }
        double xlo = 0, xhi = 0, ybot = 0, ytop = 0;
        ui::GetAxisRange(pnl_data, PNL_DATA_GRAPH, &xlo, &xhi, &ybot, &ytop);
        for (int k = 1; k <= 4; ++k) {
            const int g = harmonic_bin(k);
            for (int b = g - ndt; b <= g + ndt; ++b) {
                if (b > dclim && b <= half) {
                    ui::PlotLine(pnl_data, PNL_DATA_GRAPH, plot_x[b], ybot, plot_x[b], plot_y[b],
                                 kBlack);
                }
            }
        }
        for (int b = maxf - ndt; b <= maxf + ndt; ++b) {
            if (b > dclim && b <= half) {
                ui::PlotLine(pnl_data, PNL_DATA_GRAPH, plot_x[b], plot_y[b], plot_x[b], ybot, kRed);
            }
        }
        // The curve is drawn once, after the lines, so that it lies over
        // them. The display is redrawn once, when the test is done: every
        // redraw in between would draw each curve of 32769 points again.
        plot_spectrum(rgb);
        cursor_to_fundamental();
    }
    double x = 0, y = 0;
    ui::GetGraphCursor(pnl_data, PNL_DATA_GRAPH, 1, &x, &y);
    ui::SetCtrlVal(pnl_data, PNL_DATA_CURSOR_X, x);
    ui::SetCtrlVal(pnl_data, PNL_DATA_CURSOR_Y, y);
    return plot_x[half - 1];
}
