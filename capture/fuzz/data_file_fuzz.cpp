// Data files: the disk source loads a user's "*.add" file into the sample
// buffers and the capture settings. Whatever the file holds, the reader
// must stay inside the 65536-entry buffers, keep what they held where the
// file supplied nothing (all of it when the file is refused), leave
// settings the analysis can use, and read back what it then writes.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "capture/data_file.h"
#include "capture/sample_buffers.h"
#include "platform/ui/popup_script.h"

namespace {

char saved_path[] = "/tmp/evk_fuzz_data_file_XXXXXX";

void remove_saved_file() {
    unlink(saved_path);
}

[[noreturn]] void broken(const char* rule) {
    std::fprintf(stderr, "data file reader: %s\n", rule);
    std::abort();
}

// The block of an earlier capture. Copied and compared whole with memcpy
// and memcmp: a loop over 65536 entries under the fuzzer's instrumentation
// would cost more than the reader.
int32_t held[kMaxSamples];

void hold_block() {
    std::snprintf(part, sizeof part, "%s", "QZ4417");
    fs = 4000.0;
    samples = 16;
    range = 8388608;
    std::memcpy(work_samples, held, sizeof held);
}

bool block_held_from(int first) {
    return std::memcmp(work_samples + first, held + first,
                       sizeof held[0] * static_cast<std::size_t>(kMaxSamples - first)) == 0;
}

int read_bytes(std::string& text) {
    std::FILE* file = fmemopen(text.data(), text.size(), "r");
    if (file == nullptr) {
        broken("fmemopen failed");
    }
    const int status = read_data_file(file);
    std::fclose(file);
    return status;
}

struct Loaded {
    std::string part;
    double fs;
    int samples;
    int range;
    std::vector<int32_t> block;
    bool operator==(const Loaded&) const = default;
};

Loaded loaded() {
    return {part, fs, samples, range,
            std::vector<int32_t>(work_samples, work_samples + std::clamp(samples, 0, kMaxSamples))};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ui::script::EnablePopupScript(true); // nobody answers a popup here
    for (int i = 0; i < kMaxSamples; ++i) {
        held[i] = i * 7919 - 1000000;
    }
    const int fd = mkstemp(saved_path);
    if (fd < 0) {
        std::perror("mkstemp");
        std::abort();
    }
    close(fd);
    std::atexit(remove_saved_file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    hold_block();
    ui::script::ClearShownPopups();
    std::string text(reinterpret_cast<const char*>(data), size);
    const int status = read_bytes(text);

    const auto& popups = ui::script::ShownPopups();
    for (const auto& popup : popups) {
        if (popup.kind != "message" || !popup.title.empty() ||
            popup.text != "ERROR: Incompatible Data File") {
            broken("a message other than the incompatible-file box");
        }
    }
    if (status == kDataFileRefused) {
        if (popups.empty()) {
            broken("a refusal without a message");
        }
        if (std::strcmp(part, "QZ4417") != 0 || fs != 4000.0 || samples != 16 || range != 8388608 ||
            !block_held_from(0)) {
            broken("a refused file changed the block or the settings");
        }
        return 0;
    }
    if (status == kDataFileNoBlock) {
        if (popups.empty()) {
            broken("no block, and no message");
        }
        if (samples != 16 || !block_held_from(0)) {
            broken("a file without a block changed the block");
        }
        return 0;
    }
    if (status != 0 && status != -1) {
        broken("an answer other than 0, -1, no block or refused");
    }
    if (status == -1 && popups.empty()) {
        broken("a block not read, and no message");
    }
    if (samples < 1 || samples > kMaxSamples || range < 1 || !std::isfinite(fs) || fs <= 0 ||
        std::memchr(part, '\0', sizeof part) == nullptr) {
        broken("settings the analysis cannot use");
    }
    if (!block_held_from(samples)) {
        broken("entries beyond the loaded block changed");
    }
    if (status != 0) {
        return 0;
    }
    // A block that loaded, saved and loaded again, is the same block.
    const Loaded first = loaded();
    if (write_data_file(saved_path) != 0) {
        broken("the loaded block could not be saved");
    }
    std::snprintf(part, sizeof part, "%s", "other");
    fs = 1.0;
    samples = 1;
    range = 1;
    for (int i = 0; i < first.samples; ++i) {
        work_samples[i] = ~first.block[i];
    }
    ui::script::ClearShownPopups();
    if (read_data_file(std::string(saved_path)) != 0 || !popups.empty()) {
        broken("the saved block does not load cleanly");
    }
    if (loaded() != first) {
        broken("the saved block loads as another block");
    }
    return 0;
}
