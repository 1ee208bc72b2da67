#include "sim/usb/usb_device.h"

#include <cstdio>

namespace sim {

namespace {

constexpr uint8_t kGetDescriptor = 6;
constexpr uint8_t kSetConfiguration = 9;

std::string hex(const uint8_t* data, std::size_t n, std::size_t limit = 24) {
    std::string out;
    char buf[4];
    for (std::size_t i = 0; i < n && i < limit; ++i) {
        std::snprintf(buf, sizeof buf, "%02X ", data[i]);
        out += buf;
    }
    if (n > limit) {
        out += "...";
    }
    return out;
}

} // namespace

const char* UsbStatusText(UsbStatus status) {
    switch (status) {
    case UsbStatus::Ok:
        return "ok";
    case UsbStatus::Stall:
        return "endpoint stalled";
    case UsbStatus::Error:
        return "transfer error";
    case UsbStatus::Cancelled:
        return "cancelled";
    case UsbStatus::NoDevice:
        return "device not connected";
    case UsbStatus::BadRequest:
        return "request not supported";
    }
    return "?";
}

UsbDevice::UsbDevice(UsbLayout layout, std::size_t queue_bytes)
    : layout_(layout), queue_capacity_(queue_bytes) {}

void UsbDevice::trace(const std::string& line) const {
    if (on_trace) {
        on_trace(line);
    }
}

std::vector<uint8_t> UsbDevice::descriptor(uint8_t type, uint8_t index) const {
    return UsbDescriptor(layout_, type, index);
}

UsbStatus UsbDevice::control(const SetupPacket& setup, uint8_t* data, std::size_t* transferred) {
    std::unique_lock lock(lock_);
    *transferred = 0;
    if (!connected_) {
        return UsbStatus::NoDevice;
    }
    const int type = (setup.request_type >> 5) & 3;
    if (type == 0 && setup.request == kGetDescriptor && (setup.request_type & 0x80)) {
        auto d =
            descriptor(static_cast<uint8_t>(setup.value >> 8), static_cast<uint8_t>(setup.value));
        trace("USB GET_DESCRIPTOR type " + std::to_string(setup.value >> 8) + " index " +
              std::to_string(setup.value & 0xFF));
        if (d.empty()) {
            return UsbStatus::Stall;
        }
        const std::size_t n = std::min<std::size_t>(d.size(), setup.length);
        std::copy(d.begin(), d.begin() + n, data);
        *transferred = n;
        return UsbStatus::Ok;
    }
    if (type == 0 && setup.request == kSetConfiguration) {
        configuration_ = setup.value;
        trace("USB SET_CONFIGURATION " + std::to_string(setup.value));
        return UsbStatus::Ok;
    }
    if (type == 2 && setup.request == kVendorRequest && !(setup.request_type & 0x80)) {
        trace("USB VENDOR 2 value " + std::to_string(setup.value));
        if (setup.value == 1) {
            queue_.clear();
            queued_bytes_ = 0;
        }
        lock.unlock();
        if (on_vendor) {
            on_vendor(setup.value);
        }
        return UsbStatus::Ok;
    }
    return UsbStatus::Stall;
}

UsbStatus UsbDevice::bulk_out(uint8_t endpoint, const uint8_t* data, std::size_t length,
                              std::size_t* transferred) {
    std::unique_lock lock(lock_);
    *transferred = 0;
    if (!connected_) {
        return UsbStatus::NoDevice;
    }
    if (endpoint != kOutEndpoint || configuration_ == 0) {
        return UsbStatus::BadRequest;
    }
    if (out_stalled_) {
        return UsbStatus::Stall;
    }
    if (fail_next_) {
        fail_next_ = false;
        trace("USB OUT  fault: transfer error");
        return UsbStatus::Error;
    }
    trace("USB OUT  " + hex(data, length));
    *transferred = length;
    lock.unlock();
    if (on_bulk_out) {
        on_bulk_out(data, length);
    }
    return UsbStatus::Ok;
}

UsbStatus UsbDevice::submit_in(uint8_t endpoint, std::size_t max_length, InDone done) {
    std::unique_lock lock(lock_);
    UsbStatus refused = UsbStatus::Ok;
    if (!connected_) {
        refused = UsbStatus::NoDevice;
    } else if (endpoint != kInEndpoint || configuration_ == 0 || pending_) {
        refused = UsbStatus::BadRequest;
    } else if (in_stalled_) {
        refused = UsbStatus::Stall;
    }
    if (refused != UsbStatus::Ok) {
        return refused;
    }
    pending_ = std::move(done);
    pending_max_ = max_length;
    deliver(lock);
    return UsbStatus::Ok;
}

// Completes the outstanding IN request with the next reply, outside the lock.
void UsbDevice::deliver(std::unique_lock<std::mutex>& lock) {
    while (pending_ && !queue_.empty()) {
        std::vector<uint8_t> reply = std::move(queue_.front());
        queue_.pop_front();
        queued_bytes_ -= reply.size();
        if (lose_next_) {
            lose_next_ = false;
            trace("USB IN   fault: reply lost (" + std::to_string(reply.size()) + " bytes)");
            continue;
        }
        InDone done = std::move(pending_);
        pending_ = nullptr;
        UsbStatus status = UsbStatus::Ok;
        if (fail_next_) {
            fail_next_ = false;
            status = UsbStatus::Error;
            reply.clear();
            trace("USB IN   fault: transfer error");
        } else {
            if (reply.size() > pending_max_) {
                reply.resize(pending_max_);
            }
            trace("USB IN   " + hex(reply.data(), reply.size()) + "(" +
                  std::to_string(reply.size()) + " bytes)");
        }
        lock.unlock();
        done(status, std::move(reply));
        lock.lock();
    }
}

void UsbDevice::cancel_in() {
    std::unique_lock lock(lock_);
    InDone done = std::move(pending_);
    pending_ = nullptr;
    lock.unlock();
    if (done) {
        done(UsbStatus::Cancelled, {});
    }
}

UsbStatus UsbDevice::reset_pipe(uint8_t endpoint) {
    std::lock_guard guard(lock_);
    if (!connected_) {
        return UsbStatus::NoDevice;
    }
    trace("USB RESET_PIPE " + std::to_string(endpoint));
    if (endpoint == kOutEndpoint) {
        out_stalled_ = false;
    } else if (endpoint == kInEndpoint) {
        in_stalled_ = false;
    } else {
        return UsbStatus::BadRequest;
    }
    return UsbStatus::Ok;
}

UsbStatus UsbDevice::cycle_port() {
    std::unique_lock lock(lock_);
    if (!connected_) {
        return UsbStatus::NoDevice;
    }
    trace("USB CYCLE_PORT");
    out_stalled_ = in_stalled_ = false;
    fail_next_ = false;
    return UsbStatus::Ok;
}

bool UsbDevice::configured() const {
    std::lock_guard guard(lock_);
    return configuration_ != 0;
}

bool UsbDevice::send(std::vector<uint8_t> reply) {
    std::unique_lock lock(lock_);
    if (!connected_) {
        return false;
    }
    if (queued_bytes_ + reply.size() > queue_capacity_) {
        ++lost_;
        trace("BOARD    queue full: reply of " + std::to_string(reply.size()) + " bytes lost");
        return false;
    }
    queued_bytes_ += reply.size();
    queue_.push_back(std::move(reply));
    deliver(lock);
    return true;
}

void UsbDevice::clear_queue() {
    std::lock_guard guard(lock_);
    queue_.clear();
    queued_bytes_ = 0;
}

std::size_t UsbDevice::queued_bytes() const {
    std::lock_guard guard(lock_);
    return queued_bytes_;
}

uint64_t UsbDevice::replies_lost() const {
    std::lock_guard guard(lock_);
    return lost_;
}

bool UsbDevice::connected() const {
    std::lock_guard guard(lock_);
    return connected_;
}

void UsbDevice::disconnect() {
    std::unique_lock lock(lock_);
    connected_ = false;
    configuration_ = 0;
    queue_.clear();
    queued_bytes_ = 0;
    trace("USB DISCONNECT");
    InDone done = std::move(pending_);
    pending_ = nullptr;
    lock.unlock();
    if (done) {
        done(UsbStatus::NoDevice, {});
    }
}

void UsbDevice::connect() {
    std::lock_guard guard(lock_);
    connected_ = true;
    configuration_ = 0;
    out_stalled_ = in_stalled_ = false;
    trace("USB CONNECT");
}

void UsbDevice::stall(uint8_t endpoint) {
    std::unique_lock lock(lock_);
    (endpoint == kOutEndpoint ? out_stalled_ : in_stalled_) = true;
    trace("USB fault: endpoint " + std::to_string(endpoint) + " stalled");
    // An IN request in progress ends with the handshake.
    InDone done;
    if (endpoint == kInEndpoint) {
        done = std::move(pending_);
        pending_ = nullptr;
    }
    lock.unlock();
    if (done) {
        done(UsbStatus::Stall, {});
    }
}

void UsbDevice::fail_next_transfer() {
    std::lock_guard guard(lock_);
    fail_next_ = true;
}

void UsbDevice::lose_next_reply() {
    std::lock_guard guard(lock_);
    lose_next_ = true;
}

} // namespace sim
