// The automation script's syntax (platform/ui/automation.h lists the
// commands). A script is read whole before anything runs, so that a typing
// error on a late line stops it before it has done half its work.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ui::automation {

enum class Verb {
    Menu,
    Set,
    Commit,
    Focus,
    Close,
    AnswerFile,
    AnswerNew,
    AnswerCancel,
    AnswerPrint,
    AnswerYes,
    AnswerNo,
    Wait,
    Print,
    PrintPanel,
    Screenshot,
    ExportGraph,
    Quit,
};

struct Command {
    int line = 0; // its line in the script, from 1
    Verb verb = Verb::Menu;
    std::string name; // the menu item, control or panel
    std::string text; // set: the value, quotes removed; answer, screenshot, export-graph: the path
    double seconds = 0; // wait
    int status = 0;     // quit
};

struct Script {
    std::vector<Command> commands;
    int error_line = 0; // the first line that is not a command; 0 when none
    std::string error;  // why, when error_line is set
};

// One command per line; blank lines and '#' comments (outside double
// quotes) are skipped. Reads up to the first line that is not a command.
Script ParseScript(std::string_view text);

} // namespace ui::automation
