// Building a control's widget from its description, and reading and
// writing the value it holds. Values set here never raise callbacks.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <cmath>

#include "platform/ui/graph_control.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/widgets.h"

namespace ui::detail {

namespace {

// An empty option gives no items, where splitting an empty string would give one empty item; "a|b"
// gives two items.
QStringList split_items(const std::string& items) {
    return items.empty() ? QStringList{} : QString::fromStdString(items).split('|');
}

// A ring's or list's items carry their values as item data.
void fill_items(const uir::Control& def, QComboBox* combo, QListWidget* list) {
    const QStringList labels = split_items(def.option("items"));
    const QStringList values = split_items(def.option("values"));
    for (int i = 0; i < labels.size(); ++i) {
        // Each item's value is the matching entry of "values", read with base 0 so a 0x prefix
        // reads as hexadecimal; an entry that does not parse gives 0, and labels past the end of
        // the values take their own index. With items "Off|On|Auto" and values "0|5" the values
        // are 0, 5 and 2.
        const int value = i < values.size() ? values[i].toInt(nullptr, 0) : i;
        // Exactly one of combo and list is expected to be given. Both keep the value under
        // Qt::UserRole, which addItem uses by default, so the value lookups below find it the same
        // way in either widget.
        if (combo) {
            combo->addItem(labels[i], value);
        } else {
            // Giving the list as parent inserts the item at the end, and the list owns it from
            // then on.
            auto* item = new QListWidgetItem(labels[i], list);
            item->setData(Qt::UserRole, value);
        }
    }
}

// Buttons and toggles show their label on the widget itself, labels are the text, and graphs take
// none. So only the other kinds get a separate caption, and only when the label is not empty.
bool has_caption(const uir::Control& def) {
    switch (def.kind) {
    case uir::ControlKind::Button:
    case uir::ControlKind::Toggle:
    case uir::ControlKind::Label:
    case uir::ControlKind::Graph:
        return false;
    default:
        return !def.label.empty();
    }
}

} // namespace

// Builds one widget for the description's kind and applies its options. The caller takes the
// widget and *caption, which is a separate QLabel or null. The value functions below cast the
// widget by def.kind, so they rely on the pairing of kind and widget class made here.
QWidget* create_control_widget(const uir::Control& def, QLabel** caption) {
    const QString label = QString::fromStdString(def.label);
    QWidget* widget = nullptr;
    switch (def.kind) {
    case uir::ControlKind::Numeric: {
        // Only "double" makes a floating field; a missing or different type gives an integer
        // field.
        const bool is_double = def.option("type", "int") == "double";
        auto* field = new NumericField(is_double);
        // A bound that is not given keeps the field's own default, so giving only "max" leaves the
        // minimum as it was.
        if (def.options.count("min") || def.options.count("max")) {
            field->set_range(def.double_option("min", field->min()),
                             def.double_option("max", field->max()));
        }
        // By default a double field shows 6 decimals and an integer field shows none.
        field->set_precision(def.int_option("precision", is_double ? 6 : 0));
        field->set_hex(def.flag("hex"));
        field->set_indicator(def.flag("indicator"));
        field->set_unit(QString::fromStdString(def.option("unit")));
        // The initial value is set after the range and display settings, so it is applied under
        // them.
        field->set_value(def.double_option("value", 0.0));
        // Without a width option the field keeps its own minimum width.
        if (def.options.count("width")) {
            field->setMinimumWidth(def.int_option("width", 110));
        }
        widget = field;
        break;
    }
    case uir::ControlKind::String: {
        auto* edit = new QLineEdit(QString::fromStdString(def.option("value")));
        edit->setReadOnly(def.flag("indicator"));
        edit->setProperty("indicator", def.flag("indicator"));
        edit->setMinimumWidth(def.int_option("width", 140));
        if (def.option("align") == "right") {
            // Figures held as text line up with the numeric fields beside them.
            edit->setAlignment(Qt::AlignRight);
        }
        widget = edit;
        break;
    }
    case uir::ControlKind::TextBox: {
        auto* box = new QPlainTextEdit(QString::fromStdString(def.option("value")));
        box->setReadOnly(def.flag("indicator"));
        box->setMinimumSize(def.int_option("width", 260), def.int_option("height", 90));
        widget = box;
        break;
    }
    case uir::ControlKind::Toggle:
    case uir::ControlKind::Switch: {
        // Only a Toggle carries its label on the box; a Switch gets a separate caption from
        // has_caption, and the "switch" property tells the two apart.
        auto* box = new QCheckBox(def.kind == uir::ControlKind::Toggle ? label : QString());
        box->setProperty("switch", def.kind == uir::ControlKind::Switch);
        box->setChecked(def.flag("on"));
        widget = box;
        break;
    }
    case uir::ControlKind::Led: {
        auto* led = new Led;
        if (def.options.count("color")) {
            const int rgb = def.int_option("color", 0);
            // The colour is packed as 0xRRGGBB, so 0x00ff00 gives (0, 255, 0); bits above the low
            // 24 are dropped.
            led->set_on_color(QColor((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff));
        }
        widget = led;
        break;
    }
    case uir::ControlKind::Ring: {
        auto* combo = new QComboBox;
        fill_items(def, combo, nullptr);
        widget = combo;
        break;
    }
    case uir::ControlKind::List: {
        auto* list = new QListWidget;
        fill_items(def, nullptr, list);
        list->setMinimumHeight(def.int_option("height", 80));
        widget = list;
        break;
    }
    case uir::ControlKind::Button:
        widget = new QPushButton(label);
        break;
    case uir::ControlKind::Progress: {
        auto* bar = new QProgressBar;
        // The range defaults to 0 to 100, and the bar starts at its minimum.
        bar->setRange(def.int_option("min", 0), def.int_option("max", 100));
        bar->setValue(bar->minimum());
        widget = bar;
        break;
    }
    case uir::ControlKind::Graph:
        widget = new GraphControl;
        break;
    case uir::ControlKind::Label: {
        auto* text = new QLabel(label);
        text->setWordWrap(true);
        widget = text;
        break;
    }
    }
    // The "style" option is kept as the "look" property, which set_text_color in controls.cpp
    // checks before it adds a style-sheet colour.
    widget->setObjectName(QString::fromStdString(def.name));
    if (def.options.count("style")) {
        widget->setProperty("look", QString::fromStdString(def.option("style")));
    }
    *caption = has_caption(def) ? new QLabel(label) : nullptr;
    return widget;
}

// Rejects non-finite values before anything changes. Toggles, switches and LEDs take any nonzero
// value as on. Progress bars, rings and lists truncate toward zero, and a ring or list is chosen
// by item value, not position, so 2.7 selects the item whose value is 2. If no item has that
// value, kUiBadValue is returned and the selection stays. Text kinds give kUiWrongType.
int widget_set_double(const uir::Control& def, QWidget* w, double value) {
    // Infinities and NaNs are not values a control can show.
    if (!std::isfinite(value)) {
        return kUiBadValue;
    }
    // Blocking the widget's signals for the whole call is what keeps a value set by the program
    // from raising a callback; the blocker restores them on every return.
    QSignalBlocker quiet(w);
    switch (def.kind) {
    case uir::ControlKind::Numeric:
        static_cast<NumericField*>(w)->set_value(value);
        return kUiOk;
    case uir::ControlKind::Toggle:
    case uir::ControlKind::Switch:
        static_cast<QCheckBox*>(w)->setChecked(value != 0);
        return kUiOk;
    case uir::ControlKind::Led:
        static_cast<Led*>(w)->set_on(value != 0);
        return kUiOk;
    case uir::ControlKind::Progress:
        static_cast<QProgressBar*>(w)->setValue(static_cast<int>(value));
        return kUiOk;
    case uir::ControlKind::Ring: {
        auto* combo = static_cast<QComboBox*>(w);
        // findData searches Qt::UserRole by default, the role fill_items and InsertListItem store
        // values under.
        const int index = combo->findData(static_cast<int>(value));
        if (index < 0) {
            return kUiBadValue;
        }
        combo->setCurrentIndex(index);
        return kUiOk;
    }
    case uir::ControlKind::List: {
        auto* list = static_cast<QListWidget*>(w);
        // With duplicate values, the first matching row is selected.
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->data(Qt::UserRole).toInt() == static_cast<int>(value)) {
                list->setCurrentRow(i);
                return kUiOk;
            }
        }
        return kUiBadValue;
    }
    default:
        return kUiWrongType;
    }
}

