/*
 * Buffers the host's OUT bytes and hands them to the firmware in six-byte packets. After each
 * memory-write packet it pauses until the given write time has passed.
 */
#include "sim/controller/command_receiver.h"

#include "sim/controller/protocol.h"

namespace sim {

void CommandReceiver::receive(const uint8_t* data, std::size_t length) {
    pending_.insert(pending_.end(), data, data + length);
}

bool CommandReceiver::ready(Clock::time_point now) const {
    return packet_waiting() && now >= busy_until_;
}

void CommandReceiver::run(Clock::time_point now, Clock::duration memory_write_time) {
    std::size_t used = 0;
    // The bytes of an incomplete packet stay for the next transfer. Once a write makes the
    // controller busy, the later packets in this call wait.
    for (; used + kPacket <= pending_.size(); used += kPacket) {
        if (now < busy_until_) {
            break; // the caller comes back when the write is done
        }
        const uint8_t code = pending_[used];
        firmware_.packet(&pending_[used]);
        if (code == kBoardWriteMemory || code == kBoardWriteBoot) {
            busy_until_ = now + memory_write_time;
        }
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
}

std::size_t CommandReceiver::drop_partial_packet() {
    // The partial packet is always the tail, since whole packets are taken from the front.
    const std::size_t partial = pending_.size() % kPacket;
    pending_.resize(pending_.size() - partial);
    return partial;
}

} // namespace sim
