/*
 * Finds the board with the chosen USB id, opens it as a LibusbDevice, plugs it into Pnp and
 * unplugs it when it leaves. One worker thread handles a queue of events: arrivals and departures
 * from libusb's hot-plug callback, Gone events a device raises itself, and Look events that rescan
 * the bus, queued by look_again or once a second when hot-plug is unavailable. lock_ guards the
 * queue, board_device_, problem_ and the look counters; Open and the Pnp calls run with it
 * released. A board let go is lost() and kept in retired_ until destruction.
 */
#include "platform/usbhost/usb_host.h"

#include <libusb.h>

#include "platform/kernel/pnp.h"
#include "platform/usbhost/libusb_status.h"

namespace usbhost {

namespace {

// With hot-plug unavailable, a board plugged in is noticed within about this long.
constexpr auto kLookEvery = std::chrono::seconds(1); // without hot-plug events

// hotplug_event takes a reference, so the device outlives this callback until the worker has
// handled the event and drops it.
int LIBUSB_CALL on_hotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event,
                           void* host) {
    static_cast<UsbHost*>(host)->hotplug_event(device,
                                               event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
    return 0; // stay registered
}

std::string none_attached(UsbId id) {
    return "No board with USB id " + FormatUsbId(id) + " is attached.";
}

} // namespace

// problem_ starts as "none attached" so problem() has an answer before the first look. If the
// event loop failed, no worker starts, and look_again and the destructor then do nothing.
UsbHost::UsbHost(UsbId board, std::chrono::milliseconds first_look)
    : board_(board), problem_(none_attached(board)) {
    if (!loop_.ok()) {
        problem_ = loop_.problem();
        return;
    }
    worker_ = std::thread([this] { run(); });
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        // The boards already attached arrive through the callback too.
        libusb_hotplug_callback_handle handle = 0;
        hotplug_ = libusb_hotplug_register_callback(
                       loop_.context(),
                       static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                                         LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
                       LIBUSB_HOTPLUG_ENUMERATE, board_.vendor, board_.product,
                       LIBUSB_HOTPLUG_MATCH_ANY, on_hotplug, this, &handle) == LIBUSB_SUCCESS;
        // hotplug_ is true only if registration succeeded; otherwise run() queues its own timed
        // Looks.
        hotplug_handle_ = handle;
    }
    // Blocks for at most first_look while the first scan runs, so a board already attached is
    // normally plugged when the constructor returns.
    look_again(first_look);
}

// The callback is removed first so nothing new is queued, then the worker stops. The references
// held by events never handled are dropped, Pnp hears of a board still plugged, and only then are
// the devices freed.
UsbHost::~UsbHost() {
    if (!worker_.joinable()) {
        return;
    }
    if (hotplug_) {
        libusb_hotplug_deregister_callback(loop_.context(), hotplug_handle_);
    }
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    work_.notify_all();
    worker_.join();
    for (Event& event : events_) {
        if (event.device != nullptr) {
            libusb_unref_device(event.device);
        }
    }
    if (board_device_ != nullptr) {
        kernel::Pnp().Remove();
    }
    board_device_.reset();
    retired_.clear();
}

void UsbHost::hotplug_event(libusb_device* device, bool arrived) {
    queue({arrived ? EventKind::Arrived : EventKind::Left, libusb_ref_device(device)});
}

// Looks are counted as queued so that look_again can tell when its own scan has been done.
void UsbHost::queue(Event event) {
    {
        std::lock_guard guard(lock_);
        if (event.kind == EventKind::Look) {
            ++looks_queued_;
        }
        events_.push_back(event);
    }
    work_.notify_all();
}

bool UsbHost::plugged() const {
    std::lock_guard guard(lock_);
    return board_device_ != nullptr;
}

std::string UsbHost::problem() const {
    std::lock_guard guard(lock_);
    return board_device_ != nullptr ? std::string() : problem_;
}

void UsbHost::look_again(std::chrono::milliseconds limit) {
    if (!worker_.joinable()) {
        return;
    }
    // The ticket is the queued count this Look brings: with two queued and none done it is 3,
    // reached when looks_done_ becomes 3. The wait also ends on stopping_ or after limit, whether
    // or not the scan ran.
    uint64_t ticket = 0;
    {
        std::lock_guard guard(lock_);
        ticket = looks_queued_ + 1;
    }
    queue({EventKind::Look, nullptr});
    std::unique_lock guard(lock_);
    looked_.wait_for(guard, limit, [&] { return looks_done_ >= ticket || stopping_; });
}

// Handles one event at a time with lock_ released, then drops the device reference the event
// carried. A timed Look is counted in looks_queued_ as one from queue() is, so the two counters
// stay in step.
void UsbHost::run() {
    std::unique_lock guard(lock_);
    while (!stopping_) {
        if (events_.empty()) {
            if (!work_.wait_for(guard, kLookEvery,
                                [this] { return stopping_ || !events_.empty(); })) {
                if (!hotplug_) {
                    events_.push_back({EventKind::Look, nullptr});
                    ++looks_queued_;
                }
            }
            continue;
        }
        Event event = events_.front();
        events_.pop_front();
        guard.unlock();
        switch (event.kind) {
        case EventKind::Arrived:
            arrived(event.device);
            break;
        case EventKind::Left:
            left(event.device);
            break;
        case EventKind::Gone:
            let_go(event.board);
            break;
        case EventKind::Look:
            look();
            break;
        }
        if (event.device != nullptr) {
            libusb_unref_device(event.device);
        }
        guard.lock();
        if (event.kind == EventKind::Look) {
            ++looks_done_;
            looked_.notify_all();
        }
    }
}

