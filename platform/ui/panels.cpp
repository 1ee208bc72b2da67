// Loading panels from the resource file and managing their windows.
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/graph_control.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/widgets.h"

namespace ui {

namespace {

// Set by SetCallbackTable; until then it is empty, and every named callback fails check_bindings.
CallbackTable callback_table{nullptr, 0};
// Panel handles start at 1 and are never reused; a parent of 0 means a top-level panel.
int next_handle = 1;

// Resource files are parsed once and shared by every panel loaded from them.
std::map<std::string, std::shared_ptr<const uir::File>>& file_cache() {
    static std::map<std::string, std::shared_ptr<const uir::File>> files;
    return files;
}

// A path beginning with '/' is used as given; any other, such as "main.uir", becomes
// project_directory() + "/main.uir", and that resolved string is also the cache key.
std::string resolve(const std::string& file) {
    if (!file.empty() && file[0] == '/') {
        return file;
    }
    return detail::project_directory() + "/" + file;
}

// Linear search by exact name through the table set by SetCallbackTable; returns null when there
// is no such entry.
const CallbackBinding* binding(const std::string& name) {
    for (std::size_t i = 0; i < callback_table.count; ++i) {
        if (name == callback_table.bindings[i].name) {
            return &callback_table.bindings[i];
        }
    }
    return nullptr;
}

// Every callback a panel (and its menu bar) names must be bound before the
// panel is shown: an unbound name is reported at load, never at a click.
int check_bindings(const uir::File& file, const uir::Panel& def) {
    // Prints the name when it is unbound and returns true in exactly that case, so each check
    // below reads as "stop on the first unbound name".
    auto unbound = [](const std::string& name, bool ok) {
        if (!ok) {
            std::fprintf(stderr, "ui: callback %s is not defined by the program\n", name.c_str());
        }
        return !ok;
    };
    if (!def.callback.empty()) {
        auto* b = binding(def.callback);
        // A binding counts only if it supplies the function for this role: a name bound only as a
        // control callback fails as a panel callback.
        if (unbound(def.callback, b && b->panel)) {
            return kUiUnboundCallback;
        }
    }
    for (const auto& c : def.controls) {
        if (!c.callback.empty()) {
            auto* b = binding(c.callback);
            if (unbound(c.callback, b && b->control)) {
                return kUiUnboundCallback;
            }
        }
    }
    // The menu bar the panel names is checked even for a child panel, which never attaches it.
    if (const auto* bar = file.menubar(def.menubar)) {
        for (const auto& menu : bar->menus) {
            for (const auto& item : menu.items) {
                if (!item.callback.empty()) {
                    auto* b = binding(item.callback);
                    if (unbound(item.callback, b && b->menu)) {
                        return kUiUnboundCallback;
                    }
                }
            }
        }
    }
    return kUiOk;
}

// Connects a control's widget to the callback dispatch. The lambdas capture handle and id, not
// pointers, and look the control up on every event; if the panel has been discarded or the widget
// destroyed, find_control fails and the event is dropped.
void connect_commit(detail::PanelState* panel, detail::ControlState* control) {
    const int handle = panel->handle;
    const int id = control->def->id;
    auto send = [handle, id](int event) {
        int error = 0;
        if (auto* c = detail::find_control(handle, id, &error)) {
            // find_panel cannot be null here, since find_control only succeeds when the panel
            // exists.
            detail::dispatch_control(*detail::find_panel(handle), *c, event);
        }
    };
    auto commit = [send] { send(EVENT_COMMIT); };
    // A value the user changes is announced before it is committed, as the
    // run-time does: callbacks that follow a control as it moves act on
    // value-changed, the rest on the commit.
    auto change_then_commit = [send] {
        send(EVENT_VAL_CHANGED);
        send(EVENT_COMMIT);
    };
    QWidget* w = control->widget;
    switch (control->def->kind) {
    case uir::ControlKind::Numeric: {
        auto* field = static_cast<detail::NumericField*>(w);
        field->on_value_changed = [send] { send(EVENT_VAL_CHANGED); };
        field->on_commit = commit;
        break;
    }
    case uir::ControlKind::String:
        // editingFinished fires on Enter and on losing focus even when nothing was typed; the
        // modified flag limits commits to real edits, and clearing it stops a later focus loss
        // from committing the same text a second time.
        QObject::connect(static_cast<QLineEdit*>(w), &QLineEdit::editingFinished, w, [w, commit] {
            if (static_cast<QLineEdit*>(w)->isModified()) {
                static_cast<QLineEdit*>(w)->setModified(false);
                commit();
            }
        });
        break;
    case uir::ControlKind::Toggle:
    case uir::ControlKind::Switch:
        QObject::connect(static_cast<QCheckBox*>(w), &QCheckBox::clicked, w, change_then_commit);
        break;
    case uir::ControlKind::Ring:
        // activated fires only for a choice the user makes, so setting the ring's value from code
        // raises no events.
        QObject::connect(static_cast<QComboBox*>(w), &QComboBox::activated, w, change_then_commit);
        break;
    case uir::ControlKind::List:
        // A list sends only a commit, with no value-changed before it.
        QObject::connect(static_cast<QListWidget*>(w), &QListWidget::itemClicked, w, commit);
        break;
    case uir::ControlKind::Button:
        QObject::connect(static_cast<QPushButton*>(w), &QPushButton::clicked, w, commit);
        break;
    case uir::ControlKind::Graph:
        // The graph raises its own value-changed and commit for cursor moves, so its event number
        // is passed through unchanged.
        static_cast<detail::GraphControl*>(w)->on_cursor = [handle, id](int event) {
            int error = 0;
            if (auto* c = detail::find_control(handle, id, &error)) {
                detail::dispatch_control(*detail::find_panel(handle), *c, event);
            }
        };
        break;
    // Other kinds of control raise no events.
    default:
        break;
    }
}

// Lays out the groups in their grid and the controls inside each group,
// `columns` pairs of (caption, widget) to a row.
void build_body(detail::PanelState& state, QVBoxLayout* outer) {
    const uir::Panel& def = *state.def;
    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    // Both vectors are indexed by a group's position in def.groups, which is what c.group refers
    // to; filled counts the slots used so far in each group.
    std::vector<QGridLayout*> group_layouts;
    std::vector<int> filled;
    for (const auto& group : def.groups) {
        auto* box = new QGroupBox(QString::fromStdString(group.title));
        // An untitled group is drawn flat.
        if (group.title.empty()) {
            box->setFlat(true);
        }
        auto* layout = new QGridLayout(box);
        layout->setHorizontalSpacing(8);
        layout->setVerticalSpacing(5);
        grid->addWidget(box, group.row, group.col, group.rowspan, group.colspan);
        // A stretching group takes the spare room of both its row and its column in the outer
        // grid.
        if (group.stretch) {
            grid->setRowStretch(group.row, 1);
            grid->setColumnStretch(group.col, 1);
        }
        group_layouts.push_back(layout);
        filled.push_back(0);
    }
    for (const auto& c : def.controls) {
        QLabel* caption = nullptr;
        QWidget* widget = detail::create_control_widget(c, &caption);
        const auto& group = def.groups[c.group];
        QGridLayout* layout = group_layouts[c.group];
        const int slot = filled[c.group];
        // Wide controls take a whole row of the group, across all of its grid columns.
        const bool wide = c.kind == uir::ControlKind::Graph ||
                          c.kind == uir::ControlKind::TextBox || c.flag("wide");
        // Each slot is a (caption, widget) pair of grid columns. With columns = 2, slot 3 gives
        // row 1 and col 2, so the caption goes to grid column 2 and the widget to column 3.
        int row = slot / group.columns;
        int col = (slot % group.columns) * 2;
        if (wide) {
            // A wide control never shares a row. With columns = 2 and slot 3 (row 1, col 2) it
            // moves to row 2; the caption takes row 2, the widget row 3, and filled becomes (3 +
            // 1) * 2 = 8, so the next control starts at row 4, column 0.
            if (col != 0) {
                ++row;
            }
            if (caption) {
                layout->addWidget(caption, row++, 0, 1, group.columns * 2);
            }
            layout->addWidget(widget, row, 0, 1, group.columns * 2);
            filled[c.group] = (row + 1) * group.columns;
            if (c.kind == uir::ControlKind::Graph) {
                // The graph's row takes the group's spare height.
                layout->setRowStretch(row, 1);
            }
        } else {
            if (caption) {
                layout->addWidget(caption, row, col);
                layout->addWidget(widget, row, col + 1);
            } else {
                // Without a caption the widget spans both columns of its pair.
                layout->addWidget(widget, row, col, 1, 2);
            }
            filled[c.group] = slot + 1;
        }
        // A control that comes and goes keeps its room, so that nothing
        // beside it moves under the user's pointer.
        if (c.flag("keep_place")) {
            // caption may be null; the cast only lets both pointers share one list.
            for (QWidget* part : {widget, static_cast<QWidget*>(caption)}) {
                if (part) {
                    QSizePolicy policy = part->sizePolicy();
                    policy.setRetainSizeWhenHidden(true);
                    part->setSizePolicy(policy);
                }
            }
        }
        if (c.flag("hidden")) {
            widget->setVisible(false);
            if (caption) {
                caption->setVisible(false);
            }
        }
        if (c.flag("dimmed")) {
            widget->setEnabled(false);
        }
        // std::map elements keep their address, so the pointer handed to connect_commit below
        // stays valid while further controls are added.
        auto& control = state.controls[c.id];
        // The control's own dimming is kept apart from the panel's so that apply_dimming can
        // combine the two.
        control.dimmed = c.flag("dimmed");
        control.def = &c;
        control.widget = widget;
        control.caption = caption;
        if (!c.callback.empty()) {
            // check_bindings has already passed for this panel, so binding() finds this name.
            control.callback = binding(c.callback)->control;
        }
        connect_commit(&state, &control);
    }
    outer->addLayout(grid);
    // Child panels loaded into this one stack below the groups.
    auto* children = new QVBoxLayout;
    outer->addLayout(children);
    state.child_area = children;
}

} // namespace

// Only the table descriptor is copied; every later lookup reads the bindings through it.
void SetCallbackTable(const CallbackTable& table) {
    callback_table = table;
}

namespace detail {

// Exposes the file-local lookup to the menu code.
const CallbackBinding* find_binding(const std::string& name) {
    return binding(name);
}

// Panels keyed by handle; since handles only grow, the map's order is load order.
std::map<int, std::unique_ptr<PanelState>>& panels() {
    static std::map<int, std::unique_ptr<PanelState>> all;
    return all;
}

PanelState* find_panel(int handle) {
    auto it = panels().find(handle);
    return it == panels().end() ? nullptr : it->second.get();
}

// The map is ordered by handle and handles grow with each load, so the last match is the most
// recently loaded panel with this resource number; returns null if there is none.
PanelState* latest_panel(int resource) {
    PanelState* latest = nullptr;
    for (auto& [handle, state] : panels()) {
        if (state->def->resource == resource) {
            latest = state.get();
        }
    }
    return latest;
}

// Sets kUiBadHandle for an unknown panel, and kUiNoSuchControl for an unknown id or for a widget
// already destroyed, which the QPointer shows as null.
ControlState* find_control(int panel, int control, int* error) {
    PanelState* state = find_panel(panel);
    if (state == nullptr) {
        *error = kUiBadHandle;
        return nullptr;
    }
    auto it = state->controls.find(control);
    if (it == state->controls.end() || it->second.widget.isNull()) {
        *error = kUiNoSuchControl;
        return nullptr;
    }
    return &it->second;
}

PanelWindow::PanelWindow(int handle, QWidget* parent) : QWidget(parent), handle_(handle) {}

void PanelWindow::closeEvent(QCloseEvent* event) {
    // The panel's callback decides what closing means (usually: hide).
    event->ignore();
    // If the panel has already been discarded, nothing is dispatched and the ignored close leaves
    // the window as it is.
    if (auto* state = find_panel(handle_)) {
        dispatch_panel(*state, EVENT_CLOSE);
    }
}

// Activation changes become focus events for the panel's callback; every event still goes on to
// QWidget, so normal handling is unchanged.
bool PanelWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
        if (auto* state = find_panel(handle_)) {
            dispatch_panel(*state, event->type() == QEvent::WindowActivate ? EVENT_GOT_FOCUS
                                                                           : EVENT_LOST_FOCUS);
        }
    }
    return QWidget::event(event);
}

} // namespace detail

