#include "bench/accuracy_plot.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ui/userint.h"

namespace bench {

namespace {

// PC palette indices.
constexpr int kCurveColour[kPowerFactorCases] = {1, 4, 2}; // blue, red, green
constexpr int kUnityLimitColour = 8;                       // dark grey
constexpr int kReactiveLimitColour = 6;                    // brown
constexpr int kAxisColour = 7;                             // light grey

void plot(int panel, int graph, const std::vector<double>& x, const std::vector<double>& y,
          int colour) {
    ui::PlotXY(panel, graph, x.data(), y.data(), static_cast<int>(x.size()), ui::VAL_DOUBLE,
               ui::VAL_DOUBLE, ui::VAL_THIN_LINE, ui::PaletteColor(colour));
}

// The limit as steps: from the table's lowest current at the wide limit,
// narrowing where the table narrows, on to the right edge; and its mirror.
void plot_limits(int panel, int graph, AccuracyClass c, PowerFactorCase pf, double right,
                 int colour) {
    const double low = 100.0 * lowest_current(c, pf);
    const double narrow = 100.0 * narrowing_current(c, pf);
    const double wide = *error_limit(c, pf, lowest_current(c, pf));
    const double limit = *error_limit(c, pf, narrowing_current(c, pf));
    const std::vector<double> x = {low, narrow, narrow, right};
    for (double sign : {1.0, -1.0}) {
        plot(panel, graph, x, {sign * wide, sign * wide, sign * limit, sign * limit}, colour);
    }
}

} // namespace

void draw_accuracy(int panel, int graph, const AccuracyCurves& curves, AccuracyClass c) {
    ui::DeleteGraphPlot(panel, graph, -1);
    double right = 120.0, largest = 0.0;
    bool reactive = false;
    for (const ErrorCurve& curve : curves.curves) {
        for (const ErrorPoint& p : curve.points) {
            right = std::max(right, 1.05 * p.current_percent);
            largest = std::max(largest, std::fabs(p.error_percent));
        }
        reactive = reactive || (curve.found && curve.pf != PowerFactorCase::Unity);
    }
    double widest = 0.0;
    for (PowerFactorCase pf : {PowerFactorCase::Unity, PowerFactorCase::HalfInductive}) {
        widest = std::max(widest, *error_limit(c, pf, lowest_current(c, pf)));
    }
    const double top = 1.25 * std::max({largest, widest, 0.1});
    ui::SetAxisRange(panel, graph, ui::VAL_MANUAL, 0.0, right, ui::VAL_MANUAL, -top, top);
    ui::SetCtrlAttribute(panel, graph, ui::ATTR_XNAME, "Current (% of the reference current)");
    ui::SetCtrlAttribute(panel, graph, ui::ATTR_YNAME, "Error (%)");
    ui::PlotLine(panel, graph, 0.0, 0.0, right, 0.0, ui::PaletteColor(kAxisColour));
    ui::SetCursorCrossHair(panel, graph, 1, false); // the graph reads no cursor

    plot_limits(panel, graph, c, PowerFactorCase::Unity, right, kUnityLimitColour);
    if (reactive) {
        plot_limits(panel, graph, c, PowerFactorCase::HalfInductive, right, kReactiveLimitColour);
    }
    for (const ErrorCurve& curve : curves.curves) {
        if (!curve.found || curve.points.empty()) {
            continue;
        }
        const int colour = kCurveColour[static_cast<int>(curve.pf)];
        std::vector<double> x, y;
        for (const ErrorPoint& p : curve.points) {
            x.push_back(p.current_percent);
            y.push_back(p.error_percent);
            if (p.outside) {
                ui::PlotText(panel, graph, p.current_percent, p.error_percent, "x",
                             ui::PaletteColor(colour));
            }
        }
        plot(panel, graph, x, y, colour);
        // A legend in the upper right, one line per curve: at the curves'
        // ends the names would lie on top of each other near 0 %.
        ui::PlotText(panel, graph, 0.75 * right, top * (0.9 - 0.12 * static_cast<int>(curve.pf)),
                     power_factor_name(curve.pf), ui::PaletteColor(colour));
    }
}

} // namespace bench
