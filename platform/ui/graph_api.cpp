// Graph functions of the layer, on the graph control.
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <cstdint>

#include "platform/ui/graph_control.h"
#include "platform/ui/ui_internal.h"

namespace ui {

namespace detail {

std::string next_print_answer();

// Returns null in two cases: find_control found nothing, in which case *error holds whatever
// find_control put there, or the control exists but its widget is not a GraphControl, in which
// case *error is set to kUiNotAGraph.
GraphControl* as_graph(int panel, int control, int* error) {
    ControlState* c = find_control(panel, control, error);
    if (c == nullptr) {
        return nullptr;
    }
    auto* graph = dynamic_cast<GraphControl*>(c->widget.data());
    if (graph == nullptr) {
        *error = kUiNotAGraph;
    }
    return graph;
}

} // namespace detail

namespace {

std::vector<double> to_doubles(const void* data, int n, int type) {
    // A count of zero or less gives an empty vector and the loop never runs. Every type other than
    // VAL_INTEGER is read as double, so with n = 3 and VAL_INTEGER this reads three 32-bit ints
    // and widens each one.
    std::vector<double> out(n > 0 ? n : 0);
    for (int i = 0; i < n; ++i) {
        out[i] = type == VAL_INTEGER ? static_cast<const std::int32_t*>(data)[i]
                                     : static_cast<const double*>(data)[i];
    }
    return out;
}

} // namespace

int PaletteColor(int index) {
    // The 16 colours of the PC text palette.
    static const int palette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                    0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                    0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    // The mask wraps any index into 0..15: 17 gives entry 1, and -1 gives entry 15 on
    // two's-complement ints.
    return palette[index & 15];
}

int PlotXY(int panel, int control, const void* x, const void* y, int n, int xType, int yType,
           int style, int color) {
    int error = 0;
    auto* graph = detail::as_graph(panel, control, &error);
    if (graph == nullptr) {
        return error;
    }
    // The count is checked after the lookup, so a bad handle is reported ahead of a negative
    // count. A count of zero passes and plots an empty series.
    if (n < 0) {
        return kUiBadValue;
    }
    return graph->plot(to_doubles(x, n, xType), to_doubles(y, n, yType), style, color);
}

int PlotY(int panel, int control, const void* y, int n, int yType, int style, int color) {
    int error = 0;
    auto* graph = detail::as_graph(panel, control, &error);
    if (graph == nullptr) {
        return error;
    }
    if (n < 0) {
        return kUiBadValue;
    }
    // The implied x values are the sample indices, so n = 3 plots the y values at x = 0, 1 and 2.
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) {
        x[i] = i;
    }
    return graph->plot(x, to_doubles(y, n, yType), style, color);
}

int PlotText(int panel, int control, double x, double y, const std::string& text, int color) {
    int error = 0;
    auto* graph = detail::as_graph(panel, control, &error);
    // The result is the graph's handle for the new text, or the lookup's error code.
    return graph ? graph->text(x, y, text, color) : error;
}

int PlotLine(int panel, int control, double x1, double y1, double x2, double y2, int color) {
    int error = 0;
    auto* graph = detail::as_graph(panel, control, &error);
    return graph ? graph->line(x1, y1, x2, y2, color) : error;
}

// A plot of -1 removes every plot, text and line. A handle the graph does not hold is reported as
// kUiBadValue.
int DeleteGraphPlot(int panel, int control, int plot) {
    int error = 0;
    auto* graph = detail::as_graph(panel, control, &error);
    if (graph == nullptr) {
        return error;
    }
    return graph->remove(plot) ? kUiOk : kUiBadValue;
}

int SetAxisRange(int panel, int control, int xMode, double xMin, double xMax, int yMode,
                 double yMin, double yMax) {
    int error = 0;
    auto* graph = detail::as_graph(panel, control, &error);
    if (graph == nullptr) {
        return error;
    }
    // The negated form also refuses equal bounds and NaN. Both axes are checked before either is
    // set, so a bad y range leaves x untouched too. Modes other than VAL_MANUAL skip the check and
    // pass their bounds on unused.
    if ((xMode == VAL_MANUAL && !(xMin < xMax)) || (yMode == VAL_MANUAL && !(yMin < yMax))) {
        return kUiBadValue;
    }
    graph->set_x_range(xMode, xMin, xMax);
    graph->set_y_range(yMode, yMin, yMax);
    return kUiOk;
}

int GetAxisRange(int panel, int control, double* xMin, double* xMax, double* yMin, double* yMax) {
    int error = 0;
    auto* graph = detail::as_graph(panel, control, &error);
    if (graph == nullptr) {
        return error;
    }
    // All four pointers are written without a check, so none may be null.
    graph->ranges(xMin, xMax, yMin, yMax);
    return kUiOk;
}

namespace {

// Runs f on the graph when `cursor` is 1, the one cursor a graph has.
template <typename F> int with_cursor(int panel, int control, int cursor, F f) {
    int error = 0;
    auto* graph = detail::as_graph(panel, control, &error);
    if (graph == nullptr) {
        return error;
    }
    // Any cursor number other than 1 is refused before f runs, so the lambdas never see a missing
    // cursor.
    if (cursor != 1) {
        return kUiBadValue;
    }
    f(*graph);
    return kUiOk;
}

} // namespace

int SetCursorMode(int panel, int control, int cursor, int mode) {
    return with_cursor(panel, control, cursor,
                       [mode](detail::GraphControl& g) { g.set_cursor_mode(mode); });
}

