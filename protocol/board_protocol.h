// The EVK4417 board's command protocol, as the host and the board's
// controller both speak it: command packets, reply and block sizes, the
// sample-count list, and how 24-bit words travel (three bytes, least
// significant first). One definition for the program, the simulated board
// and the benchmarks, so that they cannot drift apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace board {

// Every command is a packet of six bytes: code, three parameter bytes, two
// more (a stream's sample-count index and data delay).
constexpr int kPacketSize = 6;
constexpr int kWordBytes = 3;
// A stream arrives in blocks of 20 words; a result frame is 13 words.
constexpr int kBlockWords = 20;
constexpr int kStreamBlockBytes = kBlockWords * kWordBytes;
constexpr int kFrameWords = 13;
constexpr int kFrameBytes = kFrameWords * kWordBytes;
constexpr int kMemoryReplyBytes = 40;
constexpr int kIdentificationBytes = 9;

// The controller's own commands (the chip's are register reads, writes and
// chip commands below 0xF0).
enum Command : uint8_t {
    kCmdPulseCount = 0xF6,
    kCmdStream = 0xF8,
    kCmdContinuous = 0xF9,
    kCmdSingle = 0xFB,
    kCmdReadMemory = 0xFC,
    kCmdIdentification = 0xFD,
    kCmdWriteMemory = 0xFE,
    kCmdWriteBoot = 0xFF,
};

// Samples per channel of a stream, by list position 0 to 12 (byte 4 of the
// stream packet).
constexpr std::array<int, 13> kSampleCounts = {16,   32,   64,   128,   256,   512,  1024,
                                               2048, 4096, 8192, 16384, 32768, 65536};

// The pulse count's gate unit.
constexpr double kGateSeconds = 0.020;

// Appends a 24-bit word, least significant byte first.
inline void PutWord(std::vector<uint8_t>& out, uint32_t word) {
    out.push_back(static_cast<uint8_t>(word));
    out.push_back(static_cast<uint8_t>(word >> 8));
    out.push_back(static_cast<uint8_t>(word >> 16));
}

// The 24-bit word at `bytes`, unsigned (0 to 2^24 - 1).
inline uint32_t GetWord(const uint8_t* bytes) {
    return bytes[0] | (bytes[1] << 8) | (static_cast<uint32_t>(bytes[2]) << 16);
}

// A 24-bit two's-complement word as a signed value (-2^23 to 2^23 - 1).
inline int32_t SignExtend24(uint32_t word) {
    return static_cast<int32_t>(word << 8) >> 8;
}

// The words of one stream block into `out` (at most `room` of them),
// signed or not: the signed register pairs' codes are two's complement,
// the RMS pair's are not. Returns the words stored.
inline int DecodeStreamBlock(const uint8_t* block, bool sign_extend, int32_t* out,
                             std::size_t room) {
    int stored = 0;
    for (int w = 0; w < kBlockWords && static_cast<std::size_t>(stored) < room; ++w) {
        const uint32_t word = GetWord(block + kWordBytes * w);
        out[stored++] = sign_extend ? SignExtend24(word) : static_cast<int32_t>(word);
    }
    return stored;
}

} // namespace board