// Every int is exact as a double, so integers take the double path without loss.
int widget_set_int(const uir::Control& def, QWidget* w, int value) {
    return widget_set_double(def, w, value);
}

// Rings and lists are chosen by value or index, so setting them by text returns kUiWrongType even
// though a ring's text can be read.
int widget_set_text(const uir::Control& def, QWidget* w, const std::string& value) {
    QSignalBlocker quiet(w);
    const QString text = QString::fromStdString(value);
    switch (def.kind) {
    case uir::ControlKind::String:
        static_cast<QLineEdit*>(w)->setText(text);
        // A text longer than the field reads from its start, as a
        // sentence does, not from its last characters.
        static_cast<QLineEdit*>(w)->setCursorPosition(0);
        return kUiOk;
    case uir::ControlKind::TextBox:
        static_cast<QPlainTextEdit*>(w)->setPlainText(text);
        return kUiOk;
    case uir::ControlKind::Label:
        static_cast<QLabel*>(w)->setText(text);
        return kUiOk;
    case uir::ControlKind::Button:
        static_cast<QPushButton*>(w)->setText(text);
        return kUiOk;
    default:
        return kUiWrongType;
    }
}

// *value is written only on kUiOk. A ring with no current item and a list with no current item
// give kUiBadValue.
int widget_get_double(const uir::Control& def, QWidget* w, double* value) {
    switch (def.kind) {
    case uir::ControlKind::Numeric:
        *value = static_cast<NumericField*>(w)->value();
        return kUiOk;
    case uir::ControlKind::Toggle:
    case uir::ControlKind::Switch:
        *value = static_cast<QCheckBox*>(w)->isChecked() ? 1 : 0;
        return kUiOk;
    case uir::ControlKind::Led:
        *value = static_cast<Led*>(w)->on() ? 1 : 0;
        return kUiOk;
    case uir::ControlKind::Progress:
        *value = static_cast<QProgressBar*>(w)->value();
        return kUiOk;
    case uir::ControlKind::Ring: {
        auto* combo = static_cast<QComboBox*>(w);
        if (combo->currentIndex() < 0) {
            return kUiBadValue;
        }
        *value = combo->currentData().toInt();
        return kUiOk;
    }
    case uir::ControlKind::List: {
        auto* item = static_cast<QListWidget*>(w)->currentItem();
        if (item == nullptr) {
            return kUiBadValue;
        }
        *value = item->data(Qt::UserRole).toInt();
        return kUiOk;
    }
    default:
        return kUiWrongType;
    }
}

