// DSP program files (".lod"): the loader reads the count N and the header
// word, then N program words, sending each as it comes. A damaged file must
// end the load with "unreadable", never a crash or a read past its end.
#include <cstddef>
#include <cstdint>

#include "bench/fuzz/memory_file.h"
#include "bench/program_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using bench::ProgramFile;
    ProgramFile file(bench::fuzz::memory_file(data, size), ProgramFile::Kind::DspProgram);
    if (!file.is_open()) {
        return 0;
    }
    // As the loader reads: N (24 bits on the line), the header, N words.
    uint32_t count = 0;
    uint32_t header = 0;
    if (!file.next(&count) || !file.next(&header)) {
        return 0;
    }
    count &= 0xFFFFFF;
    uint32_t read = 0;
    for (uint32_t word = 0; read < count && file.next(&word); ++read) {
    }
    // Every word takes at least two bytes (a digit and a separator) after
    // the 16-byte title, so a file cannot yield more words than that.
    if (read > size / 2 + 1) {
        __builtin_trap();
    }
    return 0;
}
