/*
 * Simulates a USB device with one bulk OUT and one bulk IN endpoint. The host side calls control,
 * submit_out or bulk_out, and submit_in; the board side queues replies with send. A single frames
 * thread runs run_frames: it completes the one outstanding OUT transfer after latency_, and hands
 * queued replies to the one outstanding IN request. All state is guarded by lock_, and every
 * completion callback runs with that lock released so it can call back in. The *_next_ flags each
 * change only the next matching completion, which lets tests inject faults.
 */
#include "sim/usb/usb_device.h"

#include <cstdio>

#include "platform/sync/thread_priority.h"

namespace sim {

namespace {

// The smallest spacing between replies that were delivered late.
constexpr auto kCatchUpGap = std::chrono::microseconds(100);

constexpr uint8_t kGetDescriptor = 6;
constexpr uint8_t kSetConfiguration = 9;

// At most `limit` bytes, then "..."; buf fits two hex digits, a space and the terminator.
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

UsbDevice::UsbDevice(UsbLayout layout, std::size_t queue_bytes)
    : layout_(layout), queue_capacity_(queue_bytes) {
    frames_ = std::thread([this] { run_frames(); });
}

UsbDevice::~UsbDevice() {
    shutdown();
}

// Returns early on a second call. The frames thread is joined first, so nothing completes any
// more. Requests still outstanding then end as Cancelled.
void UsbDevice::shutdown() {
    {
        std::lock_guard guard(lock_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
    }
    work_.notify_all();
    frames_.join();
    cancel_in();
    cancel_out();
}

void UsbDevice::trace(const std::string& line) const {
    if (on_trace) {
        on_trace(line);
    }
}

// Once set_descriptors has run, only that set is served, and anything missing from it stalls.
std::vector<uint8_t> UsbDevice::descriptor(uint8_t type, uint8_t index) const {
    if (custom_descriptors_) {
        return descriptors_.find(type, index);
    }
    return UsbDescriptor(layout_, type, index);
}

// Bits 5–6 of request_type hold the request type (0 standard, 2 vendor); bit 7 set means
// device-to-host.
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
        // The descriptor is cut to the host's wLength, so asking for 9 bytes of the 32-byte
        // configuration returns 9; data must hold setup.length bytes.
        const std::size_t n = std::min<std::size_t>(d.size(), setup.length);
        std::copy(d.begin(), d.begin() + n, data);
        *transferred = n;
        return UsbStatus::Ok;
    }
    if (type == 0 && setup.request == kSetConfiguration) {
        // Any nonzero value counts as configured. Both submit calls refuse with BadRequest while
        // this is 0.
        configuration_ = setup.value;
        trace("USB SET_CONFIGURATION " + std::to_string(setup.value));
        return UsbStatus::Ok;
    }
    if (type == 2 && setup.request == kVendorRequest && !(setup.request_type & 0x80)) {
        trace("USB VENDOR 2 value " + std::to_string(setup.value));
        // Value 1 drops queued replies before the callback runs. The lock is released first
        // because std::mutex is not recursive, and the callback may call back into the device.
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

UsbStatus UsbDevice::submit_out(uint8_t endpoint, const uint8_t* data, std::size_t length,
                                OutDone done) {
    std::unique_lock lock(lock_);
    if (!connected_) {
        return UsbStatus::NoDevice;
    }
    // A non-null out_.done marks the single OUT transfer allowed at a time.
    if (endpoint != kOutEndpoint || configuration_ == 0 || out_.done) {
        return UsbStatus::BadRequest;
    }
    if (out_stalled_) {
        return UsbStatus::Stall;
    }
    out_.done = std::move(done);
    out_.bytes.assign(data, data + length);
    // Wakes the frames thread so it recomputes its deadline.
    out_.ready = Clock::now() + latency_;
    lock.unlock();
    work_.notify_all();
    return UsbStatus::Ok;
}

// Does nothing when no transfer is outstanding. Whichever path takes out_.done calls it, so each
// callback runs once.
void UsbDevice::cancel_out() {
    std::unique_lock lock(lock_);
    OutDone done = std::move(out_.done);
    out_.done = nullptr;
    lock.unlock();
    if (done) {
        done(UsbStatus::Cancelled, 0);
    }
}

// Blocks on submit_out's callback. Result is shared because the callback may still be unlocking it
// after this returns. On timeout, cancel_out either ends the transfer as Cancelled or finds it
// already taken by the frames thread. The second wait therefore lasts until whichever path took it
// calls back.
UsbStatus UsbDevice::bulk_out(uint8_t endpoint, const uint8_t* data, std::size_t length,
                              std::size_t* transferred, std::chrono::milliseconds limit) {
    struct Result {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        UsbStatus status = UsbStatus::Ok;
        std::size_t transferred = 0;
    };
    auto result = std::make_shared<Result>();
    *transferred = 0;
    const UsbStatus refused =
        submit_out(endpoint, data, length, [result](UsbStatus status, std::size_t n) {
            std::lock_guard guard(result->lock);
            result->status = status;
            result->transferred = n;
            result->finished = true;
            result->done.notify_all();
        });
    if (refused != UsbStatus::Ok) {
        return refused;
    }
    std::unique_lock lock(result->lock);
    if (!result->done.wait_for(lock, limit, [&] { return result->finished; })) {
        lock.unlock();
        cancel_out();
        lock.lock();
        result->done.wait(lock, [&] { return result->finished; });
    }
    *transferred = result->transferred;
    return result->status;
}

// Refusals are checked in order: NoDevice, then BadRequest (wrong endpoint, unconfigured, or a
// request already pending), then Stall.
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
    lock.unlock();
    work_.notify_all();
    return UsbStatus::Ok;
}

// One completion per pass, then a recheck. The thread sleeps only when nothing is due, until
// next_due or a notify.
void UsbDevice::run_frames() {
    // The bus is hardware: a busy host does not hold its frames back.
    priority::RaiseCurrentThread(priority::ThreadRank::Hardware);
    std::unique_lock lock(lock_);
    while (!stopping_) {
        if (!complete_due(lock)) {
            work_.wait_until(lock, next_due());
        }
    }
}

// Sleeps at most 50 ms. A NAKed OUT transfer sets no deadline. An IN reply is due at the later of
// its ready time and last_in_ + gap: ready at t with the last delivery at t − 30 µs gives t + 70
// µs.
UsbDevice::Clock::time_point UsbDevice::next_due() const {
    auto due = Clock::now() + std::chrono::milliseconds(50);
    if (out_.done && !out_nak_) {
        due = std::min(due, out_.ready);
    }
    if (pending_ && !queue_.empty()) {
        const auto gap = zero_latency_ ? std::chrono::microseconds(0) : kCatchUpGap;
        due = std::min(due, std::max(queue_.front().ready, last_in_ + gap));
    }
    return due;
}

// The outstanding IN request leaves the device (completed, cancelled or
// failed); from now the host is between requests. Called under lock_.
UsbDevice::InDone UsbDevice::take_pending_in() {
    InDone done = std::move(pending_);
    pending_ = nullptr;
    // wait_idle measures host_quiet from this.
    in_request_ended_ = Clock::now();
    return done;
}

bool UsbDevice::complete_due(std::unique_lock<std::mutex>& lock) {
    const auto now = Clock::now();
    // OUT goes before IN, and at most one completes per call.
    return complete_out_due(lock, now) || complete_in_due(lock, now);
}

bool UsbDevice::complete_out_due(std::unique_lock<std::mutex>& lock, Clock::time_point now) {
    if (out_.done && !out_nak_ && out_.ready <= now) {
        OutDone done = std::move(out_.done);
        out_.done = nullptr;
        std::vector<uint8_t> bytes = std::move(out_.bytes);
        UsbStatus status = UsbStatus::Ok;
        // fail_next_ is used by whichever direction completes first. A failed OUT transfer never
        // reaches on_bulk_out and reports 0 bytes.
        if (fail_next_) {
            fail_next_ = false;
            status = UsbStatus::Error;
            trace("USB OUT  fault: transfer error");
        } else {
            trace("USB OUT  " + hex(bytes.data(), bytes.size()));
        }
        // Counts callbacks in flight outside the lock, so wait_idle cannot report idle during the
        // hand-off.
        ++completing_;
        lock.unlock();
        if (status == UsbStatus::Ok && on_bulk_out) {
            on_bulk_out(bytes.data(), bytes.size());
        }
        done(status, status == UsbStatus::Ok ? bytes.size() : 0);
        lock.lock();
        --completing_;
        return true;
    }
    return false;
}

bool UsbDevice::complete_in_due(std::unique_lock<std::mutex>& lock, Clock::time_point now) {
    if (!pending_ || queue_.empty() || queue_.front().ready > now) {
        return false;
    }
    // Replies that waited (the host or this thread ran late) leave no
    // faster than one per kCatchUpGap, as a host controller schedules
    // transfers, not all in the same instant.
    if (!zero_latency_ && queue_.front().ready + kCatchUpGap < now &&
        now - last_in_ < kCatchUpGap) {
        return false;
    }
    // Updated even when the reply is then lost, so the gap still applies.
    last_in_ = now;
    std::vector<uint8_t> reply = std::move(queue_.front().bytes);
    queue_.pop_front();
    queued_bytes_ -= reply.size();
    // The reply leaves the queue but the request stays pending for the next one.
    if (lose_next_) {
        lose_next_ = false;
        trace("USB IN   fault: reply lost (" + std::to_string(reply.size()) + " bytes)");
        return true;
    }
    if (duplicate_next_) {
        duplicate_next_ = false;
        trace("USB IN   fault: reply duplicated");
        // The copy is ready at once, so the next request receives the same bytes. It is queued
        // before the failure check, so it survives even if this delivery fails.
        queue_.push_front(Reply{reply, now});
        queued_bytes_ += reply.size();
    }
    InDone done = take_pending_in();
    UsbStatus status = UsbStatus::Ok;
    // Either flag fails this reply; fail_next_ may equally have been used by an OUT transfer.
    if (fail_next_ || fail_next_in_) {
        fail_next_ = fail_next_in_ = false;
        status = UsbStatus::Error;
        reply.clear();
        trace("USB IN   fault: transfer error");
    } else {
        if (garble_next_) {
            garble_next_ = false;
            // Flips only the even-indexed bytes.
            for (std::size_t i = 0; i < reply.size(); i += 2) {
                reply[i] ^= 0x5A;
            }
            trace("USB IN   fault: reply garbled");
        }
        if (truncate_next_ < reply.size()) {
            reply.resize(truncate_next_);
            trace("USB IN   fault: reply cut short");
        }
        // A failed transfer skips this branch, so a pending truncation then waits for the next
        // reply.
        truncate_next_ = SIZE_MAX;
        // Bytes beyond the request's max_length are dropped, not kept for the next request.
        if (reply.size() > pending_max_) {
            reply.resize(pending_max_);
        }
        trace("USB IN   " + hex(reply.data(), reply.size()) + "(" + std::to_string(reply.size()) +
              " bytes)");
    }
    ++completing_;
    lock.unlock();
    done(status, std::move(reply));
    lock.lock();
    --completing_;
    return true;
}

// The callback runs outside the lock, so it may submit again; it does nothing when no request is
// pending.
void UsbDevice::cancel_in() {
    std::unique_lock lock(lock_);
    InDone done = take_pending_in();
    lock.unlock();
    if (done) {
        done(UsbStatus::Cancelled, {});
    }
}

// Clears the stall set by stall(); any other endpoint is refused.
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

// Clears stalls and fail_next_ only; other fault flags and queued replies stay.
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

// Polls every 100 µs. A NAKed OUT transfer counts as idle. Unread replies block idleness only
// while the host keeps an IN request open, or ended one less than host_quiet ago.
bool UsbDevice::wait_idle(std::chrono::milliseconds limit,
                          std::chrono::milliseconds host_quiet) const {
    const auto deadline = Clock::now() + limit;
    while (true) {
        {
            std::lock_guard guard(lock_);
            // A completion being handed to the host counts as under way.
            const bool out_idle = (!out_.done || out_nak_) && completing_ == 0;
            const bool host_stopped = !pending_ && Clock::now() - in_request_ended_ >= host_quiet;
            if (out_idle && (queue_.empty() || host_stopped)) {
                return true;
            }
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

bool UsbDevice::configured() const {
    std::lock_guard guard(lock_);
    return configuration_ != 0;
}

// Fails when disconnected or when the reply would push queued bytes past capacity. With 4096 bytes
// allowed and 4000 queued, a 200-byte reply is dropped and counted in lost_. When muted, the reply
// is discarded yet reported as sent.
bool UsbDevice::send(std::vector<uint8_t> reply) {
    std::unique_lock lock(lock_);
    if (!connected_) {
        return false;
    }
    if (mute_) {
        return true; // the controller believes it sent it
    }
    if (queued_bytes_ + reply.size() > queue_capacity_) {
        ++lost_;
        trace("BOARD    queue full: reply of " + std::to_string(reply.size()) + " bytes lost");
        return false;
    }
    queued_bytes_ += reply.size();
    queue_.push_back(Reply{std::move(reply), Clock::now() + latency_});
    lock.unlock();
    work_.notify_all();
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

// Both outstanding requests end with NoDevice outside the lock, and the host must configure again.
void UsbDevice::disconnect() {
    std::unique_lock lock(lock_);
    connected_ = false;
    configuration_ = 0;
    queue_.clear();
    queued_bytes_ = 0;
    trace("USB DISCONNECT");
    InDone done = take_pending_in();
    OutDone out_done = std::move(out_.done);
    out_.done = nullptr;
    lock.unlock();
    if (done) {
        done(UsbStatus::NoDevice, {});
    }
    if (out_done) {
        out_done(UsbStatus::NoDevice, 0);
    }
}

// Other fault flags survive reconnecting.
void UsbDevice::connect() {
    std::lock_guard guard(lock_);
    connected_ = true;
    configuration_ = 0;
    out_stalled_ = in_stalled_ = false;
    trace("USB CONNECT");
}

// Any endpoint other than kOutEndpoint stalls the IN side. Only a pending IN request is ended
// here; a pending OUT transfer stays.
void UsbDevice::stall(uint8_t endpoint) {
    std::unique_lock lock(lock_);
    (endpoint == kOutEndpoint ? out_stalled_ : in_stalled_) = true;
    trace("USB fault: endpoint " + std::to_string(endpoint) + " stalled");
    // An IN request in progress ends with the handshake.
    InDone done;
    if (endpoint == kInEndpoint) {
        done = take_pending_in();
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

void UsbDevice::fail_next_in_transfer() {
    std::lock_guard guard(lock_);
    fail_next_in_ = true;
}

void UsbDevice::lose_next_reply() {
    std::lock_guard guard(lock_);
    lose_next_ = true;
}

void UsbDevice::garble_next_reply() {
    std::lock_guard guard(lock_);
    garble_next_ = true;
}

void UsbDevice::truncate_next_reply(std::size_t keep) {
    std::lock_guard guard(lock_);
    truncate_next_ = keep;
}

void UsbDevice::duplicate_next_reply() {
    std::lock_guard guard(lock_);
    duplicate_next_ = true;
}

void UsbDevice::set_mute(bool mute) {
    std::lock_guard guard(lock_);
    mute_ = mute;
    trace(mute ? "USB fault: controller hangs" : "USB controller answers again");
}

// The notify matters because next_due ignores a NAKed transfer; lifting the NAK lets it complete.
void UsbDevice::set_out_nak(bool nak) {
    {
        std::lock_guard guard(lock_);
        out_nak_ = nak;
        trace(nak ? "USB fault: OUT endpoint answers NAK" : "USB OUT endpoint accepts again");
    }
    work_.notify_all();
}

// Leaves the queue, the connection and the latency as they are.
void UsbDevice::clear_faults() {
    {
        std::lock_guard guard(lock_);
        out_stalled_ = in_stalled_ = false;
        fail_next_ = fail_next_in_ = lose_next_ = garble_next_ = duplicate_next_ = false;
        truncate_next_ = SIZE_MAX;
        mute_ = out_nak_ = false;
    }
    work_.notify_all();
}

void UsbDevice::set_latency(std::chrono::microseconds latency) {
    std::lock_guard guard(lock_);
    latency_ = latency;
}

// Zero latency also removes the catch-up gap. Turning it off sets 1000 µs, not any value earlier
// passed to set_latency.
void UsbDevice::set_zero_latency(bool zero) {
    {
        std::lock_guard guard(lock_);
        zero_latency_ = zero;
        latency_ = zero ? std::chrono::microseconds(0) : std::chrono::microseconds(1000);
    }
    work_.notify_all();
}

void UsbDevice::set_descriptors(DescriptorSet descriptors) {
    std::lock_guard guard(lock_);
    descriptors_ = std::move(descriptors);
    custom_descriptors_ = true;
}

} // namespace sim
