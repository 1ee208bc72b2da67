// The graph control: our face over the plotting library, so that nothing
// else in the program sees its types.
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QCustomPlot;
class QCPAbstractPlottable;
class QCPAbstractItem;
class QCPItemTracer;
class QCPGraph;

namespace ui::detail {

class GraphControl : public QWidget {
  public:
    explicit GraphControl(QWidget* parent = nullptr);

    int plot(const std::vector<double>& x, const std::vector<double>& y, int style, int rgb);
    int text(double x, double y, const std::string& text, int rgb);
    int line(double x1, double y1, double x2, double y2, int rgb);
    // plot -1: all. Returns false when there is no such plot.
    bool remove(int plot);
    int plot_count() const { return static_cast<int>(plots_.size()); }

    void set_x_range(int mode, double min, double max);
    void set_y_range(int mode, double min, double max);
    void axis_mode(bool x_axis, int* mode, double* min, double* max) const;
    void set_cross_hair(bool shown);
    bool cross_hair() const;
    void ranges(double* xmin, double* xmax, double* ymin, double* ymax) const;
    void set_divisions(bool x_axis, int divisions);
    void set_axis_name(bool x_axis, const std::string& name);
    std::string axis_name(bool x_axis) const;
    struct Text {
        std::string text;
        double x, y;
        bool inside; // the whole text shows within the axis rectangle
    };
    std::vector<Text> texts() const;

    void set_cursor_mode(int mode);
    void cursor(double* x, double* y) const;
    void set_cursor(double x, double y);

    bool save(const std::string& path);
    QCustomPlot* plot_widget() const { return plot_; }

    // Raised when the user moves cursor 1 (val changed) and lets it go (commit).
    std::function<void(int event)> on_cursor;

  private:
    int bars(const std::vector<double>& x, const std::vector<double>& y, int rgb);
    void autoscale();
    void move_cursor_to_pixel(double px, double py);
    void snap_cursor();
    void keep_texts_inside();
    void show_lines();

    QCustomPlot* plot_;
    QCPItemTracer* cursor_;       // drawn at its coordinates, never bound to a graph
    QCPGraph* snap_to_ = nullptr; // the plot the cursor snaps to, in snap mode
    int cursor_mode_ = 0;
    double cursor_x_ = 0, cursor_y_ = 0;
    bool x_auto_ = true, y_auto_ = true;
    bool dragging_ = false;
    int next_handle_ = 1;
    struct Plot {
        QCPAbstractPlottable* plottable = nullptr;
        QCPAbstractItem* item = nullptr;
    };
    std::map<int, Plot> plots_;
    // Where each text was asked for, in plot coordinates; it is drawn
    // there unless that would put part of it outside the plot area.
    std::map<QCPAbstractItem*, std::pair<double, double>> text_anchors_;
    // Long line plots are kept whole here; the plotting library is given
    // at most the minimum and maximum of each pixel column of the visible
    // range, worked out again when the range or the width changes.
    struct Line {
        std::vector<double> x, y;
        double shown_from = 0, shown_to = 0;
        int shown_columns = 0;
    };
    std::map<QCPAbstractPlottable*, Line> lines_;
};

} // namespace ui::detail
