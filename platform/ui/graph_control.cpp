#include "platform/ui/graph_control.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <qcustomplot.h>
#include <vector>

#include "platform/ui/userint.h"

namespace ui::detail {

namespace {

// Line plots longer than this are drawn from their pixel columns' extremes.
constexpr std::size_t kDecimateAbove = 4096;
// Columns assumed before the graph has been laid out; once it has, its
// plot area's width in pixels (a resize works the points out again).
constexpr int kColumnsBeforeLayout = 2048;
constexpr int kFewestColumns = 64;

// Colours are 0xRRGGBB everywhere; palette indices go through PaletteColor.
QColor color_of(int rgb) {
    return QColor((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

} // namespace

GraphControl::GraphControl(QWidget* parent) : QWidget(parent), plot_(new QCustomPlot(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot_);
    setMinimumSize(420, 260);
    plot_->setBackground(QColor(0xfb, 0xfb, 0xf8));
    plot_->axisRect()->setBackground(Qt::white);
    for (auto* axis : {plot_->xAxis, plot_->yAxis}) {
        axis->grid()->setPen(QPen(QColor(0xdd, 0xdd, 0xdd), 0, Qt::DotLine));
        axis->setBasePen(QPen(Qt::black));
        axis->setTickLabelColor(Qt::black);
    }
    plot_->setNotAntialiasedElements(QCP::aeAll); // thin lines stay fast at 65536 points
    plot_->setNoAntialiasingOnDrag(true);

    cursor_ = new QCPItemTracer(plot_);
    cursor_->setStyle(QCPItemTracer::tsCrosshair);
    cursor_->setPen(QPen(QColor(0x20, 0x60, 0xc0), 1, Qt::DashLine));
    cursor_->position->setType(QCPItemPosition::ptPlotCoords);
    cursor_->position->setCoords(0, 0);
    cursor_->setInterpolating(false);

    connect(plot_, &QCustomPlot::beforeReplot, this, [this] {
        show_lines();
        keep_texts_inside();
    });
    connect(plot_, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) {
        dragging_ = true;
        move_cursor_to_pixel(e->position().x(), e->position().y());
        if (on_cursor) {
            on_cursor(EVENT_VAL_CHANGED);
        }
    });
    connect(plot_, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) {
        if (dragging_) {
            move_cursor_to_pixel(e->position().x(), e->position().y());
            if (on_cursor) {
                on_cursor(EVENT_VAL_CHANGED);
            }
        }
    });
    connect(plot_, &QCustomPlot::mouseRelease, this, [this](QMouseEvent*) {
        if (dragging_) {
            dragging_ = false;
            if (on_cursor) {
                on_cursor(EVENT_COMMIT);
            }
        }
    });
}

int GraphControl::plot(const std::vector<double>& x, const std::vector<double>& y, int style,
                       int rgb) {
    if (style == VAL_VERTICAL_BAR) {
        return bars(x, y, rgb);
    }
    auto* graph = plot_->addGraph();
    graph->setPen(QPen(color_of(rgb), 1));
    graph->setAdaptiveSampling(true);
    graph->setLineStyle(QCPGraph::lsLine);
    if (y.size() > kDecimateAbove && std::is_sorted(x.begin(), x.end())) {
        Line& kept = lines_[graph];
        kept.x = x;
        kept.y = y;
        show_lines();
    } else {
        QVector<QCPGraphData> points(static_cast<int>(y.size()));
        for (std::size_t i = 0; i < y.size(); ++i) {
            points[static_cast<int>(i)] = QCPGraphData(x[i], y[i]);
        }
        graph->data()->set(points, std::is_sorted(x.begin(), x.end()));
    }
    const int handle = next_handle_++;
    plots_[handle].plottable = graph;
    if (snap_to_ == nullptr && cursor_mode_ == VAL_SNAP_TO_POINT) {
        snap_to_ = graph;
    }
    autoscale();
    snap_cursor();
    plot_->replot(QCustomPlot::rpQueuedReplot);
    return handle;
}

// Filled bars, each as wide as the spacing of the x values, standing on
// zero.
int GraphControl::bars(const std::vector<double>& x, const std::vector<double>& y, int rgb) {
    auto* bars = new QCPBars(plot_->xAxis, plot_->yAxis);
    const QColor colour = color_of(rgb);
    bars->setPen(QPen(colour.darker(130), 1));
    bars->setBrush(colour);
    double width = 1.0;
    if (x.size() >= 2) {
        width = std::abs(x[1] - x[0]);
        if (width <= 0) {
            width = 1.0;
        }
    }
    bars->setWidth(width);
    QVector<double> keys(x.begin(), x.end());
    QVector<double> values(y.begin(), y.end());
    bars->setData(keys, values, std::is_sorted(x.begin(), x.end()));
    const int handle = next_handle_++;
    plots_[handle].plottable = bars;
    autoscale();
    plot_->replot(QCustomPlot::rpQueuedReplot);
    return handle;
}

int GraphControl::text(double x, double y, const std::string& text, int rgb) {
    auto* item = new QCPItemText(plot_);
    item->position->setType(QCPItemPosition::ptPlotCoords);
    item->position->setCoords(x, y);
    item->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
    item->setText(QString::fromStdString(text));
    item->setColor(color_of(rgb));
    text_anchors_[item] = {x, y};
    const int handle = next_handle_++;
    plots_[handle].item = item;
    plot_->replot(QCustomPlot::rpQueuedReplot);
    return handle;
}

int GraphControl::line(double x1, double y1, double x2, double y2, int rgb) {
    auto* item = new QCPItemLine(plot_);
    item->start->setCoords(x1, y1);
    item->end->setCoords(x2, y2);
    item->setPen(QPen(color_of(rgb), 1));
    const int handle = next_handle_++;
    plots_[handle].item = item;
    plot_->replot(QCustomPlot::rpQueuedReplot);
    return handle;
}

bool GraphControl::remove(int plot) {
    auto drop = [this](Plot& p) {
        if (p.plottable != nullptr) {
            if (snap_to_ == p.plottable) {
                snap_to_ = nullptr; // the cursor stays where it is
            }
            lines_.erase(p.plottable);
            plot_->removePlottable(p.plottable);
        } else {
            text_anchors_.erase(p.item);
            plot_->removeItem(p.item);
        }
    };
    if (plot == -1) {
        for (auto& [handle, p] : plots_) {
            drop(p);
        }
        plots_.clear();
    } else {
        auto it = plots_.find(plot);
        if (it == plots_.end()) {
            return false;
        }
        drop(it->second);
        plots_.erase(it);
    }
    plot_->replot(QCustomPlot::rpQueuedReplot);
    return true;
}

void GraphControl::autoscale() {
    bool found = false;
    if (x_auto_) {
        QCPRange range;
        bool first = true;
        for (int i = 0; i < plot_->plottableCount(); ++i) {
            bool ok = false;
            QCPRange r = plot_->plottable(i)->getKeyRange(ok);
            if (ok) {
                range = first ? r
                              : QCPRange(std::min(range.lower, r.lower),
                                         std::max(range.upper, r.upper));
                first = false;
                found = true;
            }
        }
        if (found) {
            plot_->xAxis->setRange(range.lower == range.upper ? range.lower - 1 : range.lower,
                                   range.lower == range.upper ? range.upper + 1 : range.upper);
        }
    }
    if (y_auto_) {
        QCPRange range;
        bool first = true;
        for (int i = 0; i < plot_->plottableCount(); ++i) {
            bool ok = false;
            QCPRange r = plot_->plottable(i)->getValueRange(ok);
            if (ok) {
                range = first ? r
                              : QCPRange(std::min(range.lower, r.lower),
                                         std::max(range.upper, r.upper));
                first = false;
            }
        }
        if (!first) {
            const double pad = range.size() > 0 ? range.size() * 0.05 : 1.0;
            plot_->yAxis->setRange(range.lower - pad, range.upper + pad);
        }
    }
}

void GraphControl::set_x_range(int mode, double min, double max) {
    if (mode == VAL_NO_CHANGE) {
        return;
    }
    x_auto_ = mode == VAL_AUTOSCALE;
    if (!x_auto_) {
        plot_->xAxis->setRange(min, max);
    }
    autoscale();
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

void GraphControl::set_y_range(int mode, double min, double max) {
    if (mode == VAL_NO_CHANGE) {
        return;
    }
    y_auto_ = mode == VAL_AUTOSCALE;
    if (!y_auto_) {
        plot_->yAxis->setRange(min, max);
    }
    autoscale();
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

void GraphControl::axis_mode(bool x_axis, int* mode, double* min, double* max) const {
    const QCPRange range = (x_axis ? plot_->xAxis : plot_->yAxis)->range();
    *mode = (x_axis ? x_auto_ : y_auto_) ? VAL_AUTOSCALE : VAL_MANUAL;
    *min = range.lower;
    *max = range.upper;
}

void GraphControl::set_cross_hair(bool shown) {
    cursor_->setStyle(shown ? QCPItemTracer::tsCrosshair : QCPItemTracer::tsPlus);
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

bool GraphControl::cross_hair() const {
    return cursor_->style() == QCPItemTracer::tsCrosshair;
}

void GraphControl::ranges(double* xmin, double* xmax, double* ymin, double* ymax) const {
    *xmin = plot_->xAxis->range().lower;
    *xmax = plot_->xAxis->range().upper;
    *ymin = plot_->yAxis->range().lower;
    *ymax = plot_->yAxis->range().upper;
}

void GraphControl::set_divisions(bool x_axis, int divisions) {
    auto* axis = x_axis ? plot_->xAxis : plot_->yAxis;
    axis->ticker()->setTickCount(std::max(1, divisions));
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

void GraphControl::set_axis_name(bool x_axis, const std::string& name) {
    (x_axis ? plot_->xAxis : plot_->yAxis)->setLabel(QString::fromStdString(name));
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

// Each pixel column of the visible range keeps its lowest and its highest
// point, in the order they come, so that no peak is lost and the line
// looks as the whole plot would; the points just outside the range keep
// the line running to the edges. A range with few points keeps them all.
void GraphControl::show_lines() {
    if (lines_.empty()) {
        return;
    }
    const int width_now = plot_->axisRect()->width();
    const int columns = width_now >= kFewestColumns ? width_now : kColumnsBeforeLayout;
    for (auto& [plottable, kept] : lines_) {
        // An autoscaled axis is about to show the whole plot, whatever it
        // shows now.
        const QCPRange view =
            x_auto_ ? QCPRange(kept.x.front(), kept.x.back()) : plot_->xAxis->range();
        if (kept.shown_from == view.lower && kept.shown_to == view.upper &&
            kept.shown_columns == columns) {
            continue;
        }
        kept.shown_from = view.lower;
        kept.shown_to = view.upper;
        kept.shown_columns = columns;
        const auto first = std::lower_bound(kept.x.begin(), kept.x.end(), view.lower);
        const auto last = std::upper_bound(kept.x.begin(), kept.x.end(), view.upper);
        const std::size_t from = first == kept.x.begin() ? 0 : first - kept.x.begin() - 1;
        const std::size_t to = std::min<std::size_t>(last - kept.x.begin() + 1, kept.x.size());
        QVector<QCPGraphData> points;
        if (to - from <= 4 * static_cast<std::size_t>(columns) || !(view.size() > 0)) {
            points.reserve(static_cast<int>(to - from));
            for (std::size_t i = from; i < to; ++i) {
                points.append(QCPGraphData(kept.x[i], kept.y[i]));
            }
        } else {
            points.reserve(2 * columns + 2);
            const double column_width = (view.upper - view.lower) / columns;
            std::size_t i = from;
            while (i < to) {
                const double column = std::floor((kept.x[i] - view.lower) / column_width);
                std::size_t lo = i, hi = i, j = i;
                for (; j < to && std::floor((kept.x[j] - view.lower) / column_width) == column;
                     ++j) {
                    lo = kept.y[j] < kept.y[lo] ? j : lo;
                    hi = kept.y[j] > kept.y[hi] ? j : hi;
                }
                points.append(QCPGraphData(kept.x[std::min(lo, hi)], kept.y[std::min(lo, hi)]));
                if (lo != hi) {
                    points.append(QCPGraphData(kept.x[std::max(lo, hi)], kept.y[std::max(lo, hi)]));
                }
                i = j;
            }
        }
        static_cast<QCPGraph*>(plottable)->data()->set(points, true);
    }
}

// A marker over a loud peak or beside the last bin would be clipped by the
// edge of the plot: it is drawn against that edge instead, still beside
// its point, so that every marker stays readable.
void GraphControl::keep_texts_inside() {
    const QRect area = plot_->axisRect()->rect();
    // Markers pinned to the top edge (loud peaks) would be drawn over each
    // other where their points lie close: each goes below those already there.
    std::vector<QRectF> pinned;
    for (auto& [item, anchor] : text_anchors_) {
        auto* label = static_cast<QCPItemText*>(item);
        const QFontMetrics metrics(label->font());
        const QSize size = metrics.size(0, label->text()) + QSize(2, 2);
        double px = plot_->xAxis->coordToPixel(anchor.first);
        double py = plot_->yAxis->coordToPixel(anchor.second);
        // A marker whose point is out of view (zoomed away, or far above the
        // top) stays where it was asked for, clipped: pinned to an edge it
        // would name a point that is not there.
        // (The right and bottom edges of a QRect are one pixel in.)
        const bool in_view = px >= area.left() - 1.0 && px <= area.right() + 2.0 &&
                             py <= area.bottom() + 2.0 && py >= area.top() - area.height() / 2.0;
        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignBottom;
        if (in_view) {
            px = std::clamp<double>(px, area.left(), area.right());
            py = std::min<double>(py, area.bottom());
            if (px + size.width() > area.right()) {
                alignment = Qt::AlignRight | Qt::AlignBottom;
            }
            if (py - size.height() < area.top()) {
                alignment = (alignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop;
                py = std::max<double>(py - size.height(), area.top());
                const double left = (alignment & Qt::AlignRight) ? px - size.width() : px;
                QRectF box(left, py, size.width(), size.height());
                for (bool moved = true; moved;) {
                    moved = false;
                    for (const QRectF& other : pinned) {
                        if (box.intersects(other)) {
                            box.moveTop(other.bottom());
                            moved = true;
                        }
                    }
                }
                py = box.top();
                pinned.push_back(box);
            }
        }
        label->position->setCoords(plot_->xAxis->pixelToCoord(px), plot_->yAxis->pixelToCoord(py));
        label->setPositionAlignment(alignment);
    }
}

std::string GraphControl::axis_name(bool x_axis) const {
    return (x_axis ? plot_->xAxis : plot_->yAxis)->label().toStdString();
}

std::vector<GraphControl::Text> GraphControl::texts() const {
    // Twice: the first lays the plot out at the graph's present size, the
    // second places the texts in that layout.
    plot_->replot(QCustomPlot::rpImmediateRefresh);
    plot_->replot(QCustomPlot::rpImmediateRefresh);
    const QRectF area = plot_->axisRect()->rect();
    std::vector<Text> out;
    for (const auto& [handle, p] : plots_) {
        auto* item = dynamic_cast<QCPItemText*>(p.item);
        if (item == nullptr) {
            continue;
        }
        const QRectF box =
            QRectF(item->topLeft->pixelPosition(), item->bottomRight->pixelPosition()).normalized();
        const auto& anchor = text_anchors_.at(item);
        out.push_back({item->text().toStdString(), anchor.first, anchor.second,
                       area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box)});
    }
    return out;
}

void GraphControl::set_cursor_mode(int mode) {
    cursor_mode_ = mode;
    if (mode == VAL_SNAP_TO_POINT && plot_->graphCount() > 0) {
        snap_to_ = plot_->graph(0);
        snap_cursor();
    } else {
        snap_to_ = nullptr;
        cursor_->position->setCoords(cursor_x_, cursor_y_);
    }
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

// In snap mode the cursor sits on the data point nearest its x: of the
// whole plot, not only of the points a long line is drawn with.
void GraphControl::snap_cursor() {
    if (snap_to_ == nullptr) {
        return;
    }
    const auto kept = lines_.find(snap_to_);
    if (kept != lines_.end()) {
        const std::vector<double>& x = kept->second.x;
        auto at = std::lower_bound(x.begin(), x.end(), cursor_x_);
        if (at == x.end() || (at != x.begin() && cursor_x_ - *(at - 1) <= *at - cursor_x_)) {
            --at;
        }
        cursor_x_ = *at;
        cursor_y_ = kept->second.y[at - x.begin()];
    } else {
        const auto points = snap_to_->data();
        if (points->isEmpty()) {
            return;
        }
        auto at = points->findBegin(cursor_x_, false);
        if (at == points->constEnd() ||
            (at != points->constBegin() && cursor_x_ - (at - 1)->key <= at->key - cursor_x_)) {
            --at;
        }
        cursor_x_ = at->key;
        cursor_y_ = at->value;
    }
    cursor_->position->setCoords(cursor_x_, cursor_y_);
}

void GraphControl::cursor(double* x, double* y) const {
    *x = cursor_x_;
    *y = cursor_y_;
}

void GraphControl::set_cursor(double x, double y) {
    cursor_x_ = x;
    cursor_y_ = y;
    if (snap_to_ != nullptr) {
        snap_cursor();
    } else {
        cursor_->position->setCoords(x, y);
    }
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

void GraphControl::move_cursor_to_pixel(double px, double py) {
    set_cursor(plot_->xAxis->pixelToCoord(px), plot_->yAxis->pixelToCoord(py));
}

namespace {

// Writes the whole image and checks the flush and the close: a full disk
// shows only there, and the plot library's own savers do not check them.
bool write_whole(const QString& file, const QByteArray& bytes) {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() ||
        !out.flush()) {
        return false;
    }
    out.close();
    return out.error() == QFileDevice::NoError;
}

} // namespace

// The image is made first (a PDF in a temporary file, the only place the
// plot library writes one to), then written out whole, so that a path
// that cannot take it is an error and not a cut-short file.
bool GraphControl::save(const std::string& path) {
    const QString file = QString::fromStdString(path);
    plot_->replot();
    QByteArray bytes;
    if (file.endsWith(".pdf", Qt::CaseInsensitive)) {
        QTemporaryFile pdf(QDir::tempPath() + "/evk_graph_XXXXXX.pdf");
        if (!pdf.open() || !plot_->savePdf(pdf.fileName())) {
            return false;
        }
        QFile made(pdf.fileName());
        if (!made.open(QIODevice::ReadOnly)) {
            return false;
        }
        bytes = made.readAll();
    } else {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!plot_->toPixmap(width(), height()).save(&buffer, "PNG")) {
            return false;
        }
    }
    return !bytes.isEmpty() && write_whole(file, bytes);
}

} // namespace ui::detail
