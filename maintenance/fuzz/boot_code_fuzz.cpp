// The boot-code file: BOOTBURN sends what the reader returns, one byte per
// 1.2 s, into the controller's non-volatile memory. Whatever the file holds,
// the reader must return at most 512 bytes, or nothing and a reason.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "maintenance/boot_code.h"

namespace {

[[noreturn]] void broken(const char* rule) {
    std::fprintf(stderr, "boot code reader: %s\n", rule);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::FILE* file = fmemopen(text.data(), text.size(), "r");
    if (file == nullptr) {
        broken("fmemopen failed");
    }
    // Left over from an earlier call: the reader must not send it.
    std::vector<uint8_t> bytes(maint::kBootCodeCapacity + 1, 0xA5);
    std::string error;
    const int status = maint::read_boot_code(file, &bytes, &error);
    std::fclose(file);
    if (status == 0) {
        if (bytes.size() > static_cast<std::size_t>(maint::kBootCodeCapacity)) {
            broken("more bytes than the boot code holds");
        }
        if (!error.empty()) {
            broken("accepted with a reason to refuse");
        }
    } else if (status != -1) {
        broken("neither accepted nor refused");
    } else if (!bytes.empty() || error.empty()) {
        broken("a refusal that writes something or says nothing");
    }
    return 0;
}