// Returns the new panel's handle, or a kUi error code when the parent, file, panel or a callback
// binding is missing or bad.
int LoadPanel(int parent, const std::string& file, int resource) {
    if (!IsInitialised()) {
        return kUiNotInitialised;
    }
    detail::PanelState* parent_state = nullptr;
    // A nonzero parent must be a loaded panel; the new panel is then embedded in it.
    if (parent != 0) {
        parent_state = detail::find_panel(parent);
        if (parent_state == nullptr) {
            return kUiBadHandle;
        }
    }
    const std::string path = resolve(file);
    auto& cache = file_cache();
    auto cached = cache.find(path);
    // On first use of a path, existence is checked before parsing so a missing file gives
    // kUiFileNotFound rather than a parse error; once parsed, the file stays cached, so later
    // loads do not see edits made to it on disk.
    if (cached == cache.end()) {
        if (!QFile::exists(QString::fromStdString(path))) {
            std::fprintf(stderr, "ui: resource file %s not found\n", path.c_str());
            return kUiFileNotFound;
        }
        std::string error;
        auto parsed = uir::LoadFile(path, &error);
        if (!parsed) {
            std::fprintf(stderr, "ui: %s\n", error.c_str());
            return kUiBadFile;
        }
        cached = cache.emplace(path, std::make_shared<const uir::File>(std::move(*parsed))).first;
    }
    const auto& uir_file = cached->second;
    const uir::Panel* def = uir_file->panel(resource);
    if (def == nullptr) {
        return kUiNoSuchPanel;
    }
    // Bindings are checked before anything is built, so a failure leaves no window behind and uses
    // no handle.
    if (int status = check_bindings(*uir_file, *def); status != kUiOk) {
        return status;
    }

    auto state = std::make_unique<detail::PanelState>();
    state->handle = next_handle++;
    state->parent = parent;
    state->file = uir_file;
    state->def = def;
    if (!def->callback.empty()) {
        state->callback = binding(def->callback)->panel;
    }
    QWidget* parent_widget = parent_state ? parent_state->window.data() : nullptr;
    auto* window = new detail::PanelWindow(state->handle, parent_widget);
    state->window = window;
    window->setObjectName(QString::fromStdString(def->name));
    window->setWindowTitle(QString::fromStdString(def->title));
    auto* outer = new QVBoxLayout(window);
    // A child panel has no margins and sits in its parent's child area, below the parent's groups.
    if (parent_state) {
        outer->setContentsMargins(0, 0, 0, 0);
        parent_state->child_area->addWidget(window);
    }
    // Only top-level panels get a menu bar, even when a child's definition names one.
    if (!def->menubar.empty() && !parent_state) {
        auto* bar = new QMenuBar(window);
        outer->setMenuBar(bar);
        detail::attach_menubar(*state, def->menubar, bar);
    }
    build_body(*state, outer);
    if (def->width > 0 && def->height > 0) {
        window->resize(def->width, def->height);
    }
    // New panels start hidden; DisplayPanel shows them.
    window->setVisible(false);
    const int handle = state->handle;
    detail::panels().emplace(handle, std::move(state));
    return handle;
}

