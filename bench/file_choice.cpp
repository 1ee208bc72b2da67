/*
 * Opens the file-selection popup in save mode, starting in the project directory with the caller's
 * title and pattern; it returns true only when a file was chosen, with the path left in *path.
 */
#include "bench/file_choice.h"

#include "app/panel_handles.h"
#include "platform/ui/userint.h"

namespace bench {

bool choose_file_to_write(const char* title, const char* pattern, bool allow_make_directory,
                          std::string* path) {
    ui::FileSelectOptions options;
    options.directory = projectDir;
    options.default_spec = pattern;
    options.title = title;
    options.button_label = "save";
    options.allow_cancel = true;
    options.allow_make_directory = allow_make_directory;
    return ui::FileSelectPopup(options, path) != ui::VAL_NO_FILE_SELECTED;
}

} // namespace bench
