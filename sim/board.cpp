#include "sim/board.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "platform/sync/thread_priority.h"

namespace sim {

namespace {

// A byte write of the controller's EEPROM, as its data sheet gives it.
constexpr auto kMemoryWriteTime = std::chrono::microseconds(5000);

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

} // namespace

namespace {

// A scale the clock can keep: from a thousandth of the real rate to a
// million times it; nonsense (NaN, infinity, zero) means the real rate.
double usable_scale(double scale) {
    if (!std::isfinite(scale) || scale <= 0) {
        return 1.0;
    }
    return std::clamp(scale, 1e-3, 1e6);
}

} // namespace

BoardOptions BoardOptions::FromEnvironment() {
    BoardOptions options;
    if (auto scale = env("EVK_SIM_TIME_SCALE"); !scale.empty()) {
        options.time_scale = std::atof(scale.c_str());
    }
    options.unpaced = env("EVK_SIM_UNPACED") == "1";
    options.memory_path = env("EVK_SIM_MEMORY");
    options.trace_path = env("EVK_SIM_TRACE");
    return options;
}

SimBoard::SimBoard(BoardOptions options)
    : options_(std::move(options)), trace_(options_.trace_path),
      line_(std::make_shared<LineSource>()), chip_(line_, options_.seed), nv_(options_.memory_path),
      usb_(options_.layout, options_.queue_bytes),
      firmware_(chip_, nv_,
                [this](std::vector<uint8_t> reply) { return usb_.send(std::move(reply)); }),
      commands_(firmware_) {
    options_.time_scale = usable_scale(options_.time_scale);
    if (trace_.enabled()) {
        usb_.on_trace = [this](const std::string& text) { trace_.line(text); };
    }
    usb_.on_bulk_out = [this](const uint8_t* data, std::size_t length) { receive(data, length); };
    usb_.on_vendor = [this](uint16_t value) {
        // Commands already received are carried out before the request.
        std::lock_guard guard(lock_);
        run_pending_packets();
        if (const std::size_t dropped = commands_.drop_partial_packet(); dropped != 0) {
            trace_.line("BOARD    partial packet of " + std::to_string(dropped) + " bytes dropped");
        }
        firmware_.vendor(value);
    };
    clock_ = std::thread([this] { run(); });
}

SimBoard::~SimBoard() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    clock_.join();
    usb_.shutdown();
    usb_.on_bulk_out = nullptr;
    usb_.on_vendor = nullptr;
    usb_.on_trace = nullptr;
}

void SimBoard::power_lost() {
    std::lock_guard guard(lock_);
    commands_.clear();
    firmware_.end_sending();
    // The chip is powered from the bus too: it comes back with its
    // power-on registers, converting, as after its reset command.
    chip_.command(kCmdReset);
}

bool SimBoard::sending() const {
    std::lock_guard guard(lock_);
    return firmware_.busy();
}

void SimBoard::set_source(std::shared_ptr<AnalogSource> source) {
    std::lock_guard guard(lock_);
    chip_.set_source(std::move(source));
}

void SimBoard::use_line_source() {
    set_source(line_);
}

void SimBoard::set_unpaced(bool unpaced) {
    std::lock_guard guard(lock_);
    options_.unpaced = unpaced;
    wake_.notify_all();
}

double SimBoard::time_scale() const {
    std::lock_guard guard(lock_);
    return options_.time_scale;
}

void SimBoard::set_time_scale(double scale) {
    std::lock_guard guard(lock_);
    options_.time_scale = usable_scale(scale);
    wake_.notify_all();
}

// Command bytes are taken by the clock thread, which runs the firmware, in
// whole packets of six.
void SimBoard::receive(const uint8_t* data, std::size_t length) {
    {
        std::lock_guard guard(lock_);
        commands_.receive(data, length);
    }
    wake_.notify_all();
}

void SimBoard::run_pending_packets() {
    commands_.run(std::chrono::steady_clock::now(),
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      kMemoryWriteTime / options_.time_scale));
}

