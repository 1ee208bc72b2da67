// Automation scripts: evalgui --script reads a file someone wrote by hand.
// Any text must give a "line N" refusal or a script, never a crash; and
// the commands that act on panels are run headless on a small panel file
// with every kind of control, through the same entry the program's script
// run uses. Waits, pictures, popup answers and quitting are not run: they
// take real time, write files or leave state for the next input.
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/ui/automation.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/userint.h"

namespace {

int on_control(int, int, int, void*, int, int) {
    return 0;
}
int on_panel(int, int, void*, int, int) {
    return 0;
}
void on_menu(int, int, void*, int) {}

const ui::CallbackBinding kBindings[] = {
    {"on_control", on_control, nullptr, nullptr},
    {"on_panel", nullptr, on_panel, nullptr},
    {"on_menu", nullptr, nullptr, on_menu},
};

bool runs_headless(ui::automation::Verb verb) {
    using ui::automation::Verb;
    switch (verb) {
    case Verb::Menu:
    case Verb::Set:
    case Verb::Commit:
    case Verb::Focus:
    case Verb::Close:
    case Verb::Print:
    case Verb::PrintPanel:
        return true;
    default:
        return false;
    }
}

} // namespace

// The panels, loaded once (loading takes far longer than a script), and
// each control's value as loaded, put back after every input so that no
// value set by one input is seen by the next.
struct Saved {
    int panel, control;
    bool text;
    std::string string_value;
    double number = 0;
};
std::vector<Saved> saved;
// Panels and whether they were visible: a close box hides a panel that has
// no callback.
std::vector<std::pair<int, int>> shown;

void save_values(int panel, const uir::Panel& def) {
    int visible = 0;
    ui::GetPanelAttribute(panel, ui::ATTR_PANEL_VISIBLE, &visible);
    shown.emplace_back(panel, visible);
    for (const auto& c : def.controls) {
        Saved s{panel, c.id, false, {}, 0};
        if (ui::GetCtrlVal(panel, c.id, &s.number) != ui::kUiOk) {
            s.text = ui::GetCtrlVal(panel, c.id, &s.string_value) == ui::kUiOk;
            if (!s.text) {
                continue; // a graph: no value
            }
        }
        saved.push_back(std::move(s));
    }
}

void restore_values() {
    for (const auto& [panel, visible] : shown) {
        ui::SetPanelAttribute(panel, ui::ATTR_PANEL_VISIBLE, visible);
    }
    for (const auto& s : saved) {
        if (s.text) {
            ui::SetCtrlVal(s.panel, s.control, s.string_value);
        } else {
            ui::SetCtrlVal(s.panel, s.control, s.number);
        }
    }
}

// A text in a script may hold any character; the font library looks for a
// font that draws it and keeps what it allocates then, for good. That is
// the library's, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (ui::InitUserInterface(*argc, *argv) != ui::kUiOk) {
        std::abort();
    }
    ui::SetCallbackTable({kBindings, std::size(kBindings)});
    const int panel = ui::LoadPanel(0, AUTOMATION_PANELS_UIR, 1);
    const int child = ui::LoadPanel(panel, AUTOMATION_PANELS_UIR, 2);
    if (panel <= 0 || child <= 0) {
        std::abort();
    }
    ui::DisplayPanel(panel);
    ui::ProcessSystemEvents();
    save_values(panel, *ui::detail::find_panel(panel)->def);
    save_values(child, *ui::detail::find_panel(child)->def);
    // print writes to stdout; libFuzzer reports on stderr.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const auto script =
        ui::automation::ParseScript(std::string_view(reinterpret_cast<const char*>(data), size));
    if (script.error_line != 0 && script.error.empty()) {
        __builtin_trap(); // a refusal that does not say why
    }
    for (const auto& command : script.commands) {
        if (runs_headless(command.verb)) {
            std::string why;
            if (!ui::automation::RunCommand(command, &why) && why.empty()) {
                __builtin_trap(); // a failure that does not say why
            }
        }
    }
    restore_values();
    return 0;
}
