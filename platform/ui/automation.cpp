#include "platform/ui/automation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/ui/popup_script.h"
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
            std::snprintf(buf, sizeof buf, "0x%06X", static_cast<unsigned>(number));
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
// or hexadecimal with "0x".
int parse_int(const std::string& value) {
    const bool hex = value.rfind("0x", 0) == 0 || value.rfind("0X", 0) == 0;
    return static_cast<int>(std::stol(value, nullptr, hex ? 16 : 10));
}

int set_value(const Target& t, const std::string& value) {
    switch (t.control->kind) {
    case uir::ControlKind::String:
    case uir::ControlKind::TextBox:
    case uir::ControlKind::Label:
        return SetCtrlVal(t.panel, t.control->id, value);
    case uir::ControlKind::Numeric:
        if (t.control->option("type", "int") == "double") {
            return SetCtrlVal(t.panel, t.control->id, std::stod(value));
        }
        return SetCtrlVal(t.panel, t.control->id, parse_int(value));
    default:
        return SetCtrlVal(t.panel, t.control->id, parse_int(value));
    }
}

// Runs one command; returns false (with *why) when it cannot be done.
bool run_command(std::istringstream& in, const std::string& command, std::string* why) {
    std::string name;
    Target target;
    auto need_target = [&] {
        in >> name;
        if (!find_target(name, &target)) {
            *why = "no control " + name;
            return false;
        }
        return true;
    };
    if (command == "menu") {
        in >> name;
        int bar = 0, item = 0, panel = 0;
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
    if (command == "set") {
        if (!need_target()) {
            return false;
        }
        std::string value;
        std::getline(in >> std::ws, value);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        try {
            if (set_value(target, value) == kUiOk) {
                return true;
            }
        } catch (...) {
        }
        *why = "cannot set " + name + " to " + value;
        return false;
    }
    if (command == "commit") {
        if (!need_target()) {
            return false;
        }
        const int status = CommitCtrl(target.panel, target.control->id);
        if (status != kUiOk) {
            *why = name + ": " + ErrorText(status);
        }
        return status == kUiOk;
    }
    if (command == "focus" || command == "close") {
        in >> name;
        const int panel = find_panel(name);
        if (panel == 0) {
            *why = "no panel " + name;
            return false;
        }
        detail::dispatch_panel(*detail::find_panel(panel),
                               command == "focus" ? EVENT_GOT_FOCUS : EVENT_CLOSE);
        return true;
    }
    if (command == "answer") {
        std::string kind, path;
        in >> kind;
        std::getline(in >> std::ws, path);
        if (kind == "file" || kind == "new") {
            script::QueueFileAnswer(
                kind == "file" ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED, path);
        } else if (kind == "cancel") {
            script::QueueFileAnswer(VAL_NO_FILE_SELECTED, "");
        } else if (kind == "print") {
            script::QueuePrintAnswer(path);
        } else {
            *why = "answer what? (file, new, cancel, print)";
            return false;
        }
        return true;
    }
    if (command == "wait") {
        double seconds = 0;
        in >> seconds;
        wait_for(seconds);
        return true;
    }
    if (command == "print") {
        if (!need_target()) {
            return false;
        }
        std::printf("%s = %s\n", name.c_str(), value_text(target.panel, *target.control).c_str());
        return true;
    }
    if (command == "print-panel") {
        in >> name;
        const int panel = find_panel(name);
        if (panel == 0) {
            *why = "no panel " + name;
            return false;
        }
        for (const auto& c : detail::find_panel(panel)->def->controls) {
            if (c.kind != uir::ControlKind::Graph && c.kind != uir::ControlKind::Button) {
                std::printf("%s_%s = %s\n", name.c_str(), c.name.c_str(),
                            value_text(panel, c).c_str());
            }
        }
        return true;
    }
    if (command == "screenshot") {
        std::string path;
        in >> name >> path;
        const int panel = find_panel(name);
        if (panel == 0 || SavePanelImage(panel, path) != kUiOk) {
            *why = "cannot save a picture of " + name + " to " + path;
            return false;
        }
        return true;
    }
    if (command == "export-graph") {
        std::string path;
        if (!need_target()) {
            return false;
        }
        in >> path;
        if (SaveGraphImage(target.panel, target.control->id, path) != kUiOk) {
            *why = "cannot export " + name + " to " + path;
            return false;
        }
        return true;
    }
    if (command == "quit") {
        int status = 0;
        in >> status;
        QuitUserInterface(status);
        return true;
    }
    *why = "unknown command '" + command + "'";
    return false;
}

} // namespace

namespace {

// The script being run. Its lines are taken one at a time, by RunScript or,
// while the program waits for the user's next event (a dialog's loop), by
// that wait: the user acts when the program waits for the user.
struct ScriptRun {
    std::vector<std::string> lines;
    std::size_t next = 0;
    int failed = 0;
};
ScriptRun* active = nullptr;

// Runs the next line; false when there is none or the script failed.
bool run_next_line() {
    if (active == nullptr || active->failed != 0 || active->next >= active->lines.size() ||
        QuitRequested()) {
        return false;
    }
    ScriptRun& run = *active;
    const int number = static_cast<int>(++run.next);
    std::string line = run.lines[run.next - 1];
    const auto hash = line.find('#');
    if (hash != std::string::npos && line.find('"') == std::string::npos) {
        line.erase(hash);
    }
    std::istringstream in(line);
    std::string command;
    if (!(in >> command)) {
        return true;
    }
    std::string why;
    if (!run_command(in, command, &why)) {
        std::fprintf(stderr, "script: line %d: %s\n", number, why.c_str());
        run.failed = number;
    }
    std::fflush(stdout);
    QCoreApplication::processEvents();
    return run.failed == 0;
}

} // namespace

int RunScript(const std::string& text) {
    script::EnablePopupScript(true);
    script::EchoPopups(true);
    ScriptRun run;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        run.lines.push_back(line);
    }
    ScriptRun* outer = active;
    active = &run;
    while (run_next_line()) {
    }
    active = outer;
    return run.failed;
}

} // namespace ui::automation

namespace ui::detail {

bool script_step() {
    return automation::run_next_line();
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
        const int failed = RunScript(script);
        if (!QuitRequested()) {
            QuitUserInterface(failed == 0 ? 0 : 1);
        }
    });
    return 0;
}

} // namespace ui::automation