bool UsbHost::matches(libusb_device* device) const {
    libusb_device_descriptor descriptor{};
    return libusb_get_device_descriptor(device, &descriptor) == LIBUSB_SUCCESS &&
           descriptor.idVendor == board_.vendor && descriptor.idProduct == board_.product;
}

// Only one board at a time: a matching arrival is ignored while one is plugged, and a failed Open
// leaves its message in problem_.
void UsbHost::arrived(libusb_device* device) {
    {
        std::lock_guard guard(lock_);
        if (board_device_ != nullptr) {
            return; // one board at a time: the first one found
        }
    }
    if (!matches(device)) {
        return;
    }
    std::string problem;
    std::unique_ptr<LibusbDevice> opened = LibusbDevice::Open(loop_, device, &problem);
    if (opened == nullptr) {
        std::lock_guard guard(lock_);
        problem_ = problem;
        return;
    }
    LibusbDevice* plugged = opened.get();
    // The Gone event names this device, so that let_go ignores it once a later board has taken its
    // place.
    opened->set_on_gone([this, plugged] { queue({EventKind::Gone, nullptr, plugged}); });
    {
        std::lock_guard guard(lock_);
        board_device_ = std::move(opened);
    }
    if (!NT_SUCCESS(kernel::Pnp().Plug(plugged))) {
        // The driver refused it (descriptors that fail its checks) or could
        // not start it, or it was pulled out meanwhile.
        const bool went_away = plugged->found_gone();
        std::lock_guard guard(lock_);
        problem_ = went_away ? OpenProblem(LIBUSB_ERROR_NO_DEVICE, plugged->node())
                             : "The board at " + plugged->node() +
                                   " was refused by the driver: its descriptors are not those "
                                   "of an EVK4417, or it did not answer.";
        // A refused board is lost() and kept, like one let go, rather than freed here.
        board_device_->lost();
        retired_.push_back(std::move(board_device_));
        return;
    }
}

// The departing device is matched to the plugged board by bus number and address.
void UsbHost::left(libusb_device* device) {
    {
        std::lock_guard guard(lock_);
        if (board_device_ == nullptr ||
            board_device_->bus_number() != libusb_get_bus_number(device) ||
            board_device_->address() != libusb_get_device_address(device)) {
            return;
        }
    }
    let_go();
}

// A null board (from left or look) lets go whatever is plugged; a board named by a Gone event is
// let go only if it is still the one plugged.
void UsbHost::let_go(const LibusbDevice* board) {
    std::unique_ptr<LibusbDevice> gone;
    {
        std::lock_guard guard(lock_);
        // A board let go already stays in retired_, so its address is
        // never that of a board plugged in after it.
        if (board_device_ == nullptr || (board != nullptr && board_device_.get() != board)) {
            return;
        }
        gone = std::move(board_device_);
        problem_ = none_attached(board_);
    }
    // The driver hears of the removal first, as it would on Windows; its
    // requests under way fail with the device gone.
    kernel::Pnp().SurpriseRemove();
    gone->lost();
    std::lock_guard guard(lock_);
    retired_.push_back(std::move(gone));
}

// Rescans the bus: lets go a plugged board whose bus and address are no longer listed, and opens
// the first matching device if none is plugged. A failed listing changes nothing but problem_.
void UsbHost::look() {
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(loop_.context(), &list);
    if (count < 0) {
        std::lock_guard guard(lock_);
        problem_ = std::string("The USB bus cannot be listed: ") +
                   libusb_strerror(static_cast<libusb_error>(count)) + ".";
        return;
    }
    bool still_there = false;
    libusb_device* candidate = nullptr;
    {
        std::lock_guard guard(lock_);
        for (ssize_t i = 0; i < count; ++i) {
            if (board_device_ != nullptr &&
                board_device_->bus_number() == libusb_get_bus_number(list[i]) &&
                board_device_->address() == libusb_get_device_address(list[i])) {
                still_there = true;
            }
        }
        if (board_device_ == nullptr) {
            problem_ = none_attached(board_);
        }
    }
    // This may pick the board already plugged; arrived is then not called, since plugged() is
    // still true.
    for (ssize_t i = 0; i < count && candidate == nullptr; ++i) {
        if (matches(list[i])) {
            candidate = list[i];
        }
    }
    if (plugged() && !still_there) {
        let_go();
    }
    if (!plugged() && candidate != nullptr) {
        arrived(candidate);
    }
    // Freed last, since candidate points into this list and arrived uses it.
    libusb_free_device_list(list, 1);
}

} // namespace usbhost
