// Loading register settings into the chip from a file, and saving the
// chip's settings to one.
#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "link/link.h"
#include "platform/textio/textio.h"
#include "registers/register_file.h"
#include "registers/register_io.h"

namespace {

constexpr char kIncompatible[] = "ERROR: Incompatible Data File";
constexpr char kNotAllWritten[] = "ERROR: Not every register was written";
constexpr char kFileTag[] = "QZ4417";

} // namespace

// A file that cannot be read completely writes nothing: half a file would
// leave the chip half configured.
int RETRIEVE(int panel, int control, int event, void* callbackData, int eventData1,
             int eventData2) {
    if (event != ui::EVENT_COMMIT || !regs::link_free()) {
        return 0;
    }
    ui::FileSelectOptions options;
    options.default_spec = "*.rsf";
    options.title = "Retrieve Registers";
    options.button_label = "load";
    std::string path;
    if (ui::FileSelectPopup(options, &path) == ui::VAL_NO_FILE_SELECTED) {
        ui::MessagePopup("", "File not Retrieved");
        return 0;
    }
    std::FILE* file = textio::OpenRead(path);
    if (file == nullptr) {
        ui::MessagePopup("", "File not Retrieved");
        return 0;
    }
    regs::RegisterValues values{};
    lastStatus = regs::read_register_file(file, &values);
    textio::Close(file);
    if (lastStatus != 0) {
        ui::MessagePopup("", kIncompatible);
        return 0;
    }
    // Every register is tried, as the link may recover after a failure, but
    // a file that did not reach the chip whole is not reported as loaded.
    int failed = 0;
    for (int i = 0; i < regs::kFileRegisters; ++i) {
        failed += regs::write_register(regs::kRegisterFileOrder[i], values[i]) != 0 ? 1 : 0;
    }
    ui::MessagePopup("", failed == 0 ? "File Retrieved" : kNotAllWritten);
    return 0;
}

// Reads the seventeen registers from the chip and writes them in the
// format RETRIEVE reads. A failed read writes no file.
int SAVE_SETTINGS(int panel, int control, int event, void* callbackData, int eventData1,
                  int eventData2) {
    if (event != ui::EVENT_COMMIT || !regs::link_free()) {
        return 0;
    }
    ui::FileSelectOptions options;
    options.default_spec = "*.rsf";
    options.title = "Save Registers";
    options.button_label = "save";
    std::string path;
    if (ui::FileSelectPopup(options, &path) == ui::VAL_NO_FILE_SELECTED) {
        ui::MessagePopup("", "File not Saved");
        return 0;
    }
    regs::RegisterValues values{};
    for (int i = 0; i < regs::kFileRegisters; ++i) {
        int word = 0;
        if (regs::read_register(regs::kRegisterFileOrder[i], &word) != 0) {
            ui::MessagePopup("", "File not Saved");
            return 0;
        }
        values[i] = word;
    }
    std::FILE* file = textio::OpenWrite(path);
    const int written = file != nullptr ? regs::write_register_file(file, kFileTag, values) : -1;
    const int closed = file != nullptr ? textio::Close(file) : -1;
    lastStatus = written != 0 || closed != 0 ? -1 : 0;
    ui::MessagePopup("", lastStatus == 0 ? "File Saved" : "ERROR: File not Saved");
    return 0;
}
