// Scripted popups: when enabled (always on the headless platform), popups
// are not shown. Each one is recorded, printed to stdout when the
// automation asks, and answered from a queue of answers.
#pragma once

#include <string>
#include <vector>

namespace ui::script {

struct PopupRecord {
    std::string kind; // "message", "confirm" or "file"
    std::string title;
    std::string text; // message text, or the file popup's default spec
};

void EnablePopupScript(bool enabled);
bool PopupScriptEnabled();

// The answer to the next file popup: a FileSelectResult and the path.
// With no answer queued a file popup is cancelled.
void QueueFileAnswer(int result, const std::string& path);
// The file the next print goes to (PDF).
void QueuePrintAnswer(const std::string& path);
// The answer to the next confirmation; with none queued it is yes, as the
// person running a script has chosen the action it confirms.
void QueueConfirmAnswer(bool yes);

const std::vector<PopupRecord>& ShownPopups();
void ClearShownPopups();

// Echo each popup to stdout as it is shown (the automation's transcript).
void EchoPopups(bool echo);

} // namespace ui::script
