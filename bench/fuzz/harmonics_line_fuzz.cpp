// The harmonics entry: the count the engineer set (first two bytes of the
// input) and the text of the magnitudes box (the rest), checked as the OK
// button checks them; an accepted entry is turned into a table.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "bench/bench.h"
#include "bench/harmonics_entry.h"
#include "bench/waveform_table.h"

namespace {
// Each entry of the table is computed alone: a short table runs the same
// code at a fraction of the cost of the board's 4096 entries.
constexpr int kEntries = 64;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    int16_t count = 0;
    std::memcpy(&count, data, sizeof count);
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    const auto verdict = bench::check_harmonics_entry(text, count, kHarmonicsLineBytes);
    if (verdict.entry != bench::HarmonicsEntry::Accepted) {
        return 0;
    }
    // What is kept must fit the line buffer as a C string and hold the
    // values that were checked.
    if (verdict.line.size() >= kHarmonicsLineBytes ||
        verdict.line.find_first_of(std::string("\n\0", 2)) != std::string::npos ||
        verdict.magnitudes.size() != static_cast<std::size_t>(count) ||
        bench::parse_magnitudes(verdict.line).size() != verdict.magnitudes.size()) {
        __builtin_trap();
    }
    int32_t table[kEntries];
    bench::generate_table(verdict.magnitudes, table, kEntries);
    for (int32_t entry : table) {
        if (entry < -8388608 || entry > 8388607) {
            __builtin_trap();
        }
    }
    return 0;
}
