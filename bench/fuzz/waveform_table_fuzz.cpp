// The FPGA configuration ("dac.ttf"): 5121 decimal values, one per
// configuration byte, read one at a time as the bytes are streamed. A
// damaged file must stop the load at the first bad value, never crash.
#include <cstddef>
#include <cstdint>

#include "bench/fuzz/memory_file.h"
#include "bench/program_file.h"

namespace {
constexpr int kFpgaValues = 5121;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using bench::ProgramFile;
    ProgramFile file(bench::fuzz::memory_file(data, size), ProgramFile::Kind::FpgaConfiguration);
    if (!file.is_open()) {
        return 0;
    }
    int read = 0;
    for (uint32_t value = 0; read < kFpgaValues && file.next(&value); ++read) {
    }
    // A value that was refused stays refused: the reader does not skip it.
    uint32_t value = 0;
    if (read < kFpgaValues && file.next(&value)) {
        __builtin_trap();
    }
    return 0;
}
