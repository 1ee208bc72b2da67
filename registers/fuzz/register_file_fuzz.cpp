// Register-settings files: RETRIEVE reads a user's file and, when it is
// accepted, writes the low 24 bits of each value into the chip. A damaged
// or hand-made file must be refused or read whole, never crash the reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "registers/decode.h"
#include "registers/register_file.h"

namespace {

[[noreturn]] void broken(const char* rule) {
    std::fprintf(stderr, "register file reader: %s\n", rule);
    std::abort();
}

// Reads the bytes as the file RETRIEVE would open, over a known fill.
int read_bytes(const std::string& bytes, int32_t fill, regs::RegisterValues* values) {
    values->fill(fill);
    std::FILE* file = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
    if (file == nullptr) {
        broken("fmemopen failed");
    }
    const int status = regs::read_register_file(file, values);
    std::fclose(file);
    return status;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    regs::RegisterValues values;
    const int status = read_bytes(bytes, 0x5A5A5A5A, &values);
    if (status == -1) {
        return 0;
    }
    if (status != 0) {
        broken("neither accepted nor refused");
    }
    // An accepted file sets all seventeen values: none may be left over
    // from what the array held before.
    regs::RegisterValues again;
    if (read_bytes(bytes, -0x5A5A5A5B, &again) != 0 || again != values) {
        broken("an accepted file left values unset");
    }
    // The settings the chip then holds, saved and loaded again, are the same.
    char* saved = nullptr;
    std::size_t saved_size = 0;
    std::FILE* out = open_memstream(&saved, &saved_size);
    if (out == nullptr || regs::write_register_file(out, "QZ4417", values) != 0) {
        broken("the settings could not be saved");
    }
    std::fclose(out);
    regs::RegisterValues loaded;
    const int reloaded = read_bytes(std::string(saved, saved_size), 0, &loaded);
    std::free(saved);
    if (reloaded != 0) {
        broken("the saved settings do not load");
    }
    for (int i = 0; i < regs::kFileRegisters; ++i) {
        if (loaded[i] != (values[i] & kWordMask)) {
            broken("the saved settings load as other values");
        }
    }
    return 0;
}
