// Start-up, the event loop, callback dispatch and user events.
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QThread>
#include <algorithm>
#include <clocale>
#include <deque>
#include <unistd.h>
#include <vector>

#include "platform/ui/style.h"
#include "platform/ui/ui_internal.h"
#include "platform/util/utility.h"

namespace ui {

namespace {

// app stays null until InitUserInterface, and every check for initialisation tests it.
QApplication* app = nullptr;
bool quit_requested = false;
int quit_status = 0;
QEventLoop* main_loop = nullptr;

// callback_depth counts callbacks in progress, nested ones included, and user_event_waiters counts
// GetUserEvent calls in progress; commits are queued only while either is above zero.
int callback_depth = 0;
int user_event_waiters = 0;
struct UserEvent {
    int panel;
    int control;
};
std::deque<UserEvent> user_events;
// Only the last popup receives the user's events.
std::vector<int> popups; // modal popups, innermost last

void pump_events() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Commits wait in the queue only while a callback or GetUserEvent may
// still ask for them.
void leave_callback() {
    // A commit queued inside a callback with no GetUserEvent waiting is dropped when the outermost
    // callback returns.
    if (--callback_depth == 0 && user_event_waiters == 0) {
        user_events.clear();
    }
}

} // namespace

// Maps each error code to fixed text; any other code gives "unknown error".
const char* ErrorText(int error) {
    switch (error) {
    case kUiOk:
        return "no error";
    case kUiNotInitialised:
        return "the user interface is not initialised";
    case kUiFileNotFound:
        return "resource file not found";
    case kUiBadFile:
        return "resource file is not valid";
    case kUiNoSuchPanel:
        return "no panel with that resource number";
    case kUiBadHandle:
        return "invalid panel handle";
    case kUiNoSuchControl:
        return "no control with that id";
    case kUiUnboundCallback:
        return "a callback named in the resource file is not defined by the program";
    case kUiWrongType:
        return "the control does not hold that type of value";
    case kUiBadAttribute:
        return "the attribute does not apply";
    case kUiBadValue:
        return "value out of range";
    case kUiNoSuchMenuItem:
        return "no menu item with that id";
    case kUiNotAGraph:
        return "the control is not a graph";
    case kUiIoError:
        return "file could not be written";
    case kUiDimmed:
        return "the control is dimmed";
    case kUiBlockedByPopup:
        return "a popup panel is open";
    default:
        return "unknown error";
    }
}

// A second call does nothing. argc and argv are copied into statics, with a closing null, because
// QApplication requires them to stay valid for its whole lifetime.
int InitUserInterface(int argc, char** argv) {
    if (app != nullptr) {
        return kUiOk;
    }
    static int saved_argc;
    static std::vector<char*> saved_argv;
    saved_argc = argc;
    saved_argv.assign(argv, argv + argc);
    saved_argv.push_back(nullptr);
    // With no platform chosen and no display, Qt runs offscreen, so the program can run without a
    // screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    app = new QApplication(saved_argc, saved_argv.data());
    // The application object takes the user's locale for the C library;
    // the program's files and fields are written and read with a decimal
    // point whatever the user's language ("3495.649", never "3495,649").
    std::setlocale(LC_NUMERIC, "C");
    app->setApplicationName("evalgui");
    app->setStyle("Fusion");
    app->setStyleSheet(QString::fromUtf8(detail::kBenchStyleSheet));
    // pump_events processes every kind of event, user input included.
    util::SetEventPump(pump_events);
    return kUiOk;
}

bool IsInitialised() {
    return app != nullptr;
}

int RunUserInterface() {
    if (app == nullptr) {
        return kUiNotInitialised;
    }
    // A quit asked for before the loop starts returns its status at once. The flag is cleared on
    // both paths, so a later call runs a loop again.
    if (quit_requested) {
        quit_requested = false;
        return quit_status;
    }
    QEventLoop loop;
    main_loop = &loop;
    loop.exec();
    main_loop = nullptr;
    quit_requested = false;
    return quit_status;
}

void QuitUserInterface(int status) {
    quit_status = status;
    // quit_requested also ends the waiting loop in GetUserEvent.
    quit_requested = true;
    // A wait for Enter in the standard-output window runs its own loop;
    // the program would stay up behind a closed link until Enter.
    detail::end_enter_wait();
    if (main_loop != nullptr) {
        main_loop->exit(status);
    }
}

bool QuitRequested() {
    return quit_requested;
}

// User input is left queued, so clicks made while the program is busy wait for DiscardQueuedInput
// or a later full pass.
void ProcessDrawEvents() {
    detail::script_quit_step();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

namespace {
int until_stopped_operations = 0;
} // namespace

// Instances may nest; running_until_stopped stays true while any instance is alive.
RunsUntilStopped::RunsUntilStopped() {
    ++until_stopped_operations;
}

RunsUntilStopped::~RunsUntilStopped() {
    --until_stopped_operations;
}

namespace detail {
bool running_until_stopped() {
    return until_stopped_operations > 0;
}
} // namespace detail

// User input is processed here as well, so callbacks can run inside this call.
void ProcessSystemEvents() {
    // A person could click here: so can a running script.
    detail::script_step();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

namespace {

bool dropping_input = false;

// Eats the clicks and keys that reach the widgets while queued input is
// being dropped.
struct InputDropper : QObject {
    // Installed on the application, so it sees events for every object. Only input is swallowed;
    // painting and other events pass.
    bool eventFilter(QObject*, QEvent* e) override {
        if (!dropping_input) {
            return false;
        }
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
            return true;
        default:
            return false;
        }
    }
};

} // namespace

// Does nothing before InitUserInterface. The filter is installed once, on the first call, and
// stays installed; it eats input only while dropping_input is set.
void DiscardQueuedInput() {
    if (app == nullptr) {
        return;
    }
    static InputDropper* dropper = [] {
        auto* d = new InputDropper;
        app->installEventFilter(d);
        return d;
    }();
    (void)dropper;
    dropping_input = true;
    // The input the window system held back while the program was busy is
    // delivered now, to nothing.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    dropping_input = false;
}

// Returns EVENT_COMMIT with the oldest queued commit, or EVENT_NONE and leaves *panel and *control
// untouched. While waiting, a pending script step runs before any wait, and each wait lasts at
// most 50 ms so a quit request is noticed. The waiter count is raised first, so commits made
// during processing are queued.
int GetUserEvent(bool wait, int* panel, int* control) {
    ++user_event_waiters;
    if (!wait) {
        detail::script_step(); // a person could click here: so can a script
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    while (wait && user_events.empty() && !quit_requested) {
        if (detail::script_step()) {
            continue;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    --user_event_waiters;
    if (user_events.empty()) {
        return EVENT_NONE;
    }
    *panel = user_events.front().panel;
    *control = user_events.front().control;
    user_events.pop_front();
    return EVENT_COMMIT;
}

int InstallPopup(int panel) {
    auto* state = detail::find_panel(panel);
    if (state == nullptr) {
        return kUiBadHandle;
    }
    // Removing an earlier entry moves a reinstalled popup to the top without a duplicate.
    detail::forget_popup(panel);
    popups.push_back(panel);
    if (state->window) {
        state->window->setWindowModality(Qt::ApplicationModal);
    }
    return DisplayPanel(panel);
}

int RemovePopup(int panel) {
    if (std::find(popups.begin(), popups.end(), panel) == popups.end()) {
        return kUiBadHandle;
    }
    detail::forget_popup(panel);
    return HidePanel(panel);
}

int ActivePopup() {
    return popups.empty() ? 0 : popups.back();
}

void SetMouseCursor(int cursor) {
    if (app == nullptr) {
        return;
    }
    // Qt stacks override cursors, so all of them are popped and one call sets the cursor outright;
    // any cursor other than the hourglass leaves the default.
    while (QGuiApplication::overrideCursor() != nullptr) {
        QGuiApplication::restoreOverrideCursor();
    }
    if (cursor == VAL_HOUR_GLASS_CURSOR) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
}

namespace detail {

bool blocked_by_popup(int panel) {
    // The popup on top is itself not blocked.
    return !popups.empty() && popups.back() != panel;
}

void forget_popup(int panel) {
    popups.erase(std::remove(popups.begin(), popups.end(), panel), popups.end());
}

void dispatch_control(PanelState& panel, ControlState& control, int event, int data1, int data2) {
    // Value-changed events still reach the callback of a blocked panel; all other events are
    // dropped there, before they are queued.
    if (blocked_by_popup(panel.handle) && event != EVENT_VAL_CHANGED) {
        return; // the user's events go to the popup alone
    }
    if (event == EVENT_COMMIT && (callback_depth > 0 || user_event_waiters > 0)) {
        // The commit is queued before the callback runs, and even when the control has no
        // callback.
        user_events.push_back({panel.handle, control.def->id});
    }
    if (control.callback == nullptr) {
        return;
    }
    ++callback_depth;
    control.callback(panel.handle, control.def->id, event, nullptr, data1, data2);
    leave_callback();
}

void dispatch_panel(PanelState& panel, int event) {
    if (panel.callback == nullptr) {
        // Without a callback, only a close event does anything: it hides the panel and takes it
        // out of the popups.
        if (event == EVENT_CLOSE) {
            // A popup closed by its close box lets the other panels go.
            forget_popup(panel.handle);
            HidePanel(panel.handle);
        }
        return;
    }
    ++callback_depth;
    panel.callback(panel.handle, event, nullptr, 0, 0);
    leave_callback();
}

void dispatch_menu(int menubar, int item, MenuCallback callback, int panel) {
    // Menus do nothing while any popup is open.
    if (callback == nullptr || !popups.empty()) {
        return;
    }
    ++callback_depth;
    callback(menubar, item, nullptr, panel);
    leave_callback();
}

std::string project_directory() {
    char dir[4096];
    // Falls back to "." when GetProjectDir returns nonzero.
    return util::GetProjectDir(dir, sizeof dir) == 0 ? std::string(dir) : std::string(".");
}

} // namespace detail

} // namespace ui
