/*
 * Keeps the board's 256-byte memory and 256-byte boot area behind one mutex, loads both from the
 * file at construction, and writes the whole image back after every single-byte write. Addresses
 * are masked to their low eight bits, so any int lands inside the arrays.
 */
#include "sim/controller/nv_store.h"

#include <cstdio>
#include <cstring>
#include <fstream>

namespace sim {

NvStore::NvStore(std::string path) : path_(std::move(path)) {
    // A fresh board carries its identification.
    std::memcpy(memory_.data(), "EVK4417A0", 9);
    if (path_.empty()) {
        return;
    }
    std::ifstream in(path_, std::ios::binary);
    if (in) {
        // A missing or short file leaves the bytes it lacks as they were: the identification and
        // zeros.
        in.read(reinterpret_cast<char*>(memory_.data()), memory_.size());
        in.read(reinterpret_cast<char*>(boot_.data()), boot_.size());
    }
}

uint8_t NvStore::memory(int address) const {
    std::lock_guard guard(lock_);
    // Masking wraps out-of-range addresses: 0x105 reads byte 5, and -1 reads byte 255.
    return memory_[address & 0xFF];
}

void NvStore::write_memory(int address, uint8_t value) {
    std::lock_guard guard(lock_);
    memory_[address & 0xFF] = value;
    // save() takes no lock itself and relies on the caller holding lock_ while it copies both
    // arrays.
    save();
}

uint8_t NvStore::boot(int address) const {
    std::lock_guard guard(lock_);
    return boot_[address & 0xFF];
}

void NvStore::write_boot(int address, uint8_t value) {
    std::lock_guard guard(lock_);
    boot_[address & 0xFF] = value;
    save();
}

std::string NvStore::identification() const {
    std::lock_guard guard(lock_);
    return std::string(reinterpret_cast<const char*>(memory_.data()), 9);
}

// Written whole to a new file and renamed, so a crash never leaves half a
// memory image behind.
void NvStore::save() const {
    if (path_.empty()) {
        return;
    }
    const std::string temporary = path_ + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(memory_.data()), memory_.size());
        out.write(reinterpret_cast<const char*>(boot_.data()), boot_.size());
        // On failure the previous file stays in place and is not renamed over.
        if (!out) {
            std::fprintf(stderr, "sim: cannot write the board memory to %s\n", temporary.c_str());
            return;
        }
    }
    std::rename(temporary.c_str(), path_.c_str());
}

} // namespace sim
