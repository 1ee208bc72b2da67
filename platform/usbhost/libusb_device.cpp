#include "platform/usbhost/libusb_device.h"

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "platform/usbhost/libusb_status.h"

namespace usbhost {

using kernel::UsbStatus;

namespace {

constexpr unsigned kControlTimeoutMs = 1000;
// The driver bounds its own writes and cancels them; this only keeps a
// transfer the driver has forgotten from waiting for ever.
constexpr unsigned kOutTimeoutMs = 10000;
// How long taking transfers back may wait for the event thread.
constexpr auto kTakeBackLimit = std::chrono::seconds(2);
constexpr uint8_t kSetConfiguration = 9;
constexpr uint8_t kVendorRequest = 2;
constexpr uint16_t kVendorFlush = 1;

// The devices whose transfers may still complete into them. A transfer
// that ends after its device was freed (it had not come back when the
// device was let go: a slow host, or the late news of a pull) finds its
// device missing here and only frees itself. Held through a whole
// completion, so that no device is freed under one.
std::mutex& live_lock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::set<const LibusbDevice*>& live_devices() {
    static auto* devices = new std::set<const LibusbDevice*>;
    return *devices;
}

// The handles of devices freed while transfers of theirs were still out:
// each is closed once the last of those has ended. Under live_lock.
struct OrphanedHandle {
    int transfers_out = 0;
    EventLoop* loop = nullptr;
};
std::map<libusb_device_handle*, OrphanedHandle>& orphaned_handles() {
    static auto* handles = new std::map<libusb_device_handle*, OrphanedHandle>;
    return *handles;
}

void close_handle(libusb_device_handle* handle) {
    libusb_release_interface(handle, LibusbDevice::kInterface);
    libusb_close(handle);
}

// A transfer of a freed device has ended (on the event thread, live_lock
// held): it is freed, and after the last one its handle is closed. The
// close waits for the event thread to be done with the completion, as
// libusb may use the handle until the callback has returned.
void end_orphaned_transfer(libusb_transfer* transfer) {
    libusb_device_handle* handle = transfer->dev_handle;
    libusb_free_transfer(transfer);
    auto& orphans = orphaned_handles();
    const auto it = orphans.find(handle);
    if (it == orphans.end() || --it->second.transfers_out > 0) {
        return;
    }
    EventLoop* loop = it->second.loop;
    orphans.erase(it);
    loop->defer([handle] { close_handle(handle); });
}

std::string node_of(libusb_device* device) {
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", libusb_get_bus_number(device),
                  libusb_get_device_address(device));
    return node;
}

} // namespace

std::unique_ptr<LibusbDevice> LibusbDevice::Open(EventLoop& loop, libusb_device* device,
                                                 std::string* problem) {
    const std::string node = node_of(device);
    libusb_device_handle* handle = nullptr;
    int result = libusb_open(device, &handle);
    if (result != LIBUSB_SUCCESS) {
        *problem = OpenProblem(result, node);
        return nullptr;
    }
    int configuration = 0;
    if (libusb_get_configuration(handle, &configuration) == LIBUSB_SUCCESS &&
        configuration != kConfiguration) {
        result = libusb_set_configuration(handle, kConfiguration);
    }
    if (result == LIBUSB_SUCCESS) {
        // Another program's claim shows as busy: the board is not shared.
        result = libusb_claim_interface(handle, kInterface);
    }
    if (result != LIBUSB_SUCCESS) {
        *problem = OpenProblem(result, node);
        libusb_close(handle);
        return nullptr;
    }
    std::unique_ptr<LibusbDevice> opened(new LibusbDevice(loop, handle, node));
    opened->bus_ = libusb_get_bus_number(device);
    opened->address_ = libusb_get_device_address(device);
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) == LIBUSB_SUCCESS) {
        if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
            const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
            for (int i = 0; i < alt.bNumEndpoints; ++i) {
                const libusb_endpoint_descriptor& e = alt.endpoint[i];
                if ((e.bmAttributes & 3) != LIBUSB_TRANSFER_TYPE_BULK) {
                    continue;
                }
                if (e.bEndpointAddress & LIBUSB_ENDPOINT_IN) {
                    opened->in_endpoint_ = e.bEndpointAddress;
                    opened->in_packet_ = std::max<std::size_t>(e.wMaxPacketSize & 0x7FF, 8);
                } else {
                    opened->out_endpoint_ = e.bEndpointAddress;
                }
            }
        }
        libusb_free_config_descriptor(config);
    }
    for (Slot& slot : opened->slots_) {
        slot.buffer.resize(opened->in_packet_);
    }
    return opened;
}

