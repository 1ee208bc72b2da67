// Control values and attributes.
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <cstring>

#include "platform/ui/graph_control.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/widgets.h"

namespace ui {

using detail::ControlState;
using detail::find_control;

namespace {

// Unpacks 0xRRGGBB, so 0xff8000 gives (255, 128, 0); bits above the low 24 are dropped.
QColor rgb_color(int rgb) {
    return QColor((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

// Sets the three palette roles, because editable text, labels and buttons each draw with a
// different one.
void set_text_color(QWidget* w, int rgb) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::Text, rgb_color(rgb));
    palette.setColor(QPalette::WindowText, rgb_color(rgb));
    palette.setColor(QPalette::ButtonText, rgb_color(rgb));
    w->setPalette(palette);
    // Style-sheet colours (figure indicators) win over the palette.
    const QString look = w->property("look").toString();
    if (!look.isEmpty()) {
        // This replaces any style sheet set directly on the widget with the colour rule alone.
        w->setStyleSheet(QString("color: %1;").arg(rgb_color(rgb).name()));
    }
}

} // namespace

// Each SetCtrlVal and GetCtrlVal overload looks up the control by panel handle and id, returns
// find_control's error when the lookup fails, and otherwise hands on to the widget helpers, which
// work by the control's kind. Setting a value raises no callback.
int SetCtrlVal(int panel, int control, int value) {
    int error = 0;
    ControlState* c = find_control(panel, control, &error);
    return c ? detail::widget_set_int(*c->def, c->widget, value) : error;
}

int SetCtrlVal(int panel, int control, double value) {
    int error = 0;
    ControlState* c = find_control(panel, control, &error);
    return c ? detail::widget_set_double(*c->def, c->widget, value) : error;
}

int SetCtrlVal(int panel, int control, const char* value) {
    int error = 0;
    ControlState* c = find_control(panel, control, &error);
    // A null string is set as empty text.
    return c ? detail::widget_set_text(*c->def, c->widget, value ? value : "") : error;
}

int GetCtrlVal(int panel, int control, int* value) {
    int error = 0;
    ControlState* c = find_control(panel, control, &error);
    return c ? detail::widget_get_int(*c->def, c->widget, value) : error;
}

int GetCtrlVal(int panel, int control, double* value) {
    int error = 0;
    ControlState* c = find_control(panel, control, &error);
    return c ? detail::widget_get_double(*c->def, c->widget, value) : error;
}

int GetCtrlVal(int panel, int control, std::string* value) {
    int error = 0;
    ControlState* c = find_control(panel, control, &error);
    return c ? detail::widget_get_text(*c->def, c->widget, value) : error;
}

// Copies at most size - 1 characters and always terminates, so "hello" into a buffer of size 4
// gives "hel" and still returns kUiOk. A size of 0 writes nothing but returns the status.
int GetCtrlVal(int panel, int control, char* value, std::size_t size) {
    std::string text;
    const int status = GetCtrlVal(panel, control, &text);
    if (status == kUiOk && size > 0) {
        const std::size_t n = std::min(size - 1, text.size());
        std::memcpy(value, text.data(), n);
        value[n] = '\0';
    }
    return status;
}

// Gives a position, not an item value, and -1 when nothing is selected. The widget's class is
// tested with qobject_cast here, not the description's kind.
int GetCtrlIndex(int panel, int control, int* index) {
    int error = 0;
    ControlState* c = find_control(panel, control, &error);
    if (!c) {
        return error;
    }
    if (auto* combo = qobject_cast<QComboBox*>(c->widget)) {
        *index = combo->currentIndex();
    } else if (auto* list = qobject_cast<QListWidget*>(c->widget)) {
        *index = list->currentRow();
    } else {
        return kUiWrongType;
    }
    return kUiOk;
}

int SetCtrlIndex(int panel, int control, int index) {
    int error = 0;
    ControlState* c = find_control(panel, control, &error);
    if (!c) {
        return error;
    }
    QSignalBlocker quiet(c->widget);
    if (auto* combo = qobject_cast<QComboBox*>(c->widget)) {
        // An index out of range is rejected and the selection stays as it was.
        if (index < 0 || index >= combo->count()) {
            return kUiBadValue;
        }
        combo->setCurrentIndex(index);
    } else if (auto* list = qobject_cast<QListWidget*>(c->widget)) {
        if (index < 0 || index >= list->count()) {
            return kUiBadValue;
        }
        list->setCurrentRow(index);
    } else {
        return kUiWrongType;
    }
    return kUiOk;
}

// Empties a ring or a list with its signals blocked, so clearing raises no callback.
int ClearListCtrl(int panel, int control) {
    int error = 0;
    ControlState* c = find_control(panel, control, &error);
    if (!c) {
        return error;
    }
    QSignalBlocker quiet(c->widget);
    if (auto* combo = qobject_cast<QComboBox*>(c->widget)) {
        combo->clear();
    } else if (auto* list = qobject_cast<QListWidget*>(c->widget)) {
        list->clear();
    } else {
        return kUiWrongType;
    }
    return kUiOk;
}

int InsertListItem(int panel, int control, int index, const std::string& label, int value) {
    int error = 0;
    ControlState* c = find_control(panel, control, &error);
    if (!c) {
        return error;
    }
    QSignalBlocker quiet(c->widget);
    const QString text = QString::fromStdString(label);
    if (auto* combo = qobject_cast<QComboBox*>(c->widget)) {
        // A negative index appends, so -1 on a ring of 3 items inserts at position 3. The value
        // goes under Qt::UserRole in both widgets, so it can be selected by value later.
        combo->insertItem(index < 0 ? combo->count() : index, text, value);
    } else if (auto* list = qobject_cast<QListWidget*>(c->widget)) {
        // The item is made without a parent, and the list takes ownership when it is inserted.
        auto* item = new QListWidgetItem(text);
        item->setData(Qt::UserRole, value);
        list->insertItem(index < 0 ? list->count() : index, item);
    } else {
        return kUiWrongType;
    }
    return kUiOk;
}

int AppendTextBoxLine(int panel, int control, const std::string& line) {
    int error = 0;
    ControlState* c = find_control(panel, control, &error);
    if (!c) {
        return error;
    }
    auto* box = qobject_cast<QPlainTextEdit*>(c->widget);
    if (box == nullptr) {
        return kUiWrongType;
    }
    // Each call adds the text as a new paragraph after the existing content.
    box->appendPlainText(QString::fromStdString(line));
    return kUiOk;
}

int SetCtrlAttribute(int panel, int control, int attr, int value) {
    int error = 0;
    ControlState* c = find_control(panel, control, &error);
    if (!c) {
        return error;
    }
    QWidget* w = c->widget;
    auto* field = dynamic_cast<detail::NumericField*>(w);
    switch (attr) {
    case ATTR_DIMMED:
        // The requested dimming is stored on the control's state, which is what GetCtrlAttribute
        // reports back, and apply_dimming then sets the widget from it and the panel.
        c->dimmed = value != 0;
        detail::apply_dimming(*detail::find_panel(panel), *c);
        return kUiOk;
    case ATTR_VISIBLE:
        // The caption follows the control, so hiding a control leaves no label behind.
        w->setVisible(value != 0);
        if (c->caption) {
            c->caption->setVisible(value != 0);
        }
        return kUiOk;
    case ATTR_PRECISION:
        if (!field) {
            return kUiBadAttribute;
        }
        field->set_precision(value);
        return kUiOk;
    case ATTR_HEX_DISPLAY:
        // Hex display applies only to integer numeric fields.
        if (!field || field->is_double()) {
            return kUiBadAttribute;
        }
        field->set_hex(value != 0);
        return kUiOk;
    case ATTR_TEXT_COLOR:
        // A Label with a caption has the caption coloured; every other control has its widget
        // coloured.
        set_text_color(
            c->caption && c->def->kind == uir::ControlKind::Label ? c->caption.data() : w, value);
        return kUiOk;
    case ATTR_FILL_COLOR:
        // Fill colour is the on colour of an LED or the chunk of a progress bar; other kinds give
        // kUiBadAttribute.
        if (auto* led = dynamic_cast<detail::Led*>(w)) {
            led->set_on_color(rgb_color(value));
        } else if (auto* bar = qobject_cast<QProgressBar*>(w)) {
            // A style sheet for the chunk takes the whole bar out of the
            // platform's style: the percentage must be placed and coloured
            // so that it reads on the fill and on the groove alike.
            bar->setStyleSheet(QString("QProgressBar { text-align: center; color: white; "
                                       "background: #6b6b6b; border: 1px solid #4a4a4a; "
                                       "border-radius: 2px; } "
                                       "QProgressBar::chunk { background: %1; }")
                                   .arg(rgb_color(value).name()));
        } else {
            return kUiBadAttribute;
        }
        return kUiOk;
    case ATTR_XDIVISIONS:
    case ATTR_YDIVISIONS:
        if (auto* graph = dynamic_cast<detail::GraphControl*>(w)) {
            // true selects the x axis.
            graph->set_divisions(attr == ATTR_XDIVISIONS, value);
            return kUiOk;
        }
        return kUiNotAGraph;
    case ATTR_MIN_VALUE:
    case ATTR_MAX_VALUE:
        // The range logic lives in the double overload. That overload sends every other attribute
        // back here after truncating it, for example a precision of 2.9 becomes 2. Neither
        // overload forwards an attribute the other would forward back, so the calls end.
        return SetCtrlAttribute(panel, control, attr, static_cast<double>(value));
    default:
        return kUiBadAttribute;
    }
}

int SetCtrlAttribute(int panel, int control, int attr, double value) {
    int error = 0;
    ControlState* c = find_control(panel, control, &error);
    if (!c) {
        return error;
    }
    if (attr == ATTR_MIN_VALUE || attr == ATTR_MAX_VALUE) {
        if (auto* field = dynamic_cast<detail::NumericField*>(c->widget.data())) {
            if (attr == ATTR_MIN_VALUE) {
                // Changing one bound keeps the other, so min 0 and max 10 with a new max of 5
                // gives 0 to 5.
                field->set_range(value, field->max());
            } else {
                field->set_range(field->min(), value);
            }
            return kUiOk;
        }
        if (auto* bar = qobject_cast<QProgressBar*>(c->widget)) {
            if (attr == ATTR_MIN_VALUE) {
                // A progress bar takes whole numbers only, so the bound is truncated toward zero.
                bar->setMinimum(static_cast<int>(value));
            } else {
                bar->setMaximum(static_cast<int>(value));
            }
            return kUiOk;
        }
        return kUiBadAttribute;
    }
    return SetCtrlAttribute(panel, control, attr, static_cast<int>(value));
}

// Label text goes to the caption when there is one. Otherwise it becomes the widget's own text,
// and a kind whose text cannot be set reports kUiBadAttribute rather than kUiWrongType.
int SetCtrlAttribute(int panel, int control, int attr, const std::string& value) {
    int error = 0;
    ControlState* c = find_control(panel, control, &error);
    if (!c) {
        return error;
    }
    switch (attr) {
    case ATTR_LABEL_TEXT:
        if (c->caption) {
            c->caption->setText(QString::fromStdString(value));
            return kUiOk;
        }
        return detail::widget_set_text(*c->def, c->widget, value) == kUiOk ? kUiOk
                                                                           : kUiBadAttribute;
    case ATTR_XNAME:
    case ATTR_YNAME:
        if (auto* graph = dynamic_cast<detail::GraphControl*>(c->widget.data())) {
            graph->set_axis_name(attr == ATTR_XNAME, value);
            return kUiOk;
        }
        return kUiNotAGraph;
    case ATTR_UNIT:
        if (auto* field = dynamic_cast<detail::NumericField*>(c->widget.data())) {
            field->set_unit(QString::fromStdString(value));
            return kUiOk;
        }
        return kUiBadAttribute;
    default:
        return kUiBadAttribute;
    }
}

int GetCtrlAttribute(int panel, int control, int attr, int* value) {
    int error = 0;
    ControlState* c = find_control(panel, control, &error);
    if (!c) {
        return error;
    }
    QWidget* w = c->widget;
    switch (attr) {
    case ATTR_DIMMED:
        *value = c->dimmed ? 1 : 0;
        return kUiOk;
    case ATTR_VISIBLE:
        *value = w->isVisibleTo(w->parentWidget()) ? 1 : 0;
        return kUiOk;
    case ATTR_PRECISION:
        if (auto* field = dynamic_cast<detail::NumericField*>(w)) {
            *value = field->precision();
            return kUiOk;
        }
        return kUiBadAttribute;
    case ATTR_HEX_DISPLAY:
        if (auto* field = dynamic_cast<detail::NumericField*>(w)) {
            *value = field->hex() ? 1 : 0;
            return kUiOk;
        }
        return kUiBadAttribute;
    case ATTR_TEXT_COLOR: {
        const QColor color = w->palette().color(QPalette::Text);
        *value = (color.red() << 16) | (color.green() << 8) | color.blue();
        return kUiOk;
    }
    case ATTR_LEFT:
    case ATTR_TOP: {
        // The position is relative to the top-level window, not to the control's parent.
        const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
        *value = attr == ATTR_LEFT ? at.x() : at.y();
        return kUiOk;
    }
    default:
        return kUiBadAttribute;
    }
}

int GetCtrlAttribute(int panel, int control, int attr, std::string* value) {
    int error = 0;
    ControlState* c = find_control(panel, control, &error);
    if (!c) {
        return error;
    }
    if (attr == ATTR_XNAME || attr == ATTR_YNAME) {
        if (auto* graph = dynamic_cast<detail::GraphControl*>(c->widget.data())) {
            *value = graph->axis_name(attr == ATTR_XNAME);
            return kUiOk;
        }
        return kUiNotAGraph;
    }
    if (attr == ATTR_UNIT) {
        if (auto* field = dynamic_cast<detail::NumericField*>(c->widget.data())) {
            *value = field->unit().toStdString();
            return kUiOk;
        }
        return kUiBadAttribute;
    }
    if (attr != ATTR_LABEL_TEXT) {
        return kUiBadAttribute;
    }
    if (c->caption) {
        *value = c->caption->text().toStdString();
        return kUiOk;
    }
    // Without a caption the widget's own text is the label; a ring gives its current item's text.
    return detail::widget_get_text(*c->def, c->widget, value) == kUiOk ? kUiOk : kUiBadAttribute;
}

int SetActiveCtrl(int panel, int control) {
    int error = 0;
    ControlState* c = find_control(panel, control, &error);
    if (!c) {
        return error;
    }
    c->widget->setFocus();
    return kUiOk;
}

// Raises a commit as a user's click would, including queueing it for GetUserEvent. It is refused
// first when the widget is disabled, then when another panel's popup is on top.
int CommitCtrl(int panel, int control) {
    int error = 0;
    ControlState* c = find_control(panel, control, &error);
    if (!c) {
        return error;
    }
    if (!c->widget->isEnabled()) {
        return kUiDimmed;
    }
    if (detail::blocked_by_popup(panel)) {
        return kUiBlockedByPopup;
    }
    detail::dispatch_control(*detail::find_panel(panel), *c, EVENT_COMMIT);
    return kUiOk;
}

} // namespace ui
