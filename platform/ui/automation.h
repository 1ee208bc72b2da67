// Replays a plain-text script of user actions through the same paths a
// click takes. One command per line; '#' starts a comment.
//
//   menu   BAR_MENU_ITEM           choose a menu item
//   set    PANEL_CONTROL value     set a control's value (no callback)
//   commit PANEL_CONTROL           commit a control (runs its callback)
//   focus  PANEL | close PANEL     give the panel the focus / click its close box
//   answer file|new PATH           answer the next file popup with a file
//   answer cancel                  cancel the next file popup
//   answer print PATH              print the next print job to a PDF file
//   answer yes|no                  answer the next confirmation (yes when none is queued)
//   wait   SECONDS                 let the program run
//   print  PANEL_CONTROL           write "PANEL_CONTROL = value" to stdout
//   print-panel PANEL              write every control's value
//   screenshot PANEL PATH          save a picture of the panel
//   export-graph PANEL_CONTROL PATH  save the graph as PNG or PDF
//   quit   [STATUS]                end the program
//
// Names are the constants of the resource file's header. Popups are
// answered from the script and echoed to stdout as
//   popup message "title" "text"
// The script ends the program when it runs out of lines.
//
// The next line runs wherever the program takes the user's clicks, also
// while an operation runs: a commit of Continuous, a pulse count or a
// dialog's loop is followed, between its blocks or passes, by the lines
// after it, so that a script can stop what it started. A wait there lets
// the operation go on until the wait is over.
#pragma once

#include <string>

#include "platform/ui/script_parser.h"

namespace ui::automation {

// Runs the script once the event loop has started. Returns 0, or -1 when
// the file cannot be read.
int ScheduleScriptFile(const std::string& path);

// Runs the script now. Returns 0, or the line number of the command that
// failed, or of the first line that is not a command, in which case nothing
// runs (the reason on stderr). With quit_when_done, a line that fails inside
// an operation that takes clicks (a continuous run) ends the program there
// with status 1, as the failed script would.
int RunScript(const std::string& text, bool quit_when_done = false);

// Runs one command of a parsed script; false with *why when it cannot be
// done (no such control, a dimmed item, a value the control refuses).
bool RunCommand(const Command& command, std::string* why);

} // namespace ui::automation