// A numeric field holding -3.7 reads as -3. On failure *value is left untouched.
int widget_get_int(const uir::Control& def, QWidget* w, int* value) {
    double v = 0;
    const int status = widget_get_double(def, w, &v);
    if (status == kUiOk) {
        *value = static_cast<int>(std::trunc(v)); // toward zero, as every conversion here
    }
    return status;
}

// A ring gives the label of its current item; lists are not readable as text.
int widget_get_text(const uir::Control& def, QWidget* w, std::string* value) {
    switch (def.kind) {
    case uir::ControlKind::String:
        *value = static_cast<QLineEdit*>(w)->text().toStdString();
        return kUiOk;
    case uir::ControlKind::TextBox:
        *value = static_cast<QPlainTextEdit*>(w)->toPlainText().toStdString();
        return kUiOk;
    case uir::ControlKind::Label:
        *value = static_cast<QLabel*>(w)->text().toStdString();
        return kUiOk;
    case uir::ControlKind::Button:
        *value = static_cast<QPushButton*>(w)->text().toStdString();
        return kUiOk;
    case uir::ControlKind::Ring:
        *value = static_cast<QComboBox*>(w)->currentText().toStdString();
        return kUiOk;
    default:
        return kUiWrongType;
    }
}

} // namespace ui::detail
