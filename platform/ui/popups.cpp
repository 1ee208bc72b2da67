// Message and file-select popups, shown modally or answered by script.
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>
#include <deque>

#include "platform/ui/popup_script.h"
#include "platform/ui/ui_internal.h"

namespace ui {

namespace {

// Set by EnablePopupScript; on the offscreen platform popups are scripted even without it.
bool script_enabled = false;
bool echo = false;
// Every scripted popup in the order it was shown, until ClearShownPopups.
std::vector<script::PopupRecord> shown;
struct FileAnswer {
    int result;
    std::string path;
};
// Each queue is used first in, first out, one answer per popup of the matching kind.
std::deque<FileAnswer> file_answers;
std::deque<std::string> print_answers;
std::deque<bool> confirm_answers;

// When echoing is on, this prints the kind, title and text on one line and flushes at once, so a
// reader of stdout sees each popup as it is shown.
void record(const std::string& kind, const std::string& title, const std::string& text) {
    shown.push_back({kind, title, text});
    if (echo) {
        std::printf("popup %s \"%s\" \"%s\"\n", kind.c_str(), title.c_str(), text.c_str());
        std::fflush(stdout);
    }
}

} // namespace

namespace script {

void EnablePopupScript(bool enabled) {
    script_enabled = enabled;
}
// Reports the effective state, so it is true on the offscreen platform even when the script was
// never enabled.
bool PopupScriptEnabled() {
    return detail::popups_scripted();
}
void QueueFileAnswer(int result, const std::string& path) {
    file_answers.push_back({result, path});
}
void QueuePrintAnswer(const std::string& path) {
    print_answers.push_back(path);
}
void QueueConfirmAnswer(bool yes) {
    confirm_answers.push_back(yes);
}
const std::vector<PopupRecord>& ShownPopups() {
    return shown;
}
void ClearShownPopups() {
    shown.clear();
}
void EchoPopups(bool on) {
    echo = on;
}

} // namespace script

namespace detail {

// Headless, nobody could answer a modal popup: answer from the script.
bool popups_scripted() {
    return script_enabled || QGuiApplication::platformName() == "offscreen";
}

// Returns an empty path when no print answer is queued.
std::string next_print_answer() {
    if (print_answers.empty()) {
        return {};
    }
    std::string path = print_answers.front();
    print_answers.pop_front();
    return path;
}

} // namespace detail

// When scripted, the message is only recorded, and the call returns at once.
int MessagePopup(const std::string& title, const std::string& message) {
    if (detail::popups_scripted()) {
        record("message", title, message);
        return kUiOk;
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title),
                    QString::fromStdString(message), QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
    return kUiOk;
}

int ConfirmPopup(const std::string& title, const std::string& message) {
    if (detail::popups_scripted()) {
        record("confirm", title, message);
        // With no queued answer the result is 1 (yes); when the popup is shown to a person, the
        // default button is No instead.
        if (confirm_answers.empty()) {
            return 1;
        }
        const bool yes = confirm_answers.front();
        confirm_answers.pop_front();
        return yes ? 1 : 0;
    }
    QMessageBox box(QMessageBox::Question, QString::fromStdString(title),
                    QString::fromStdString(message), QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? 1 : 0;
}

int FileSelectPopup(const FileSelectOptions& options, std::string* path) {
    if (detail::popups_scripted()) {
        record("file", options.title, options.default_spec);
        if (file_answers.empty()) {
            return VAL_NO_FILE_SELECTED;
        }
        FileAnswer answer = file_answers.front();
        file_answers.pop_front();
        // When cancelling is not allowed, a queued cancel returns no selection without writing
        // *path; in every other case *path gets the queued path and the queued result is returned.
        if (answer.result == VAL_NO_FILE_SELECTED && !options.allow_cancel) {
            return VAL_NO_FILE_SELECTED;
        }
        *path = answer.path;
        return answer.result;
    }
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(options.title),
                       QString::fromStdString(options.directory));
    // Filters in order: the default spec, then each ';'-separated entry of file_types, then "*"
    // unless extensions are restricted.
    QStringList filters;
    if (!options.default_spec.empty()) {
        filters << QString::fromStdString(options.default_spec);
    }
    if (!options.file_types.empty()) {
        filters << QString::fromStdString(options.file_types).split(';');
    }
    if (!options.restrict_extension) {
        filters << "*";
    }
    dialog.setNameFilters(filters);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(options.button_label));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // ReadOnly keeps the user from making folders in the dialog when that is not allowed.
    dialog.setOption(QFileDialog::ReadOnly, !options.allow_make_directory);
    dialog.setFileMode(QFileDialog::AnyFile);
    // When cancelling is not allowed, closing the dialog only opens it again, until a file is
    // accepted.
    while (dialog.exec() != QDialog::Accepted) {
        if (options.allow_cancel) {
            return VAL_NO_FILE_SELECTED;
        }
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) {
        return VAL_NO_FILE_SELECTED;
    }
    *path = chosen.first().toStdString();
    // A chosen path that already exists is reported as an existing file, any other as a new one.
    return QFileInfo::exists(chosen.first()) ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED;
}

} // namespace ui