// Discards the panel and, through the recursion, all of its children and their children.
int DiscardPanel(int panel) {
    auto* state = detail::find_panel(panel);
    if (state == nullptr) {
        return kUiBadHandle;
    }
    // Children go with their parent.
    std::vector<int> children;
    // Child handles are collected first because each recursive call erases from the same map that
    // is being walked.
    for (auto& [handle, s] : detail::panels()) {
        if (s->parent == panel) {
            children.push_back(handle);
        }
    }
    for (int child : children) {
        DiscardPanel(child);
    }
    // The window pointer is copied out first because erasing the entry destroys the state that
    // holds it.
    QPointer<detail::PanelWindow> window = state->window;
    detail::forget_popup(panel);
    detail::panels().erase(panel);
    if (window) {
        window->hide();
        // Deleted once the callback that discards it has returned.
        window->deleteLater();
    }
    return kUiOk;
}

int DisplayPanel(int panel) {
    auto* state = detail::find_panel(panel);
    if (state == nullptr) {
        return kUiBadHandle;
    }
    state->window->show();
    // A child shows inside its parent's window, so only top-level windows are raised and given
    // focus.
    if (state->parent == 0) {
        state->window->raise();
        state->window->activateWindow();
    }
    return kUiOk;
}

int HidePanel(int panel) {
    auto* state = detail::find_panel(panel);
    if (state == nullptr) {
        return kUiBadHandle;
    }
    state->window->hide();
    return kUiOk;
}

