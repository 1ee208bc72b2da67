#include "platform/ui/widgets.h"

#include <QFontDatabase>
#include <QLocale>
#include <QPainter>
#include <cctype>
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
    // Enter always commits, even an unchanged value: writing the same
    // register again is an ordinary thing to do. Leaving the field commits
    // only what the user edited.
    connect(this, &QLineEdit::returnPressed, this, [this] { take_text(); });
    connect(this, &QLineEdit::editingFinished, this, [this] {
        if (isModified()) {
            take_text();
        }
    });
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

void NumericField::set_unit(const QString& unit) {
    unit_ = unit;
    show_value();
}

void NumericField::show_value() {
    QString text;
    if (is_double_) {
        text = QString::number(value_, 'f', precision_);
    } else if (hex_) {
        const auto bits = static_cast<std::uint32_t>(static_cast<std::int64_t>(value_));
        text = QString("%1").arg(bits, hex_digits(), 16, QChar('0')).toUpper();
    } else {
        text = QString::number(static_cast<std::int64_t>(value_));
    }
    setText(unit_.isEmpty() ? text : text + ' ' + unit_);
}

int NumericField::hex_bits() const {
    int bits = 4;
    while (bits < 32 && std::ldexp(1.0, bits) <= max_) {
        ++bits;
    }
    return bits;
}

int NumericField::hex_digits() const {
    return (hex_bits() + 3) / 4;
}

// Reads the typed text: decimal fields in decimal (a leading zero is not
// octal), hex fields keep the low bits of their width, as a register does.
bool NumericField::parse(const QString& typed_text, double* typed) const {
    QString text = typed_text.trimmed();
    if (!unit_.isEmpty() && text.endsWith(unit_)) {
        text = text.chopped(unit_.size()).trimmed();
    }
    bool ok = false;
    if (is_double_) {
        *typed = QLocale::c().toDouble(text, &ok);
        return ok && std::isfinite(*typed);
    }
    if (hex_) {
        if (text.startsWith("0x", Qt::CaseInsensitive)) {
            text = text.mid(2);
        }
        if (text.isEmpty()) {
            return false;
        }
        for (QChar ch : text) {
            if (!std::isxdigit(static_cast<unsigned char>(ch.toLatin1()))) {
                return false;
            }
        }
        // Only the digits that fit the width matter; the rest fall off.
        const QString low = text.right(hex_digits());
        const std::uint64_t bits = low.toULongLong(&ok, 16);
        const int width = hex_bits();
        const std::uint64_t mask = width >= 32 ? 0xFFFFFFFFull : (1ull << width) - 1;
        *typed = static_cast<double>(bits & mask);
        return ok;
    }
    const qlonglong v = text.toLongLong(&ok, 10);
    *typed = static_cast<double>(v);
    return ok;
}

// A typed value is committed only when it parses; otherwise the field
// shows the value it held. Enter on text the user did not touch commits
// the exact value held, not its rounded display.
void NumericField::take_text() {
    if (isReadOnly()) {
        return;
    }
    if (isModified()) {
        setModified(false);
        double typed = 0;
        if (!parse(text(), &typed)) {
            show_value();
            return;
        }
        const double before = value_;
        set_value(typed);
        if (value_ != before && on_value_changed) {
            on_value_changed();
        }
    }
    if (on_commit) {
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
