// The board's command protocol: packet layouts and the sample-count list,
// shared by the firmware, its tests and the program's capture dialog.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace sim {

constexpr int kPacketSize = 6;
constexpr int kStreamBlockBytes = 60; // 20 words
constexpr int kFrameBytes = 39;       // 13 words
constexpr int kMemoryReplyBytes = 40;
constexpr int kIdentificationBytes = 9;

enum BoardCommand : uint8_t {
    kBoardPulseCount = 0xF6,
    kBoardStream = 0xF8,
    kBoardContinuous = 0xF9,
    kBoardSingle = 0xFB,
    kBoardReadMemory = 0xFC,
    kBoardIdentification = 0xFD,
    kBoardWriteMemory = 0xFE,
    kBoardWriteBoot = 0xFF,
};

// Samples per channel of a stream, by list position 0 to 12.
constexpr std::array<int, 13> kSampleCounts = {16,   32,   64,   128,   256,   512,  1024,
                                               2048, 4096, 8192, 16384, 32768, 65536};

// The gate unit of the pulse count.
constexpr double kGateSeconds = 0.020;

// Appends a 24-bit word, least significant byte first.
inline void PutWord(std::vector<uint8_t>& out, uint32_t word) {
    out.push_back(static_cast<uint8_t>(word));
    out.push_back(static_cast<uint8_t>(word >> 8));
    out.push_back(static_cast<uint8_t>(word >> 16));
}

inline uint32_t GetWord(const uint8_t* bytes) {
    return bytes[0] | (bytes[1] << 8) | (static_cast<uint32_t>(bytes[2]) << 16);
}

} // namespace sim
