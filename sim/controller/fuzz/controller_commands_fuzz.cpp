// The controller takes whatever bytes the host sends: any command byte, a
// packet split across transfers, flush, start and stop requests between
// them. It must stay in step with the host (a whole packet at a time),
// read nothing beyond its buffers and send only replies of the sizes the
// protocol knows; after a stop, a register read gets just its reply.
//
// Input: a series of transfers, each a header byte and its bytes.
//   header bits 3..0  bytes in the transfer (0 to 15)
//   header bits 5..4  what follows it: 0 nothing, 1 the board's clock runs
//                     for (next byte + 1) x 4 output words, 2 a vendor
//                     request (next byte: 1 flush, 2 start, 4 stop, other),
//                     3 the host reads every reply queued
// The clock runs synchronously and memory writes take no time, so an input
// is bounded by its length, the words capped per input.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/chip/analog_source.h"
#include "sim/chip/qz4417.h"
#include "sim/controller/command_receiver.h"
#include "sim/controller/firmware.h"
#include "sim/controller/nv_store.h"
#include "sim/controller/protocol.h"

namespace {

// Output words one input may run: a few result frames at a short cycle, a
// few stream blocks, a short pulse-count gate.
constexpr long kWordBudget = 512;
// The controller's output queue, as on the board.
constexpr std::size_t kQueueBytes = 2048;

bool known_reply_size(std::size_t size) {
    return size == 3 || size == 9 || size == sim::kFrameBytes || size == sim::kMemoryReplyBytes ||
           size == sim::kStreamBlockBytes;
}

struct Input {
    const uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool empty() const { return at >= size; }
    uint8_t next() { return empty() ? 0 : data[at++]; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    auto line = std::make_shared<sim::LineSource>();
    sim::Qz4417 chip(line, 1);
    sim::NvStore nv; // RAM only
    std::size_t queued = 0;
    std::vector<std::vector<uint8_t>> replies;
    sim::Firmware firmware(chip, nv, [&](std::vector<uint8_t> reply) {
        if (!known_reply_size(reply.size())) {
            __builtin_trap(); // a reply the host cannot frame
        }
        if (queued + reply.size() > kQueueBytes) {
            return false;
        }
        queued += reply.size();
        replies.push_back(std::move(reply));
        return true;
    });
    sim::CommandReceiver commands(firmware);
    const auto now = sim::CommandReceiver::Clock::time_point{};
    const auto instant = sim::CommandReceiver::Clock::duration::zero();

    Input in{data, size};
    long words = 0;
    while (!in.empty()) {
        const uint8_t header = in.next();
        const std::size_t length = std::min<std::size_t>(header & 0x0F, in.size - in.at);
        commands.receive(in.data + in.at, length);
        in.at += length;
        commands.run(now, instant);
        if (commands.pending_bytes() >= 6) {
            __builtin_trap(); // a whole packet left behind: out of step
        }
        switch ((header >> 4) & 0x03) {
        case 1: {
            const long run = std::min<long>((in.next() + 1L) * 4, kWordBudget - words);
            for (long i = 0; i < run; ++i) {
                firmware.tick(chip.step());
            }
            words += run;
            break;
        }
        case 2:
            commands.drop_partial_packet();
            firmware.vendor(in.next());
            if (commands.pending_bytes() != 0) {
                __builtin_trap(); // the next packet would start mid-command
            }
            break;
        case 3:
            queued = 0;
            replies.clear();
            break;
        default:
            break;
        }
    }

    // Whatever came before, a host that stops the board, empties the queue
    // and reads a register gets that register's three bytes, and only them.
    commands.drop_partial_packet();
    firmware.vendor(4);
    if (firmware.busy()) {
        __builtin_trap(); // still sending after a stop
    }
    queued = 0;
    replies.clear();
    const uint8_t read_cycle_count[sim::kPacketSize] = {0x0A, 0, 0, 0, 0, 0};
    commands.receive(read_cycle_count, sizeof read_cycle_count);
    commands.run(now, instant);
    if (replies.size() != 1 || replies[0].size() != 3 ||
        sim::GetWord(replies[0].data()) != chip.read(5)) {
        __builtin_trap(); // out of step with the host
    }
    return 0;
}