namespace detail {

void apply_dimming(const PanelState& panel, ControlState& control) {
    // The widget may already have been destroyed, hence the check; the control is enabled only
    // when neither the panel nor the control itself is dimmed.
    if (control.widget) {
        control.widget->setEnabled(!panel.dimmed && !control.dimmed);
    }
}

} // namespace detail

int SetPanelAttribute(int panel, int attr, int value) {
    auto* state = detail::find_panel(panel);
    if (state == nullptr) {
        return kUiBadHandle;
    }
    switch (attr) {
    case ATTR_PANEL_DIMMED:
        // Each control keeps its own dimmed flag, so undimming the panel re-enables exactly the
        // controls that were not dimmed on their own.
        state->dimmed = value != 0;
        for (auto& [id, control] : state->controls) {
            detail::apply_dimming(*state, control);
        }
        return kUiOk;
    case ATTR_PANEL_VISIBLE:
        state->window->setVisible(value != 0);
        return kUiOk;
    case ATTR_PANEL_FIXED_IN_PARENT:
        // Child panels always sit in their parent's layout; nothing to move.
        return state->parent != 0 ? kUiOk : kUiBadAttribute;
    default:
        return kUiBadAttribute;
    }
}

int SetPanelAttribute(int panel, int attr, const std::string& value) {
    auto* state = detail::find_panel(panel);
    if (state == nullptr) {
        return kUiBadHandle;
    }
    if (attr != ATTR_PANEL_TITLE) {
        return kUiBadAttribute;
    }
    state->window->setWindowTitle(QString::fromStdString(value));
    return kUiOk;
}

