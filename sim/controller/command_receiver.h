// The controller's receive side: the host's command bytes arrive in OUT
// transfers of any size and are taken in whole packets of six. After a
// write to the non-volatile memory the next command waits until the write
// is done, as the controller's EEPROM is busy meanwhile.
//
// The caller owns time: the board's clock thread passes the real time and
// the write time its time scale gives; a test or a fuzz target passes a
// clock of its own, or a write time of zero.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/controller/firmware.h"

namespace sim {

class CommandReceiver {
  public:
    using Clock = std::chrono::steady_clock;

    explicit CommandReceiver(Firmware& firmware) : firmware_(firmware) {}

    // One OUT transfer; the bytes wait for run().
    void receive(const uint8_t* data, std::size_t length);

    // Carries out the whole packets received, in order, until one must wait
    // for a memory write that is still going on at `now`. A memory write
    // keeps the controller busy for `memory_write_time` after it starts.
    void run(Clock::time_point now, Clock::duration memory_write_time);

    // A whole packet waits and may run at `now`.
    bool ready(Clock::time_point now) const;
    bool packet_waiting() const { return pending_.size() >= kPacket; }
    Clock::time_point busy_until() const { return busy_until_; }

    // A flush, start or stop request: the rest of a packet split across
    // transfers is dropped, so that the next command is not read from the
    // middle of the last. Whole packets still waiting for a memory write
    // stay; they run once it is done. Returns the bytes dropped.
    std::size_t drop_partial_packet();

    std::size_t pending_bytes() const { return pending_.size(); }

    // The controller lost its power: every byte received is gone.
    void clear() { pending_.clear(); }

  private:
    static constexpr std::size_t kPacket = 6;

    Firmware& firmware_;
    std::vector<uint8_t> pending_;
    Clock::time_point busy_until_{};
};

} // namespace sim
