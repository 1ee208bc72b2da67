/*
 * Carries out the host's six-byte packets against the chip and the non-volatile store, and sends
 * every reply through the send callback. packet() handles register reads and writes, chip
 * commands, and board commands that arm frame sending, a stream or a pulse-count gate. tick() is
 * called once per output word with whether a cycle ended. It sends frames, fills stream blocks and
 * closes the gate. vendor() handles the host's flush and stop requests.
 */
#include "sim/controller/firmware.h"

#include <cmath>

#include "sim/controller/protocol.h"

namespace sim {

Firmware::Firmware(Qz4417& chip, NvStore& nv, Send send)
    : chip_(chip), nv_(nv), send_(std::move(send)) {}

// A reply the callback refuses is counted and not retried.
void Firmware::reply(std::vector<uint8_t> bytes) {
    if (!send_(std::move(bytes))) {
        ++replies_lost_;
    }
}

void Firmware::stop_sending() {
    stream_ = Stream{};
    continuous_ = false;
    single_ = false;
}

void Firmware::end_sending() {
    stop_sending();
    gate_ = Gate{};
}

bool Firmware::busy() const {
    return stream_.active || continuous_ || single_ || gate_.active;
}

void Firmware::packet(const uint8_t b[6]) {
    const uint8_t code = b[0];
    // Even codes below 0x40 read register code / 2, so 0x1E reads register 15. Even codes
    // 0x40..0x7E write register (code - 0x40) / 2.
    if (code < 0x40 && code % 2 == 0) {
        std::vector<uint8_t> out;
        PutWord(out, chip_.read(code / 2));
        reply(std::move(out));
        return;
    }
    if (code >= 0x40 && code < 0x80 && code % 2 == 0) {
        chip_.write((code - 0x40) / 2, GetWord(b + 1));
        return;
    }
    switch (code) {
    case kCmdPowerUp:
        // Power-up also ends a run of result frames or a stream.
        stop_sending();
        chip_.command(code);
        return;
    case kBoardPulseCount: {
        const long gate_units = static_cast<long>(GetWord(b + 1));
        gate_.active = true;
        gate_.ticks_left =
            std::max(1L, std::lround(gate_units * kGateSeconds * chip_.output_word_rate()));
        gate_.e0 = chip_.pulses_e();
        gate_.f0 = chip_.pulses_f();
        gate_.sag0 = chip_.sag_events();
        return;
    }
    case kBoardStream: {
        stream_ = Stream{};
        stream_.active = true;
        // Bytes 1 and 2 name registers in the same even-code form, with the low six bits halved.
        stream_.first = (b[1] & 0x3F) / 2;
        stream_.second = (b[2] & 0x3F) / 2;
        // b[4] indexes kSampleCounts, clamped to its last entry. Each sample is two words, rounded
        // up to whole 20-word blocks, so 25 samples give 50 words, sent as 60.
        const int samples = kSampleCounts[std::min<int>(b[4], kSampleCounts.size() - 1)];
        const long words = 2L * samples;
        stream_.words_left = (words + 19) / 20 * 20; // whole blocks of 20 words
        stream_.delay = b[5];
        stream_.block.reserve(kStreamBlockBytes);
        return;
    }
    case kBoardContinuous:
        continuous_ = true;
        return;
    case kBoardSingle:
        single_ = true;
        return;
    case kBoardReadMemory: {
        std::vector<uint8_t> out;
        for (int i = 0; i < kMemoryReplyBytes; ++i) {
            out.push_back(nv_.memory(i));
        }
        reply(std::move(out));
        return;
    }
    case kBoardIdentification: {
        const std::string id = nv_.identification();
        reply(std::vector<uint8_t>(id.begin(), id.end()));
        return;
    }
    case kBoardWriteMemory:
        nv_.write_memory(b[1], b[2]);
        return;
    case kBoardWriteBoot:
        nv_.write_boot(b[1], b[2]);
        return;
    default:
        // Chip commands (stand-by, sleep, reset, calibrations); anything
        // else the chip ignores.
        chip_.command(code);
        return;
    }
}

void Firmware::send_frame() {
    std::vector<uint8_t> out;
    out.reserve(kFrameBytes);
    for (uint32_t word : chip_.last_frame().words) {
        PutWord(out, word);
    }
    reply(std::move(out));
}

void Firmware::tick(bool cycle_ended) {
    // A single request is cleared after its one frame; a continuous one sends a frame every cycle.
    if (cycle_ended && (continuous_ || single_)) {
        send_frame();
        single_ = false;
    }
    if (stream_.active && chip_.converting()) {
        // The delay counts output words before the first sample.
        if (stream_.delay > 0) {
            --stream_.delay; // let the inputs settle before the block
        } else {
            PutWord(stream_.block, chip_.read(stream_.first));
            PutWord(stream_.block, chip_.read(stream_.second));
            stream_.words_left -= 2;
            if (static_cast<int>(stream_.block.size()) == kStreamBlockBytes) {
                // The block is cleared after the move to leave it empty and ready for the next
                // block.
                reply(std::move(stream_.block));
                stream_.block.clear();
                stream_.block.reserve(kStreamBlockBytes);
            }
            if (stream_.words_left <= 0) {
                stream_ = Stream{};
            }
        }
    }
    // The countdown runs only on ticks, so the gate's time is in words, not wall-clock time.
    if (gate_.active && --gate_.ticks_left <= 0) {
        gate_.active = false;
        std::vector<uint8_t> out;
        // Each count is the difference from the counter at the gate's start, masked to 24 bits.
        PutWord(out, static_cast<uint32_t>(chip_.pulses_e() - gate_.e0) & 0xFFFFFF);
        PutWord(out, static_cast<uint32_t>(chip_.pulses_f() - gate_.f0) & 0xFFFFFF);
        PutWord(out, static_cast<uint32_t>(chip_.sag_events() - gate_.sag0) & 0xFFFFFF);
        reply(std::move(out));
    }
}

void Firmware::vendor(uint16_t value) {
    switch (value) {
    case 1: // flush: the queue is emptied; a half-built block goes with it
        stream_.block.clear();
        break;
    case 4: // stop: the host has closed the channel
        end_sending();
        break;
    default:
        break;
    }
}

} // namespace sim
