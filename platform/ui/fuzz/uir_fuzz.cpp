// Resource files: the run-time parses the program's .uir at start; a
// damaged or hand-edited file must give a "line N:" message, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/uir_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string error;
    const auto file =
        uir::Parse(std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (!file) {
        if (error.rfind("line ", 0) != 0) {
            __builtin_trap(); // a refusal that does not say where
        }
        return 0;
    }
    // What the run-time does next with a parsed file.
    for (const uir::Panel& panel : file->panels) {
        (void)file->panel(panel.resource);
        (void)file->panel(panel.name);
    }
    (void)file->callbacks();
    return 0;
}
