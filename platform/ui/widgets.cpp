#include "platform/ui/widgets.h"

#include <QFontDatabase>
#include <QPainter>
#include <cmath>
#include <limits>

namespace ui::detail {

NumericField::NumericField(bool is_double, QWidget* parent)
    : QLineEdit(parent), is_double_(is_double),
      min_(is_double ? -std::numeric_limits<double>::max() : -2147483648.0),
      max_(is_double ? std::numeric_limits<double>::max() : 2147483647.0) {
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setAlignment(Qt::AlignRight);
    setMinimumWidth(110);
    connect(this, &QLineEdit::editingFinished, this, [this] { take_text(); });
    show_value();
}

void NumericField::set_value(double value) {
    if (!is_double_) {
        value = std::trunc(value);
    }
    value_ = std::clamp(value, min_, max_);
    show_value();
}

void NumericField::set_precision(int digits) {
    precision_ = std::clamp(digits, 0, 17);
    show_value();
}

void NumericField::set_hex(bool hex) {
    hex_ = hex && !is_double_;
    show_value();
}

void NumericField::set_range(double min, double max) {
    min_ = min;
    max_ = max;
    set_value(value_);
}

void NumericField::set_indicator(bool indicator) {
    setReadOnly(indicator);
    setProperty("indicator", indicator);
    setFocusPolicy(indicator ? Qt::NoFocus : Qt::StrongFocus);
}

void NumericField::show_value() {
    if (is_double_) {
        setText(QString::number(value_, 'f', precision_));
    } else if (hex_) {
        const auto bits = static_cast<std::uint32_t>(static_cast<std::int64_t>(value_));
        setText(QString("%1").arg(bits, 6, 16, QChar('0')).toUpper());
    } else {
        setText(QString::number(static_cast<std::int64_t>(value_)));
    }
}

// A typed value is committed only when it parses; otherwise the field
// shows the value it held.
void NumericField::take_text() {
    if (isReadOnly()) {
        return;
    }
    QString text = this->text().trimmed();
    bool ok = false;
    double typed = 0;
    if (is_double_) {
        typed = text.toDouble(&ok);
    } else if (hex_) {
        if (text.startsWith("0x", Qt::CaseInsensitive)) {
            text = text.mid(2);
        }
        typed = static_cast<double>(text.toLongLong(&ok, 16));
    } else {
        typed = static_cast<double>(text.toLongLong(&ok, 0));
    }
    if (!ok) {
        show_value();
        return;
    }
    const double before = value_;
    set_value(typed);
    if (value_ != before && on_commit) {
        on_commit();
    }
}

Led::Led(QWidget* parent) : QWidget(parent) {
    setFixedSize(18, 18);
}

void Led::set_on(bool on) {
    on_ = on;
    update();
}

void Led::set_on_color(QColor color) {
    on_color_ = color;
    update();
}

void Led::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
    p.setBrush(on_ ? on_color_ : QColor(0xd8, 0xd8, 0xd8));
    p.drawEllipse(QRectF(2, 2, width() - 4, height() - 4));
}

} // namespace ui::detail
