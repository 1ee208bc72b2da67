#include "platform/ui/automation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include "platform/ui/popup_script.h"
#include "platform/ui/script_parser.h"
#include "platform/ui/ui_internal.h"

namespace ui::automation {

namespace {

struct Target {
    int panel = 0;
    const uir::Control* control = nullptr;
};

// PANEL_CONTROL of the most recently loaded panel of that name.
bool find_target(const std::string& name, Target* target) {
    for (auto it = detail::panels().rbegin(); it != detail::panels().rend(); ++it) {
        const auto& def = *it->second->def;
        if (name.rfind(def.name + "_", 0) == 0) {
            if (const auto* c = def.find(name.substr(def.name.size() + 1))) {
                target->panel = it->first;
                target->control = c;
                return true;
            }
        }
    }
    return false;
}

int find_panel(const std::string& name) {
    for (auto it = detail::panels().rbegin(); it != detail::panels().rend(); ++it) {
        if (it->second->def->name == name) {
            return it->first;
        }
    }
    return 0;
}

// BAR_MENU_ITEM: the menu bar handle (from a panel showing it) and item id.
bool find_menu_item(const std::string& name, int* bar, int* item, int* panel) {
    for (const auto& [handle, state] : detail::panels()) {
        const uir::MenuBar* def = state->file->menubar(state->def->menubar);
        if (def == nullptr || state->menubar == 0) {
            continue;
        }
        for (const auto& menu : def->menus) {
            for (const auto& entry : menu.items) {
                if (!entry.separator && def->name + "_" + menu.name + "_" + entry.name == name) {
                    *bar = state->menubar;
                    *item = entry.id;
                    *panel = handle;
                    return true;
                }
            }
        }
    }
    return false;
}

std::string value_text(int panel, const uir::Control& c) {
    std::string text;
    double number = 0;
    char buf[64];
    if (c.kind == uir::ControlKind::Numeric && GetCtrlVal(panel, c.id, &number) == kUiOk) {
        int hex = 0;
        GetCtrlAttribute(panel, c.id, ATTR_HEX_DISPLAY, &hex);
        if (hex) {
            // The field's bits, as it shows them; a negative value is in
            // range for a field without a minimum.
            std::snprintf(buf, sizeof buf, "0x%06X",
                          static_cast<unsigned>(static_cast<long long>(number)));
        } else {
            std::snprintf(buf, sizeof buf, "%.10g", number);
        }
        return buf;
    }
    if (c.kind == uir::ControlKind::Ring && GetCtrlVal(panel, c.id, &number) == kUiOk) {
        GetCtrlVal(panel, c.id, &text);
        std::snprintf(buf, sizeof buf, "%.10g", number);
        return std::string(buf) + " \"" + text + "\"";
    }
    if (GetCtrlVal(panel, c.id, &text) == kUiOk) {
        return "\"" + text + "\"";
    }
    if (GetCtrlVal(panel, c.id, &number) == kUiOk) {
        std::snprintf(buf, sizeof buf, "%.10g", number);
        return buf;
    }
    return "-";
}

void wait_for(double seconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000 && !QuitRequested()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
}

// Integers as a user types them: decimal (a leading zero is not octal),
// or hexadecimal with "0x". The whole text must be the number, and it must
// fit an int: a value that does not is refused, never cut short.
bool parse_int(const std::string& value, int* out) {
    const bool hex = value.rfind("0x", 0) == 0 || value.rfind("0X", 0) == 0;
    const char* first = value.data() + (hex ? 2 : 0);
    const char* last = value.data() + value.size();
    long long number = 0;
    const auto [end, error] = std::from_chars(first, last, number, hex ? 16 : 10);
    if (error != std::errc() || end != last || first == last ||
        number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
        return false;
    }
    *out = static_cast<int>(number);
    return true;
}

bool parse_double(const std::string& value, double* out) {
    const char* last = value.data() + value.size();
    const auto [end, error] = std::from_chars(value.data(), last, *out);
    return error == std::errc() && end == last && std::isfinite(*out);
}

int set_value(const Target& t, const std::string& value) {
    switch (t.control->kind) {
    case uir::ControlKind::String:
    case uir::ControlKind::TextBox:
    case uir::ControlKind::Label:
        return SetCtrlVal(t.panel, t.control->id, value);
    case uir::ControlKind::Numeric:
        if (t.control->option("type", "int") == "double") {
            double number = 0;
            return parse_double(value, &number) ? SetCtrlVal(t.panel, t.control->id, number)
                                                : kUiBadValue;
        }
        [[fallthrough]];
    default: {
        int number = 0;
        return parse_int(value, &number) ? SetCtrlVal(t.panel, t.control->id, number) : kUiBadValue;
    }
    }
}

bool takes_input(const Target& t) {
    int error = 0;
    const detail::ControlState* c = detail::find_control(t.panel, t.control->id, &error);
    return c != nullptr && c->widget->isEnabled();
}

bool need_target(const Command& command, Target* target, std::string* why) {
    if (!find_target(command.name, target)) {
        *why = "no control " + command.name;
        return false;
    }
    return true;
}

bool need_panel(const Command& command, int* panel, std::string* why) {
    *panel = find_panel(command.name);
    if (*panel == 0) {
        *why = "no panel " + command.name;
        return false;
    }
    return true;
}

} // namespace

bool RunCommand(const Command& command, std::string* why) {
    const std::string& name = command.name;
    Target target;
    int panel = 0;
    switch (command.verb) {
    case Verb::Menu: {
        int bar = 0, item = 0;
        if (!find_menu_item(name, &bar, &item, &panel)) {
            *why = "no menu item " + name;
            return false;
        }
        if (ChooseMenuItem(bar, item, panel) != kUiOk) {
            *why = "menu item " + name + " is dimmed";
            return false;
        }
        return true;
    }
    case Verb::Set:
        if (!need_target(command, &target, why)) {
            return false;
        }
        // Nobody can type into a dimmed field.
        if (!takes_input(target)) {
            *why = name + ": " + ErrorText(kUiDimmed);
            return false;
        }
        if (set_value(target, command.text) != kUiOk) {
            *why = "cannot set " + name + " to " + command.text;
            return false;
        }
        return true;
    case Verb::Commit: {
        if (!need_target(command, &target, why)) {
            return false;
        }
        const int status = CommitCtrl(target.panel, target.control->id);
        if (status != kUiOk) {
            *why = name + ": " + ErrorText(status);
        }
        return status == kUiOk;
    }
    case Verb::Focus:
    case Verb::Close:
        if (!need_panel(command, &panel, why)) {
            return false;
        }
        detail::dispatch_panel(*detail::find_panel(panel),
                               command.verb == Verb::Focus ? EVENT_GOT_FOCUS : EVENT_CLOSE);
        return true;
    case Verb::AnswerFile:
        script::QueueFileAnswer(VAL_EXISTING_FILE_SELECTED, command.text);
        return true;
    case Verb::AnswerNew:
        script::QueueFileAnswer(VAL_NEW_FILE_SELECTED, command.text);
        return true;
    case Verb::AnswerCancel:
        script::QueueFileAnswer(VAL_NO_FILE_SELECTED, "");
        return true;
    case Verb::AnswerPrint:
        script::QueuePrintAnswer(command.text);
        return true;
    case Verb::AnswerYes:
    case Verb::AnswerNo:
        script::QueueConfirmAnswer(command.verb == Verb::AnswerYes);
        return true;
    case Verb::Wait:
        wait_for(command.seconds);
        return true;
    case Verb::Print:
        if (!need_target(command, &target, why)) {
            return false;
        }
        std::printf("%s = %s\n", name.c_str(), value_text(target.panel, *target.control).c_str());
        return true;
    case Verb::PrintPanel:
        if (!need_panel(command, &panel, why)) {
            return false;
        }
        for (const auto& c : detail::find_panel(panel)->def->controls) {
            if (c.kind != uir::ControlKind::Graph && c.kind != uir::ControlKind::Button) {
                std::printf("%s_%s = %s\n", name.c_str(), c.name.c_str(),
                            value_text(panel, c).c_str());
            }
        }
        return true;
    case Verb::Screenshot:
        panel = find_panel(name);
        if (panel == 0 || SavePanelImage(panel, command.text) != kUiOk) {
            *why = "cannot save a picture of " + name + " to " + command.text;
            return false;
        }
        return true;
    case Verb::ExportGraph:
        if (!need_target(command, &target, why)) {
            return false;
        }
        if (SaveGraphImage(target.panel, target.control->id, command.text) != kUiOk) {
            *why = "cannot export " + name + " to " + command.text;
            return false;
        }
        return true;
    case Verb::Quit:
        QuitUserInterface(command.status);
        return true;
    }
    *why = "unknown command";
    return false;
}

namespace {

// The script being run. Its commands are taken one at a time, by RunScript
// or, wherever the program takes the user's clicks while an operation runs
// (a dialog's loop, a continuous run between blocks, a measurement between
// passes), by that point: the user acts when the program lets the user act.
struct ScriptRun {
    std::vector<Command> commands;
    std::size_t next = 0;
    int failed = 0;
    // A wait does not hold up the program: an operation that takes the
    // script's next line goes on running until the wait is over.
    QElapsedTimer clock;
    qint64 resume_ms = 0;
    // The program ends with the script (evalgui --script).
    bool quit_when_done = false;
};
ScriptRun* active = nullptr;

bool script_goes_on(const ScriptRun& run) {
    return run.failed == 0 && run.next < run.commands.size() && !QuitRequested();
}

// A wait on the last line still lets the program run that long.
bool script_waits(const ScriptRun& run) {
    return run.failed == 0 && !QuitRequested() && run.clock.elapsed() < run.resume_ms;
}

// The script has run out of lines inside an operation that only a click
// would end: the program ends as it would have after the script.
void end_with_the_script(const ScriptRun& run) {
    if (run.quit_when_done && run.failed == 0 && run.next == run.commands.size() &&
        !script_waits(run) && !QuitRequested() && detail::running_until_stopped()) {
        QuitUserInterface(0);
    }
}

// Runs the next command; false when none ran: there is none, the script
// failed, or it waits.
bool run_next_command() {
    if (active == nullptr) {
        return false;
    }
    if (!script_goes_on(*active) || active->clock.elapsed() < active->resume_ms) {
        end_with_the_script(*active);
        return false;
    }
    ScriptRun& run = *active;
    const Command& command = run.commands[run.next++];
    if (command.verb == Verb::Wait) {
        run.resume_ms = run.clock.elapsed() + static_cast<qint64>(command.seconds * 1000);
        return true;
    }
    std::string why;
    if (!RunCommand(command, &why)) {
        std::fprintf(stderr, "script: line %d: %s\n", command.line, why.c_str());
        run.failed = command.line;
        // The line may have run inside an operation that runs until someone
        // stops it (a continuous run): the script has stopped and nobody is
        // left to stop the operation, so the program ends now with status 1,
        // as it would after the script.
        if (run.quit_when_done && !QuitRequested()) {
            QuitUserInterface(1);
        }
    }
    std::fflush(stdout);
    QCoreApplication::processEvents();
    return true;
}

// Inside an operation that runs until stopped, runs the next command if it
// is a quit that is due now, or a wait that may come before one (a wait
// does nothing the operation could mind). Elsewhere a quit waits for the
// operation to end, as a person's would: cut short, a save would be lost.
void run_next_quit() {
    if (!detail::running_until_stopped()) {
        return;
    }
    while (active != nullptr && script_goes_on(*active) &&
           active->clock.elapsed() >= active->resume_ms) {
        const Verb verb = active->commands[active->next].verb;
        if (verb != Verb::Quit && verb != Verb::Wait) {
            return;
        }
        run_next_command();
    }
}

} // namespace

int RunScript(const std::string& text, bool quit_when_done) {
    Script script = ParseScript(text);
    if (script.error_line != 0) {
        std::fprintf(stderr, "script: line %d: %s\n", script.error_line, script.error.c_str());
        return script.error_line;
    }
    script::EnablePopupScript(true);
    script::EchoPopups(true);
    ScriptRun run;
    run.commands = std::move(script.commands);
    run.quit_when_done = quit_when_done;
    run.clock.start();
    ScriptRun* outer = active;
    active = &run;
    while (script_goes_on(run) || script_waits(run)) {
        if (!run_next_command()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            20);
        }
    }
    active = outer;
    return run.failed;
}

} // namespace ui::automation

namespace ui::detail {

bool script_step() {
    return automation::run_next_command();
}

void script_quit_step() {
    automation::run_next_quit();
}

} // namespace ui::detail

namespace ui::automation {

int ScheduleScriptFile(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "script: %s cannot be read\n", path.c_str());
        return -1;
    }
    std::stringstream text;
    text << file.rdbuf();
    const std::string script = text.str();
    QTimer::singleShot(0, [script] {
        const int failed = RunScript(script, true);
        if (!QuitRequested()) {
            QuitUserInterface(failed == 0 ? 0 : 1);
        }
    });
    return 0;
}

} // namespace ui::automation
