// The board's USB device as the host's bus sees it: a full-speed device
// with one configuration, one interface, bulk OUT 0x02 and bulk IN 0x82 of
// 64 bytes, and vendor request 2 (value 1 flush, 2 start, 4 stop).
//
// Every reply of the board leaves as one IN transfer ended by a short
// packet, so an IN request completes with exactly one reply. Replies wait
// in a bounded queue while the host has no IN request outstanding; a reply
// that does not fit is lost, as on the real controller.
//
// Transfers take bus time as on hardware: a command reaches the controller
// and its transfer completes a USB frame (1 ms) after the host submits it,
// and a reply reaches the host a frame after the controller queues it.
// Completions come from the device's own frame thread, as a host
// controller's interrupt would deliver them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/usb_device_interface.h"
#include "sim/usb/descriptors.h"

namespace sim {

// The statuses and setup packet of the bus the device stands on.
using kernel::SetupPacket;
using kernel::UsbStatus;
using kernel::UsbStatusText;

class UsbDevice final : public kernel::UsbDeviceInterface {
  public:
    static constexpr uint8_t kOutEndpoint = 0x02;
    static constexpr uint8_t kInEndpoint = 0x82;
    static constexpr uint8_t kVendorRequest = 2;

    explicit UsbDevice(UsbLayout layout = UsbLayout::Board, std::size_t queue_bytes = 2048);
    ~UsbDevice() override;
    UsbDevice(const UsbDevice&) = delete;
    UsbDevice& operator=(const UsbDevice&) = delete;
    // Stops the frame thread; outstanding transfers are cancelled. The
    // owner calls this before the callbacks' targets go away.
    void shutdown();

    // ---- the host's side ------------------------------------------------
    // A control transfer on endpoint 0. For device-to-host requests up to
    // setup.length bytes are written to data; *transferred gets the count.
    UsbStatus control(const SetupPacket& setup, uint8_t* data, std::size_t* transferred) override;
    // An OUT transfer: done() runs once, a frame later, from the frame
    // thread (never from this call), or with Cancelled from cancel_out().
    // At most one may be outstanding.
    UsbStatus submit_out(uint8_t endpoint, const uint8_t* data, std::size_t length,
                         OutDone done) override;
    void cancel_out() override;
    // submit_out and a wait for its completion (at most `limit`; then the
    // transfer is cancelled).
    UsbStatus bulk_out(uint8_t endpoint, const uint8_t* data, std::size_t length,
                       std::size_t* transferred,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
    // Asks for the next IN transfer; done() runs once, later, from the
    // frame thread (never from this call), with the reply or an error, or
    // from cancel_in(). At most one request may be outstanding.
    UsbStatus submit_in(uint8_t endpoint, std::size_t max_length, InDone done) override;
    // Completes an outstanding IN request as cancelled.
    void cancel_in() override;
    UsbStatus reset_pipe(uint8_t endpoint) override;
    UsbStatus cycle_port() override;
    bool configured() const;
    // Waits (at most `limit`) until no transfer is due to complete: no OUT
    // transfer is under way, and every reply has gone or waits for a host
    // that has stopped asking (no IN request for `host_quiet`: a host
    // between one request and the next is still reading). For tests that
    // step the host by hand; a caller that runs the host's completions
    // itself between calls can ask with no quiet time.
    bool wait_idle(std::chrono::milliseconds limit = std::chrono::milliseconds(2000),
                   std::chrono::milliseconds host_quiet = std::chrono::milliseconds(10)) const;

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
    void fail_next_transfer();                  // the next bulk transfer (either way) fails once
    void fail_next_in_transfer();               // the next IN transfer fails once
    void lose_next_reply();                     // the next reply never reaches the host
    void garble_next_reply();                   // the next reply arrives with bits flipped
    void truncate_next_reply(std::size_t keep); // the next reply arrives cut short
    void duplicate_next_reply();                // the next reply arrives twice
    // The controller hangs: it stays on the bus and takes commands, but
    // nothing it produces reaches the host.
    void set_mute(bool mute);
    // The OUT endpoint answers NAK: no command is taken and OUT transfers
    // never complete until cancelled.
    void set_out_nak(bool nak);
    // Every fault above cleared, and the endpoints no longer stalled.
    void clear_faults();
    // Bus time each way; 1 ms (a USB frame) unless a test changes it.
    void set_latency(std::chrono::microseconds latency);
    // Zero-latency mode (off by default): no bus time either way, and
    // replies that waited leave back to back rather than spaced out.
    // Completions still come from the frame thread. For fuzz targets,
    // which step the host by hand and must not wait out frames.
    void set_zero_latency(bool zero);

    // ---- descriptors ----------------------------------------------------
    // Replaces the layout's descriptors with these (a device whose
    // descriptors came from elsewhere, e.g. DescriptorsFromBytes).
    void set_descriptors(DescriptorSet descriptors);

  private:
    using Clock = std::chrono::steady_clock;
    struct Reply {
        std::vector<uint8_t> bytes;
        Clock::time_point ready; // when it reaches the host
    };
    std::vector<uint8_t> descriptor(uint8_t type, uint8_t index) const;
    void run_frames();
    // One step of the frame thread with lock_ held; false when nothing is
    // due. Completions run outside the lock.
    bool complete_due(std::unique_lock<std::mutex>& lock);
    // The OUT transfer, once its bus time has passed.
    bool complete_out_due(std::unique_lock<std::mutex>& lock, Clock::time_point now);
    // The next waiting reply to the outstanding IN request, with the
    // faults planted on it.
    bool complete_in_due(std::unique_lock<std::mutex>& lock, Clock::time_point now);
    InDone take_pending_in();
    Clock::time_point next_due() const;
    void trace(const std::string& line) const;

    UsbLayout layout_;
    std::size_t queue_capacity_;
    mutable std::mutex lock_;
    std::condition_variable work_;
    std::deque<Reply> queue_;
    Clock::time_point last_in_{};          // when the last reply left
    Clock::time_point in_request_ended_{}; // since then, no IN request (while pending_ is empty)
    int completing_ = 0;                   // completions running outside the lock
    std::size_t queued_bytes_ = 0;
    uint64_t lost_ = 0;
    InDone pending_;
    std::size_t pending_max_ = 0;
    struct OutTransfer {
        OutDone done;
        std::vector<uint8_t> bytes;
        Clock::time_point ready;
    } out_;
    bool connected_ = true;
    int configuration_ = 0;
    bool out_stalled_ = false, in_stalled_ = false;
    bool fail_next_ = false, fail_next_in_ = false, lose_next_ = false, garble_next_ = false,
         duplicate_next_ = false;
    std::size_t truncate_next_ = SIZE_MAX;
    bool mute_ = false, out_nak_ = false;
    std::chrono::microseconds latency_{1000};
    bool zero_latency_ = false;
    bool custom_descriptors_ = false;
    DescriptorSet descriptors_;
    bool stopping_ = false;
    std::thread frames_;
};

} // namespace sim