LibusbDevice::LibusbDevice(EventLoop& loop, libusb_device_handle* handle, std::string node)
    : loop_(loop), handle_(handle), node_(std::move(node)) {
    for (Slot& slot : slots_) {
        slot.transfer = libusb_alloc_transfer(0);
    }
    out_ = libusb_alloc_transfer(0);
    std::lock_guard live(live_lock());
    live_devices().insert(this);
}

LibusbDevice::~LibusbDevice() {
    lost();
    // A reply handed over through the loop must not reach this object
    // once it is gone.
    loop_.flush();
    // From here nothing reaches this object: a completion under way ends
    // first, and the transfers still out free themselves when they end,
    // the last of them closing the handle lost() had to keep.
    bool close_now = false;
    {
        std::lock_guard live(live_lock());
        live_devices().erase(this);
        std::lock_guard guard(lock_);
        int still_out = 0;
        for (Slot& slot : slots_) {
            if (slot.in_flight) {
                ++still_out;
            } else {
                libusb_free_transfer(slot.transfer);
            }
        }
        if (out_in_flight_) {
            ++still_out;
        } else {
            libusb_free_transfer(out_);
        }
        if (kept_handle_ != nullptr && still_out > 0) {
            orphaned_handles()[kept_handle_] = {still_out, &loop_};
        }
        close_now = kept_handle_ != nullptr && still_out == 0;
    }
    // Outside the locks: closing interrupts the event thread, which may be
    // waiting for them in a completion.
    if (close_now) {
        close_handle(kept_handle_);
    }
}

void LibusbDevice::lost() {
    InDone pending;
    std::unique_lock lock(lock_);
    if (gone_) {
        return;
    }
    gone_ = true;
    stop_reading(lock);
    if (out_in_flight_) {
        libusb_cancel_transfer(out_);
        out_back_.wait_for(lock, kTakeBackLimit, [this] { return !out_in_flight_; });
    }
    pending = std::move(pending_);
    pending_ = nullptr;
    replies_.clear();
    const bool all_back = in_flight_ == 0 && !out_in_flight_;
    if (!all_back) {
        // A transfer that has not come back keeps the handle it belongs
        // to until it ends; the last one to end closes it.
        kept_handle_ = handle_;
    }
    lock.unlock();
    if (pending) {
        pending(UsbStatus::NoDevice, {});
    }
    std::unique_lock handle_guard(handle_lock_);
    if (handle_ != nullptr && all_back) {
        close_handle(handle_);
    }
    handle_ = nullptr;
}

void LibusbDevice::close_kept_handle_if_all_back() {
    if (kept_handle_ == nullptr || in_flight_ != 0 || out_in_flight_) {
        return;
    }
    libusb_device_handle* handle = kept_handle_;
    kept_handle_ = nullptr;
    // From the event thread, once this completion is over: libusb may use
    // the handle until the callback has returned.
    loop_.defer([handle] { close_handle(handle); });
}

bool LibusbDevice::found_gone() const {
    std::lock_guard guard(lock_);
    return found_gone_;
}

void LibusbDevice::stop_reading(std::unique_lock<std::mutex>& lock) {
    reading_ = false;
    for (Slot& slot : slots_) {
        if (slot.in_flight) {
            libusb_cancel_transfer(slot.transfer);
        }
    }
    if (!loop_.on_event_thread()) {
        slots_back_.wait_for(lock, kTakeBackLimit, [this] { return in_flight_ == 0; });
    }
}

