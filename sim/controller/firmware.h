// The board controller's firmware: it takes the host's 6-byte command
// packets, relays register accesses and commands to the chip, and sends
// replies, result frames and sample blocks back as the chip produces them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/chip/qz4417.h"
#include "sim/controller/nv_store.h"

namespace sim {

class Firmware {
  public:
    // send() queues one reply for the host; it returns false when the
    // controller's output queue is full and the reply is lost.
    using Send = std::function<bool(std::vector<uint8_t>)>;

    Firmware(Qz4417& chip, NvStore& nv, Send send);

    // One command packet from the host.
    void packet(const uint8_t bytes[6]);

    // One tick of the board's word clock, after the chip's step (which
    // returned cycle_ended).
    void tick(bool cycle_ended);

    // Vendor request 2 from the host's driver: 1 flush, 2 start, 4 stop.
    void vendor(uint16_t value);

    // Nothing more is sent unasked: no stream, no result frames, no gate.
    void end_sending();

    // True while the firmware is producing data without being asked: a
    // stream, a run of result frames, or a pulse-count gate.
    bool busy() const;
    uint64_t replies_lost() const { return replies_lost_; }

  private:
    void reply(std::vector<uint8_t> bytes);
    void stop_sending();
    void send_frame();

    Qz4417& chip_;
    NvStore& nv_;
    Send send_;
    uint64_t replies_lost_ = 0;

    struct Stream {
        bool active = false;
        int first = 0, second = 0; // register addresses
        long delay = 0;            // words to let pass first
        long words_left = 0;       // words still to send, whole blocks
        std::vector<uint8_t> block;
    } stream_;
    bool continuous_ = false;
    bool single_ = false;
    struct Gate {
        bool active = false;
        long ticks_left = 0;
        uint64_t e0 = 0, f0 = 0, sag0 = 0;
    } gate_;
};

} // namespace sim