int GetPanelAttribute(int panel, int attr, int* value) {
    auto* state = detail::find_panel(panel);
    if (state == nullptr) {
        return kUiBadHandle;
    }
    switch (attr) {
    case ATTR_PANEL_DIMMED:
        *value = state->dimmed ? 1 : 0;
        return kUiOk;
    case ATTR_PANEL_VISIBLE:
        *value = state->window->isVisibleTo(state->window->parentWidget()) ? 1 : 0;
        if (state->parent == 0) {
            *value = state->window->isVisible() ? 1 : 0;
        }
        return kUiOk;
    default:
        return kUiBadAttribute;
    }
}

int GetPanelAttribute(int panel, int attr, std::string* value) {
    auto* state = detail::find_panel(panel);
    if (state == nullptr) {
        return kUiBadHandle;
    }
    if (attr != ATTR_PANEL_TITLE) {
        return kUiBadAttribute;
    }
    *value = state->window->windowTitle().toStdString();
    return kUiOk;
}

// Both this and GetPanelMenuBar return kUiBadHandle in place of the value when the panel is
// unknown.
int PanelResource(int panel) {
    auto* state = detail::find_panel(panel);
    return state == nullptr ? kUiBadHandle : state->def->resource;
}

int GetPanelMenuBar(int panel) {
    auto* state = detail::find_panel(panel);
    return state == nullptr ? kUiBadHandle : state->menubar;
}

} // namespace ui