// The board is hardware: at its real rate (or a few times it) its clock is
// never held back by a busy host, and its work is light. Unpaced or much
// faster than real, it is a simulation running flat out, and must share
// the machine fairly.
namespace {

void keep_hardware_time(bool unpaced, double scale) {
    constexpr double kHardwareScaleLimit = 20.0;
    if (!unpaced && scale <= kHardwareScaleLimit) {
        priority::RaiseCurrentThread(priority::ThreadRank::Hardware);
    } else {
        priority::MakeCurrentThreadOrdinary(-20);
    }
}

} // namespace

SimBoard::Pace SimBoard::pace_from_now() const {
    return {std::chrono::steady_clock::now(), words_.load(), options_.time_scale, options_.unpaced,
            chip_.output_word_rate()};
}

bool SimBoard::pace_changed(const Pace& pace) const {
    return pace.scale != options_.time_scale || pace.unpaced != options_.unpaced ||
           pace.word_rate != chip_.output_word_rate();
}

void SimBoard::make_words(uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        const bool cycle_ended = chip_.step();
        firmware_.tick(cycle_ended);
        ++words_;
    }
}

void SimBoard::run() {
    std::unique_lock lock(lock_);
    Pace pace = pace_from_now();
    keep_hardware_time(pace.unpaced, pace.scale);
    while (!stopping_) {
        run_pending_packets();
        // A new pace (time scale, unpaced, or the chip's word rate after a
        // change of clock divider) applies from now on: the count is tied
        // to the clock afresh, not kept from the old anchor.
        if (pace_changed(pace)) {
            pace = pace_from_now();
            keep_hardware_time(pace.unpaced, pace.scale);
        }
        if (pace.unpaced) {
            run_unpaced(lock);
        } else {
            run_paced(lock, pace);
        }
    }
}

// As fast as the host takes it: words are made only while something is
// being sent and the output queue has room for what they produce.
void SimBoard::run_unpaced(std::unique_lock<std::mutex>& lock) {
    using clock = std::chrono::steady_clock;
    // w output words (ticks) produce at most 6w + 60 bytes of replies: a
    // stream sends a pair of 3-byte words per tick.
    const std::size_t queued = usb_.queued_bytes();
    const std::size_t free = queued < usb_.queue_capacity() ? usb_.queue_capacity() - queued : 0;
    const bool room = free >= 66;
    if (firmware_.busy() && !room) {
        wake_.wait_for(lock, std::chrono::microseconds(200));
        return;
    }
    const uint64_t due = firmware_.busy() ? std::min<uint64_t>(256, (free - 60) / 6) : 0;
    make_words(due);
    if (due == 0) {
        wake_.wait_for(lock, std::chrono::milliseconds(1),
                       [this] { return stopping_ || commands_.ready(clock::now()); });
    }
}

// At the chip's word rate times the time scale, by the clock.
void SimBoard::run_paced(std::unique_lock<std::mutex>& lock, Pace& pace) {
    using clock = std::chrono::steady_clock;
    const auto now = clock::now();
    const double rate = pace.scale * chip_.output_word_rate();
    const double elapsed = std::chrono::duration<double>(now - pace.anchor).count();
    const auto target = pace.anchor_words + static_cast<uint64_t>(elapsed * rate);
    const uint64_t words = words_.load();
    uint64_t due = target > words ? target - words : 0;
    // A board's clock is never late; this thread can be, when the machine
    // is busy. Beyond 2 ms (or a block) behind, time slips instead of a
    // burst of blocks leaving at once.
    const auto slack = std::max<uint64_t>(20, static_cast<uint64_t>(0.002 * rate));
    if (due > slack) {
        due = 10;
        pace.anchor = now;
        pace.anchor_words = words + due;
    }
    make_words(due);
    // Sleep until the next stream block is due, so that blocks leave
    // evenly spaced as the hardware sends them, not in bursts.
    const double block_words = 10.0;
    const auto next =
        pace.anchor + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(
                          (words_.load() - pace.anchor_words + block_words) /
                          (pace.scale * chip_.output_word_rate())));
    auto limit = clock::now() + std::chrono::milliseconds(5);
    if (commands_.packet_waiting()) {
        limit = std::min(limit, std::max(commands_.busy_until(), clock::now()));
    }
    wake_.wait_until(lock, std::min(next, limit),
                     [this] { return stopping_ || commands_.ready(clock::now()); });
}

} // namespace sim
