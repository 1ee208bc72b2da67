// The board's USB device as the host's bus sees it: a full-speed device
// with one configuration, one interface, bulk OUT 0x02 and bulk IN 0x82 of
// 64 bytes, and vendor request 2 (value 1 flush, 2 start, 4 stop).
//
// Every reply of the board leaves as one IN transfer ended by a short
// packet, so an IN request completes with exactly one reply. Replies wait
// in a bounded queue while the host has no IN request outstanding; a reply
// that does not fit is lost, as on the real controller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sim/usb/descriptors.h"

namespace sim {

enum class UsbStatus {
    Ok,
    Stall, // the endpoint is halted until its pipe is reset
    Error, // CRC or bit-stuff error, time-out: the transfer failed
    Cancelled,
    NoDevice,   // unplugged
    BadRequest, // a request the device does not understand
};
const char* UsbStatusText(UsbStatus status);

struct SetupPacket {
    uint8_t request_type; // bit 7 device-to-host, bits 6..5 type, bits 4..0 recipient
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;
};

class UsbDevice {
  public:
    static constexpr uint8_t kOutEndpoint = 0x02;
    static constexpr uint8_t kInEndpoint = 0x82;
    static constexpr uint8_t kVendorRequest = 2;

    explicit UsbDevice(UsbLayout layout = UsbLayout::Board, std::size_t queue_bytes = 2048);

    // ---- the host's side ------------------------------------------------
    // A control transfer on endpoint 0. For device-to-host requests up to
    // setup.length bytes are written to data; *transferred gets the count.
    UsbStatus control(const SetupPacket& setup, uint8_t* data, std::size_t* transferred);
    UsbStatus bulk_out(uint8_t endpoint, const uint8_t* data, std::size_t length,
                       std::size_t* transferred);
    // Asks for the next IN transfer; done() runs once, from this call or
    // later from the board's thread, with the reply or an error. At most
    // one request may be outstanding.
    using InDone = std::function<void(UsbStatus, std::vector<uint8_t>)>;
    UsbStatus submit_in(uint8_t endpoint, std::size_t max_length, InDone done);
    // Completes an outstanding IN request as cancelled.
    void cancel_in();
    UsbStatus reset_pipe(uint8_t endpoint);
    UsbStatus cycle_port();
    bool configured() const;

    // ---- the board's side -----------------------------------------------
    // Queues a reply; false when the queue is full and the reply is lost.
    bool send(std::vector<uint8_t> reply);
    void clear_queue();
    std::size_t queued_bytes() const;
    std::size_t queue_capacity() const { return queue_capacity_; }
    uint64_t replies_lost() const;

    std::function<void(const uint8_t*, std::size_t)> on_bulk_out; // command bytes
    std::function<void(uint16_t)> on_vendor;                      // vendor request value
    std::function<void(const std::string&)> on_trace;             // protocol trace lines

    // ---- plugging and faults --------------------------------------------
    bool connected() const;
    void disconnect(); // fails everything from now on, the outstanding IN request too
    void connect();
    void stall(uint8_t endpoint);
    void fail_next_transfer(); // the next bulk transfer (either way) fails once
    void lose_next_reply();    // the next reply never reaches the host

  private:
    std::vector<uint8_t> descriptor(uint8_t type, uint8_t index) const;
    void deliver(std::unique_lock<std::mutex>& lock);
    void trace(const std::string& line) const;

    UsbLayout layout_;
    std::size_t queue_capacity_;
    mutable std::mutex lock_;
    std::deque<std::vector<uint8_t>> queue_;
    std::size_t queued_bytes_ = 0;
    uint64_t lost_ = 0;
    InDone pending_;
    std::size_t pending_max_ = 0;
    bool connected_ = true;
    int configuration_ = 0;
    bool out_stalled_ = false, in_stalled_ = false;
    bool fail_next_ = false, lose_next_ = false;
};

} // namespace sim