void LibusbDevice::read_ahead() {
    if (!reading_ || gone_ || found_gone_) {
        return;
    }
    for (Slot& slot : slots_) {
        if (replies_.size() + static_cast<std::size_t>(in_flight_) >= kReadAhead) {
            return;
        }
        if (slot.in_flight) {
            continue;
        }
        libusb_fill_bulk_transfer(slot.transfer, handle_, in_endpoint_, slot.buffer.data(),
                                  static_cast<int>(slot.buffer.size()), in_completed, this, 0);
        const int result = libusb_submit_transfer(slot.transfer);
        if (result != LIBUSB_SUCCESS) {
            // Nothing more is read ahead until the driver asks again.
            reading_ = false;
            if (result == LIBUSB_ERROR_NO_DEVICE) {
                submission_found_gone();
                replies_.push_back({UsbStatus::NoDevice, {}});
            } else if (in_flight_ == 0 && replies_.empty()) {
                replies_.push_back({StatusOfError(result), {}});
            }
            return;
        }
        slot.in_flight = true;
        ++in_flight_;
    }
}

bool LibusbDevice::take_delivery(InDone* done, Reply* reply) {
    if (!pending_ || replies_.empty()) {
        return false;
    }
    *done = std::move(pending_);
    pending_ = nullptr;
    *reply = std::move(replies_.front());
    replies_.pop_front();
    if (reply->bytes.size() > pending_max_) {
        reply->bytes.resize(pending_max_);
    }
    read_ahead();
    return true;
}

LibusbDevice::Slot* LibusbDevice::slot_of(const libusb_transfer* transfer) {
    for (Slot& slot : slots_) {
        if (slot.transfer == transfer) {
            return &slot;
        }
    }
    return nullptr;
}

void LibusbDevice::in_completed(libusb_transfer* transfer) {
    std::lock_guard live(live_lock());
    auto* self = static_cast<LibusbDevice*>(transfer->user_data);
    Slot* slot = live_devices().count(self) != 0 ? self->slot_of(transfer) : nullptr;
    if (slot == nullptr) {
        end_orphaned_transfer(transfer); // its device is gone
        return;
    }
    std::unique_lock lock(self->lock_);
    slot->in_flight = false;
    --self->in_flight_;
    const UsbStatus status = StatusOfTransfer(transfer->status);
    bool gone_now = false;
    switch (status) {
    case UsbStatus::Ok:
        if (transfer->actual_length > 0) {
            self->replies_.push_back(
                {UsbStatus::Ok,
                 std::vector<uint8_t>(slot->buffer.begin(),
                                      slot->buffer.begin() + transfer->actual_length)});
        }
        break;
    case UsbStatus::Stall:
        // The endpoint is halted until the driver resets its pipe; the
        // replies that came before the stall go first.
        self->reading_ = false;
        if (!self->in_stalled_) {
            self->in_stalled_ = true;
            self->replies_.push_back({UsbStatus::Stall, {}});
        }
        break;
    case UsbStatus::NoDevice:
        self->reading_ = false;
        if (!self->found_gone_) {
            self->found_gone_ = true;
            gone_now = !self->gone_; // the owner let it go already
            self->replies_.push_back({UsbStatus::NoDevice, {}});
        }
        break;
    case UsbStatus::Cancelled:
        break;
    default:
        // A failed transfer: the driver hears of it in turn; reading goes
        // on when it asks again, so a board that keeps failing is not
        // asked without end.
        self->reading_ = false;
        self->replies_.push_back({status, {}});
        break;
    }
    self->slots_back_.notify_all();
    self->close_kept_handle_if_all_back();
    self->read_ahead();
    InDone done;
    Reply reply{UsbStatus::Ok, {}};
    const bool give = self->take_delivery(&done, &reply);
    auto on_gone = gone_now ? self->on_gone_ : nullptr;
    lock.unlock();
    if (give) {
        done(reply.status, std::move(reply.bytes));
    }
    if (on_gone) {
        on_gone();
    }
}

void LibusbDevice::out_completed(libusb_transfer* transfer) {
    std::lock_guard live(live_lock());
    auto* self = static_cast<LibusbDevice*>(transfer->user_data);
    if (live_devices().count(self) == 0 || self->out_ != transfer) {
        end_orphaned_transfer(transfer); // its device is gone
        return;
    }
    std::unique_lock lock(self->lock_);
    self->out_in_flight_ = false;
    const UsbStatus status = StatusOfTransfer(transfer->status);
    bool gone_now = false;
    if (status == UsbStatus::Stall) {
        self->out_stalled_ = true;
    } else if (status == UsbStatus::NoDevice && !self->found_gone_) {
        self->found_gone_ = true;
        gone_now = !self->gone_; // the owner let it go already
    }
    self->close_kept_handle_if_all_back();
    OutDone done = std::move(self->out_done_);
    self->out_done_ = nullptr;
    const std::size_t sent = status == UsbStatus::Ok ? transfer->actual_length : 0;
    self->out_back_.notify_all();
    auto on_gone = gone_now ? self->on_gone_ : nullptr;
    lock.unlock();
    if (done) {
        done(status, sent);
    }
    if (on_gone) {
        on_gone();
    }
}

