// The menu bar: one set of actions per menu bar of the resource file,
// shown in the window of every panel that names it, so that ticks and
// dimming are the same wherever the user looks.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "platform/ui/ui_internal.h"

namespace ui {

namespace {

// Holds one set of Qt actions per menu bar definition, shared by every panel window that shows
// that bar; handle is the number the program passes to the menu functions.
struct MenuBarState {
    int handle = 0;
    std::shared_ptr<const uir::File> file;
    const uir::MenuBar* def = nullptr;
    // Menus (through their menuAction) and items share one id space here, so a single lookup
    // serves both the attribute calls and ChooseMenuItem.
    std::map<int, QAction*> actions; // items and menus by id
    std::map<int, MenuCallback> callbacks;
    std::vector<QMenu*> menus;
};

// Bars are only appended, so each bar's handle equals its position in this list plus one.
std::vector<std::unique_ptr<MenuBarState>>& bars() {
    static std::vector<std::unique_ptr<MenuBarState>> all;
    return all;
}

// Linear search by handle; returns null for an unknown handle, which find_action turns into
// kUiBadHandle.
MenuBarState* find_bar(int handle) {
    for (auto& bar : bars()) {
        if (bar->handle == handle) {
            return bar.get();
        }
    }
    return nullptr;
}

} // namespace

namespace detail {
const CallbackBinding* find_binding(const std::string& name);
}

namespace {

// Returns the bar already built for this definition if there is one, so a second panel naming the
// same bar gets the very same QMenu objects and sees the same ticks and dimming; only the first
// call builds menus, actions and click handlers.
MenuBarState* bar_for(const std::shared_ptr<const uir::File>& file, const uir::MenuBar* def) {
    for (auto& bar : bars()) {
        if (bar->def == def) {
            return bar.get();
        }
    }
    auto state = std::make_unique<MenuBarState>();
    // With bars appended in order, the first bar built gets handle 1 and the second gets 2.
    state->handle = static_cast<int>(bars().size()) + 1;
    state->file = file;
    state->def = def;
    for (const auto& menu_def : def->menus) {
        auto* menu = new QMenu(QString::fromStdString(menu_def.label));
        menu->menuAction()->setEnabled(!menu_def.dimmed);
        state->actions[menu_def.id] = menu->menuAction();
        state->menus.push_back(menu);
        for (const auto& item : menu_def.items) {
            if (item.separator) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(QString::fromStdString(item.label));
            // Plain commands show no check box; an item is checkable only
            // while it carries a tick.
            action->setCheckable(item.checked);
            action->setChecked(item.checked);
            action->setEnabled(!item.dimmed);
            state->actions[item.id] = action;
            // An item whose callback name is not in the table gets no entry in callbacks, and
            // ChooseMenuItem then dispatches it with a null callback.
            if (!item.callback.empty()) {
                if (const auto* b = detail::find_binding(item.callback)) {
                    state->callbacks[item.id] = b->menu;
                }
            }
            // The handler captures the bar handle and item id, not state pointers, and goes
            // through ChooseMenuItem, so a click passes the same dimming and popup checks as a
            // call from the program.
            const int handle = state->handle;
            const int id = item.id;
            QObject::connect(action, &QAction::triggered, action, [handle, id, action](bool) {
                // Qt flips the tick on a click; the program owns the ticks.
                action->setChecked(!action->isChecked());
                // The panel reported is the active window's handle when that window is a panel
                // window, otherwise 0.
                int panel = 0;
                if (auto* window =
                        dynamic_cast<detail::PanelWindow*>(QApplication::activeWindow())) {
                    panel = window->handle();
                }
                ChooseMenuItem(handle, id, panel);
            });
        }
    }
    bars().push_back(std::move(state));
    return bars().back().get();
}

} // namespace

namespace detail {

// The name is looked up in the panel's own resource file; an unknown name is reported and the
// panel simply gets no menus. On success the panel records the shared bar's handle.
void attach_menubar(PanelState& panel, const std::string& name, QMenuBar* view) {
    const uir::MenuBar* def = panel.file->menubar(name);
    if (def == nullptr) {
        std::fprintf(stderr, "ui: panel %s names an unknown menu bar %s\n", panel.def->name.c_str(),
                     name.c_str());
        return;
    }
    MenuBarState* bar = bar_for(panel.file, def);
    for (auto* menu : bar->menus) {
        view->addMenu(menu);
    }
    panel.menubar = bar->handle;
}

} // namespace detail

namespace {

// The action of a menu or item; *error says why there is none.
QAction* find_action(int menuBar, int item, int* error) {
    MenuBarState* bar = find_bar(menuBar);
    if (bar == nullptr) {
        *error = kUiBadHandle;
        return nullptr;
    }
    auto it = bar->actions.find(item);
    if (it == bar->actions.end()) {
        *error = kUiNoSuchMenuItem;
        return nullptr;
    }
    return it->second;
}

} // namespace

// ATTR_MENU_CHECKED also sets checkability, so unticking an item turns it back into a plain
// command with no check box; ATTR_MENU_DIMMED and ATTR_MENU_INPUT_MODE both drive the enabled
// state, in opposite senses.
int SetMenuBarAttribute(int menuBar, int item, int attr, int value) {
    int error = 0;
    QAction* action = find_action(menuBar, item, &error);
    if (action == nullptr) {
        return error;
    }
    switch (attr) {
    case ATTR_MENU_CHECKED:
        action->setCheckable(value != 0);
        action->setChecked(value != 0);
        return kUiOk;
    case ATTR_MENU_DIMMED:
        action->setEnabled(value == 0);
        return kUiOk;
    case ATTR_MENU_INPUT_MODE:
        action->setEnabled(value != 0);
        return kUiOk;
    default:
        return kUiBadAttribute;
    }
}

// Reads back what SetMenuBarAttribute stores: dimmed is 1 while the action is disabled, input mode
// is 1 while it is enabled.
int GetMenuBarAttribute(int menuBar, int item, int attr, int* value) {
    int error = 0;
    QAction* action = find_action(menuBar, item, &error);
    if (action == nullptr) {
        return error;
    }
    switch (attr) {
    case ATTR_MENU_CHECKED:
        *value = action->isChecked() ? 1 : 0;
        return kUiOk;
    case ATTR_MENU_DIMMED:
        *value = action->isEnabled() ? 0 : 1;
        return kUiOk;
    case ATTR_MENU_INPUT_MODE:
        *value = action->isEnabled() ? 1 : 0;
        return kUiOk;
    default:
        return kUiBadAttribute;
    }
}

int ChooseMenuItem(int menuBar, int item, int panel) {
    int error = 0;
    QAction* action = find_action(menuBar, item, &error);
    if (action == nullptr) {
        return error;
    }
    // A dimmed item, or an item of a dimmed menu, cannot be chosen.
    if (!action->isEnabled()) {
        return kUiBadValue;
    }
    // The item's own action carries only its own dimming, so the enclosing menu's action is found
    // through the definition and checked as well; bar cannot be null here because find_action has
    // already found it.
    MenuBarState* bar = find_bar(menuBar);
    for (const auto& menu : bar->def->menus) {
        for (const auto& entry : menu.items) {
            if (entry.id == item && !bar->actions[menu.id]->isEnabled()) {
                return kUiBadValue;
            }
        }
    }
    // This comes after the dimming checks, so a dimmed item reports kUiBadValue even while a popup
    // is up.
    if (ActivePopup() != 0) {
        return kUiBlockedByPopup;
    }
    auto cb = bar->callbacks.find(item);
    // The panel passed on is the one the click came from, or whatever the program's caller
    // supplied.
    detail::dispatch_menu(menuBar, item, cb == bar->callbacks.end() ? nullptr : cb->second, panel);
    return kUiOk;
}

} // namespace ui
