// The controller's non-volatile memory: 256 bytes of memory (the board's
// identification in bytes 0 to 8) and 256 bytes of boot code, kept in a
// file across runs.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace sim {

class NvStore {
  public:
    // An empty path keeps the memory in RAM only.
    explicit NvStore(std::string path = "");

    uint8_t memory(int address) const;
    void write_memory(int address, uint8_t value);
    uint8_t boot(int address) const;
    void write_boot(int address, uint8_t value);
    std::string identification() const; // bytes 0 to 8

  private:
    void save() const;

    std::string path_;
    mutable std::mutex lock_;
    std::array<uint8_t, 256> memory_{};
    std::array<uint8_t, 256> boot_{};
};

} // namespace sim