UsbStatus LibusbDevice::control(const kernel::SetupPacket& setup, uint8_t* data,
                                std::size_t* transferred) {
    *transferred = 0;
    const int type = (setup.request_type >> 5) & 3;
    if (type == 0 && setup.request == kSetConfiguration) {
        return set_configuration(setup.value);
    }
    std::shared_lock handle_guard(handle_lock_);
    if (handle_ == nullptr || gone()) {
        return UsbStatus::NoDevice;
    }
    const int result =
        libusb_control_transfer(handle_, setup.request_type, setup.request, setup.value,
                                setup.index, data, setup.length, kControlTimeoutMs);
    if (result < 0) {
        return request_status(result);
    }
    *transferred = static_cast<std::size_t>(result);
    if (type == 2 && setup.request == kVendorRequest && setup.value == kVendorFlush) {
        // The board drops the replies it holds; those read ahead are
        // replies it would still hold on a host that did not read ahead.
        std::lock_guard guard(lock_);
        std::erase_if(replies_, [](const Reply& r) { return r.status == UsbStatus::Ok; });
    }
    return UsbStatus::Ok;
}

// The board's configuration was set when it was opened (an interface
// cannot be claimed without one), so selecting it starts the reading, and
// unconfiguring stops it; the board keeps its configuration and stays
// claimed while this program holds it.
UsbStatus LibusbDevice::set_configuration(uint16_t value) {
    std::shared_lock handle_guard(handle_lock_);
    std::unique_lock lock(lock_);
    if (handle_ == nullptr || gone_ || found_gone_) {
        return UsbStatus::NoDevice;
    }
    if (value == 0) {
        configured_ = false;
        stop_reading(lock);
        return UsbStatus::Ok;
    }
    if (value != kConfiguration) {
        return UsbStatus::Stall; // a configuration the board does not have
    }
    configured_ = true;
    reading_ = !in_stalled_;
    read_ahead();
    return UsbStatus::Ok;
}

UsbStatus LibusbDevice::request_status(int libusb_result) {
    const UsbStatus status = StatusOfError(libusb_result);
    if (status != UsbStatus::NoDevice) {
        return status;
    }
    std::unique_lock lock(lock_);
    if (found_gone_) {
        return status;
    }
    found_gone_ = true;
    auto on_gone = gone_ ? nullptr : on_gone_;
    lock.unlock();
    if (on_gone) {
        on_gone();
    }
    return status;
}

void LibusbDevice::submission_found_gone() {
    if (found_gone_) {
        return;
    }
    found_gone_ = true;
    if (!gone_ && on_gone_) {
        loop_.defer(on_gone_); // not under lock_, and not on the submitter's thread
    }
}

bool LibusbDevice::gone() const {
    std::lock_guard guard(lock_);
    return gone_ || found_gone_;
}

UsbStatus LibusbDevice::submit_out(uint8_t endpoint, const uint8_t* data, std::size_t length,
                                   OutDone done) {
    std::shared_lock handle_guard(handle_lock_);
    std::lock_guard guard(lock_);
    if (handle_ == nullptr || gone_ || found_gone_) {
        return UsbStatus::NoDevice;
    }
    if (endpoint != out_endpoint_ || !configured_ || out_in_flight_) {
        return UsbStatus::BadRequest;
    }
    if (out_stalled_) {
        return UsbStatus::Stall;
    }
    out_buffer_.assign(data, data + length);
    libusb_fill_bulk_transfer(out_, handle_, endpoint, out_buffer_.data(),
                              static_cast<int>(out_buffer_.size()), out_completed, this,
                              kOutTimeoutMs);
    // Completion waits for this lock, so it cannot run before out_done_ is set.
    const int result = libusb_submit_transfer(out_);
    if (result != LIBUSB_SUCCESS) {
        const UsbStatus status = StatusOfError(result);
        if (status == UsbStatus::Stall) {
            out_stalled_ = true;
        } else if (status == UsbStatus::NoDevice) {
            submission_found_gone();
        }
        return status == UsbStatus::Ok ? UsbStatus::Error : status;
    }
    out_done_ = std::move(done);
    out_in_flight_ = true;
    return UsbStatus::Ok;
}

