// A real board below the stand-in's bus, reached through libusb: its
// interface claimed exclusively, its bulk endpoints driven by asynchronous
// transfers that complete on the event loop's thread.
//
// The board sends each reply as one short packet and, on Windows, keeps it
// while the host has no IN request outstanding. A Linux host that asked
// only when the driver asks would leave the board's controller waiting
// whenever the event thread runs late, so IN transfers are kept in flight
// ahead of the driver (kReadAhead of them): replies that arrive wait here,
// in order, for the driver's next request. The slots bound what waits
// here; beyond them the board keeps its replies, as it does on Windows.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/kernel/usb_device_interface.h"
#include "platform/usbhost/event_loop.h"

struct libusb_device;
struct libusb_device_handle;
struct libusb_transfer;

namespace usbhost {

class LibusbDevice final : public kernel::UsbDeviceInterface {
  public:
    static constexpr int kReadAhead = 32;
    static constexpr uint8_t kInterface = 0;
    static constexpr uint8_t kConfiguration = 1;

    // Opens the device and claims its interface for this program alone.
    // Null with *problem set to a message for the person at the desk when
    // it cannot (in use by another program, no permission on the node, gone).
    static std::unique_ptr<LibusbDevice> Open(EventLoop& loop, libusb_device* device,
                                              std::string* problem);
    ~LibusbDevice() override;
    LibusbDevice(const LibusbDevice&) = delete;
    LibusbDevice& operator=(const LibusbDevice&) = delete;

    // The device node, "/dev/bus/usb/BBB/DDD".
    const std::string& node() const { return node_; }
    uint8_t bus_number() const { return bus_; }
    uint8_t address() const { return address_; }

    // The board was pulled out: everything fails with NoDevice from now on,
    // transfers in flight are taken back and the device is let go. Not on
    // the event thread.
    void lost();
    // Whether a transfer or a request found the device gone (before anyone
    // said so).
    bool found_gone() const;
    // Runs when a transfer, a submission or a request first finds the
    // device gone (on the event thread, or on the thread of the request
    // that found it), so that its owner can report the removal without
    // waiting for the hot-plug event; not once the owner has let it go.
    // Set before the device is plugged in.
    void set_on_gone(std::function<void()> on_gone) { on_gone_ = std::move(on_gone); }

    // ---- the bus's side -------------------------------------------------
    kernel::UsbStatus control(const kernel::SetupPacket& setup, uint8_t* data,
                              std::size_t* transferred) override;
    kernel::UsbStatus submit_out(uint8_t endpoint, const uint8_t* data, std::size_t length,
                                 OutDone done) override;
    void cancel_out() override;
    kernel::UsbStatus submit_in(uint8_t endpoint, std::size_t max_length, InDone done) override;
    void cancel_in() override;
    kernel::UsbStatus reset_pipe(uint8_t endpoint) override;
    kernel::UsbStatus cycle_port() override;

  private:
    struct Slot {
        libusb_transfer* transfer = nullptr;
        std::vector<uint8_t> buffer;
        bool in_flight = false;
    };
    struct Reply {
        kernel::UsbStatus status;
        std::vector<uint8_t> bytes;
    };

    LibusbDevice(EventLoop& loop, libusb_device_handle* handle, std::string node);
    // Completions (on the event thread). Each transfer's user data is its
    // device, which may have been freed since: see live_devices().
    static void in_completed(libusb_transfer* transfer);
    static void out_completed(libusb_transfer* transfer);
    Slot* slot_of(const libusb_transfer* transfer);
    // With lock_ held: submits idle slots while the replies waiting and the
    // transfers in flight leave room.
    void read_ahead();
    // Takes the IN transfers back and waits (bounded) until they are.
    void stop_reading(std::unique_lock<std::mutex>& lock);
    // With lock_ held: takes the outstanding request and the oldest
    // waiting reply, if there are both, for the caller to hand over once
    // it has let go of the lock.
    bool take_delivery(InDone* done, Reply* reply);
    kernel::UsbStatus set_configuration(uint16_t value);
    bool gone() const;
    // The status of a request waited for (not a transfer's completion),
    // without lock_ held. One that found the device gone is noted, and
    // told as a transfer's finding is.
    kernel::UsbStatus request_status(int libusb_result);
    // With lock_ held, on the event thread: once the last transfer of a
    // device let go has ended, its kept handle is closed.
    void close_kept_handle_if_all_back();
    // With lock_ held: a submission found the device gone. Noted, and
    // told (from the event thread) as a completion's finding is.
    void submission_found_gone();

    EventLoop& loop_;
    libusb_device_handle* handle_;
    // The handle lost() could not close, transfers of its being still out:
    // closed once they have all ended, so that the node is let go.
    libusb_device_handle* kept_handle_ = nullptr;
    std::string node_;
    uint8_t bus_ = 0, address_ = 0;
    uint8_t in_endpoint_ = 0x82, out_endpoint_ = 0x02;
    std::size_t in_packet_ = 64;

    // Held shared by every call that uses the handle, and alone by lost(),
    // which closes it.
    std::shared_mutex handle_lock_;
    mutable std::mutex lock_;
    std::condition_variable slots_back_;
    bool gone_ = false;       // lost() said so
    bool found_gone_ = false; // a transfer said so
    bool configured_ = false;
    bool reading_ = false; // read-ahead allowed (configured, not paused)
    bool in_stalled_ = false, out_stalled_ = false;
    Slot slots_[kReadAhead];
    int in_flight_ = 0;
    std::deque<Reply> replies_;
    InDone pending_;
    std::size_t pending_max_ = 0;

    libusb_transfer* out_ = nullptr;
    std::vector<uint8_t> out_buffer_;
    OutDone out_done_;
    bool out_in_flight_ = false;
    std::condition_variable out_back_;
    std::function<void()> on_gone_;
};

} // namespace usbhost