int GetGraphCursor(int panel, int control, int cursor, double* x, double* y) {
    return with_cursor(panel, control, cursor, [x, y](detail::GraphControl& g) { g.cursor(x, y); });
}

int SetGraphCursor(int panel, int control, int cursor, double x, double y) {
    return with_cursor(panel, control, cursor,
                       [x, y](detail::GraphControl& g) { g.set_cursor(x, y); });
}

// The mode written is only ever VAL_AUTOSCALE or VAL_MANUAL, and the bounds are the axis's range
// as it stands now.
int GetAxisScalingMode(int panel, int control, int axis, int* mode, double* min, double* max) {
    int error = 0;
    auto* graph = detail::as_graph(panel, control, &error);
    if (graph == nullptr) {
        return error;
    }
    if (axis != VAL_X_AXIS && axis != VAL_Y_AXIS) {
        return kUiBadValue;
    }
    graph->axis_mode(axis == VAL_X_AXIS, mode, min, max);
    return kUiOk;
}

int SetCursorCrossHair(int panel, int control, int cursor, bool shown) {
    return with_cursor(panel, control, cursor,
                       [shown](detail::GraphControl& g) { g.set_cross_hair(shown); });
}

int GetCursorCrossHair(int panel, int control, int cursor, bool* shown) {
    return with_cursor(panel, control, cursor,
                       [shown](detail::GraphControl& g) { *shown = g.cross_hair(); });
}

// The same int carries either the plot count or the error code.
int GraphPlotCount(int panel, int control) {
    int error = 0;
    auto* graph = detail::as_graph(panel, control, &error);
    return graph ? graph->plot_count() : error;
}

// An unknown handle or a control that is not a graph gives an empty vector, the same result as a
// graph with no texts, because the lookup error is dropped.
std::vector<GraphText> GetGraphTexts(int panel, int control) {
    int error = 0;
    auto* graph = detail::as_graph(panel, control, &error);
    std::vector<GraphText> out;
    if (graph != nullptr) {
        for (const auto& t : graph->texts()) {
            out.push_back({t.text, t.x, t.y, t.inside});
        }
    }
    return out;
}

int SaveGraphImage(int panel, int control, const std::string& path) {
    int error = 0;
    auto* graph = detail::as_graph(panel, control, &error);
    if (graph == nullptr) {
        return error;
    }
    // A path ending in .pdf, in any case, is saved as a PDF and any other path as PNG. A failed or
    // empty write is reported as kUiIoError.
    return graph->save(path) ? kUiOk : kUiIoError;
}

namespace {

// Renders a panel's window into a PDF file or onto a printer.
bool render_to(QWidget* window, QPagedPaintDevice* device) {
    QPainter painter;
    if (!painter.begin(device)) {
        return false;
    }
    const QRect page = painter.viewport();
    // The smaller ratio fits the whole window on the page and keeps its shape. For example, a
    // 400x250 window on an 800x1000 page gives ratios 2 and 4, so the scale is 2.
    const double scale =
        std::min(page.width() / double(window->width()), page.height() / double(window->height()));
    painter.scale(scale, scale);
    window->render(&painter);
    // The result of end() is returned as well, so a device that fails while finishing counts as a
    // failure.
    return painter.end();
}

} // namespace

int SavePanelImage(int panel, const std::string& path) {
    auto* state = detail::find_panel(panel);
    if (state == nullptr) {
        return kUiBadHandle;
    }
    QWidget* window = state->window;
    window->ensurePolished();
    // A hidden window may never have been laid out, so it is sized to its contents first. Without
    // this, the grab or render could come out at a stale or empty size.
    if (!window->isVisible()) {
        window->adjustSize();
    }
    const QString file = QString::fromStdString(path);
    // Paths other than .pdf go to QPixmap::save, which picks the image format from the file
    // suffix. A suffix it cannot handle fails and is reported as kUiIoError.
    if (file.endsWith(".pdf", Qt::CaseInsensitive)) {
        QPdfWriter pdf(file);
        return render_to(window, &pdf) ? kUiOk : kUiIoError;
    }
    return window->grab().save(file) ? kUiOk : kUiIoError;
}

int PrintPanel(int panel) {
    auto* state = detail::find_panel(panel);
    if (state == nullptr) {
        return kUiBadHandle;
    }
    // When popups are scripted, no dialog is shown. The next scripted answer is taken as a file
    // path, and an empty answer is reported as kUiIoError.
    if (detail::popups_scripted()) {
        const std::string path = detail::next_print_answer();
        return path.empty() ? kUiIoError : SavePanelImage(panel, path);
    }
    QPrinter printer;
    QPrintDialog dialog(&printer, state->window);
    // A cancelled dialog is not an error: the call reports kUiOk and nothing is printed.
    if (dialog.exec() != QDialog::Accepted) {
        return kUiOk;
    }
    return render_to(state->window, &printer) ? kUiOk : kUiIoError;
}

int PrintGraph(int panel, int control) {
    int error = 0;
    auto* graph = detail::as_graph(panel, control, &error);
    if (graph == nullptr) {
        return error;
    }
    if (detail::popups_scripted()) {
        const std::string path = detail::next_print_answer();
        return path.empty() ? kUiIoError : SaveGraphImage(panel, control, path);
    }
    QPrinter printer;
    // The dialog is parented to the graph's top-level window, but only the graph widget itself is
    // rendered onto the page.
    QPrintDialog dialog(&printer, graph->window());
    if (dialog.exec() != QDialog::Accepted) {
        return kUiOk;
    }
    return render_to(graph, &printer) ? kUiOk : kUiIoError;
}

} // namespace ui