void LibusbDevice::cancel_out() {
    std::lock_guard guard(lock_);
    if (out_in_flight_) {
        libusb_cancel_transfer(out_); // completes as cancelled on the event thread
    }
}

UsbStatus LibusbDevice::submit_in(uint8_t endpoint, std::size_t max_length, InDone done) {
    std::shared_lock handle_guard(handle_lock_);
    std::lock_guard guard(lock_);
    if (handle_ == nullptr || gone_ || (found_gone_ && replies_.empty())) {
        return UsbStatus::NoDevice;
    }
    if (endpoint != in_endpoint_ || !configured_ || pending_) {
        return UsbStatus::BadRequest;
    }
    if (in_stalled_ && replies_.empty()) {
        return UsbStatus::Stall;
    }
    pending_ = std::move(done);
    pending_max_ = max_length;
    if (!reading_ && !in_stalled_ && !found_gone_) {
        reading_ = true; // asked again after a failed transfer
        read_ahead();
    }
    if (!replies_.empty()) {
        // Never from this call: the reply is handed over on the event thread.
        loop_.defer([this] {
            std::lock_guard live(live_lock());
            if (live_devices().count(this) == 0) {
                return; // freed after a flush that gave up waiting
            }
            std::unique_lock lock(lock_);
            InDone give;
            Reply reply{UsbStatus::Ok, {}};
            if (!take_delivery(&give, &reply)) {
                return;
            }
            lock.unlock();
            give(reply.status, std::move(reply.bytes));
        });
    }
    return UsbStatus::Ok;
}

void LibusbDevice::cancel_in() {
    std::unique_lock lock(lock_);
    InDone done = std::move(pending_);
    pending_ = nullptr;
    lock.unlock();
    if (done) {
        done(UsbStatus::Cancelled, {});
    }
}

UsbStatus LibusbDevice::reset_pipe(uint8_t endpoint) {
    std::shared_lock handle_guard(handle_lock_);
    std::unique_lock lock(lock_);
    if (handle_ == nullptr || gone_ || found_gone_) {
        return UsbStatus::NoDevice;
    }
    if (endpoint == out_endpoint_) {
        lock.unlock();
        const int result = libusb_clear_halt(handle_, endpoint);
        lock.lock();
        if (result == LIBUSB_SUCCESS) {
            out_stalled_ = false;
        }
        lock.unlock();
        return request_status(result);
    }
    if (endpoint != in_endpoint_) {
        return UsbStatus::BadRequest;
    }
    // The transfers read ahead come back first: clearing a halt under
    // transfers in flight would race them.
    stop_reading(lock);
    lock.unlock();
    const int result = libusb_clear_halt(handle_, endpoint);
    lock.lock();
    if (result == LIBUSB_SUCCESS) {
        in_stalled_ = false;
        std::erase_if(replies_, [](const Reply& r) { return r.status == UsbStatus::Stall; });
    }
    reading_ = configured_ && !in_stalled_;
    read_ahead();
    lock.unlock();
    return request_status(result);
}

UsbStatus LibusbDevice::cycle_port() {
    std::shared_lock handle_guard(handle_lock_);
    std::unique_lock lock(lock_);
    if (handle_ == nullptr || gone_ || found_gone_) {
        return UsbStatus::NoDevice;
    }
    stop_reading(lock);
    lock.unlock();
    // The reset keeps the claim; a board that comes back as a new device
    // is found again by the hot-plug monitor.
    const int result = libusb_reset_device(handle_);
    lock.lock();
    if (result == LIBUSB_SUCCESS) {
        in_stalled_ = out_stalled_ = false;
        std::erase_if(replies_, [](const Reply& r) { return r.status == UsbStatus::Stall; });
    }
    reading_ = configured_ && !in_stalled_;
    read_ahead();
    lock.unlock();
    return request_status(result);
}

} // namespace usbhost
