// The real USB bus below the stand-in: watches for the board (matched by
// vendor and product id), opens and claims it when it arrives, and tells
// Plug and Play of its arrival and of its removal, as the Windows bus
// driver does. The function driver must be loaded before the host starts.
//
// Hot-plug events come from libusb where it has them (udev); elsewhere the
// bus is looked at again every second. Arrivals and removals are handled on
// a thread of their own: opening a device and the driver's start requests
// need the event thread free.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/usbhost/board_id.h"
#include "platform/usbhost/event_loop.h"
#include "platform/usbhost/libusb_device.h"

struct libusb_device;

namespace usbhost {

class UsbHost {
  public:
    // Starts watching the bus and waits (at most `first_look`) until the
    // boards already attached have been looked at.
    explicit UsbHost(UsbId board,
                     std::chrono::milliseconds first_look = std::chrono::milliseconds(3000));
    // Removes the board from Plug and Play, lets it go and stops.
    ~UsbHost();
    UsbHost(const UsbHost&) = delete;
    UsbHost& operator=(const UsbHost&) = delete;

    UsbId board_id() const { return board_; }
    // Whether a board is plugged in (opened, claimed and handed to Plug
    // and Play).
    bool plugged() const;
    // Looks at the bus again now, when no board is plugged in (a board
    // another program has let go of, a node whose permission was fixed),
    // and waits at most `limit` for the look to end.
    void look_again(std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
    // Why no board is plugged in, for the person at the desk: none
    // attached, in use by another program, no permission on its node.
    // Empty while a board is plugged in.
    std::string problem() const;

    // For the hot-plug callback (event thread): queues the event.
    void hotplug_event(libusb_device* device, bool arrived);

  private:
    enum class EventKind { Arrived, Left, Gone, Look };
    struct Event {
        EventKind kind;
        libusb_device* device = nullptr; // referenced while queued
        // Gone: the board a transfer found gone. Its news may come after
        // the board was let go and another one plugged in, which stays.
        const LibusbDevice* board = nullptr;
    };

    void queue(Event event);
    void run();
    void arrived(libusb_device* device);
    void left(libusb_device* device);
    // The plugged board is gone (when it is `board`, if one is named):
    // surprise removal.
    void let_go(const LibusbDevice* board = nullptr);
    void look(); // compares the bus with what is plugged in
    bool matches(libusb_device* device) const;

    UsbId board_;
    EventLoop loop_;
    bool hotplug_ = false;
    int hotplug_handle_ = 0;

    mutable std::mutex lock_;
    std::condition_variable work_;
    std::condition_variable looked_;
    std::deque<Event> events_;
    uint64_t looks_queued_ = 0, looks_done_ = 0;
    bool stopping_ = false;
    std::unique_ptr<LibusbDevice> board_device_;
    // Devices pulled out stay until the end: Plug and Play may still hold
    // them while their last handle is open.
    std::vector<std::unique_ptr<LibusbDevice>> retired_;
    std::string problem_;
    std::thread worker_;
};

} // namespace usbhost
