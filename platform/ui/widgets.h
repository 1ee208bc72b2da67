// The layer's own widgets: a numeric field that keeps the exact value it
// was given (display rounding never changes what the program reads back),
// and a round status light.
#pragma once

#include <QColor>
#include <QLineEdit>
#include <QWidget>
#include <functional>

namespace ui::detail {

class NumericField : public QLineEdit {
  public:
    NumericField(bool is_double, QWidget* parent = nullptr);

    bool is_double() const { return is_double_; }
    double value() const { return value_; }
    // Stores the value (clamped to the range) and shows it.
    void set_value(double value);
    void set_precision(int digits);
    int precision() const { return precision_; }
    void set_hex(bool hex);
    bool hex() const { return hex_; }
    void set_range(double min, double max);
    double min() const { return min_; }
    double max() const { return max_; }
    void set_indicator(bool indicator);
    // Shown after the value ("72.31 dB"); typed text may carry it too.
    void set_unit(const QString& unit);
    const QString& unit() const { return unit_; }

    // Called after the user has entered a new value.
    std::function<void()> on_commit;
    // The user changed the value; runs before the commit that follows.
    std::function<void()> on_value_changed;

    // Hex fields: the bits of the width the range gives (8 for a byte
    // field, 24 for a register word) and the digits that shows.
    int hex_bits() const;
    int hex_digits() const;

  private:
    void show_value();
    void take_text();
    bool parse(const QString& text, double* typed) const;

    bool is_double_;
    bool hex_ = false;
    int precision_ = 6;
    double value_ = 0.0;
    double min_, max_;
    QString unit_;
};

class Led : public QWidget {
  public:
    explicit Led(QWidget* parent = nullptr);
    bool on() const { return on_; }
    void set_on(bool on);
    void set_on_color(QColor color);
    QSize sizeHint() const override { return {18, 18}; }

  protected:
    void paintEvent(class QPaintEvent*) override;

  private:
    bool on_ = false;
    QColor on_color_{0x20, 0xc0, 0x40};
};

} // namespace ui::detail
