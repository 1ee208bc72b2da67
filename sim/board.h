// The simulated EVK4417 board: the QZ4417 model, the controller's firmware
// and the USB device, run by the board's own clock thread.
//
// Time is real: the chip produces output words at its output word rate,
// scaled by time_scale (2.0 runs twice as fast as the hardware). Unpaced,
// the board produces data as fast as the host takes it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sim/chip/analog_source.h"
#include "sim/chip/qz4417.h"
#include "sim/controller/command_receiver.h"
#include "sim/controller/firmware.h"
#include "sim/controller/nv_store.h"
#include "sim/trace.h"
#include "sim/usb/usb_device.h"

namespace sim {

struct BoardOptions {
    double time_scale = 1.0;
    bool unpaced = false;
    std::string memory_path; // the controller's non-volatile store; empty: RAM only
    std::string trace_path;  // protocol trace; empty: none
    uint64_t seed = 1;
    std::size_t queue_bytes = 2048; // the controller's output queue
    UsbLayout layout = UsbLayout::Board;

    // Settings from the environment, for the program and the tools:
    // EVK_SIM_TIME_SCALE, EVK_SIM_UNPACED, EVK_SIM_MEMORY, EVK_SIM_TRACE.
    static BoardOptions FromEnvironment();
};

class SimBoard {
  public:
    explicit SimBoard(BoardOptions options = {});
    ~SimBoard();
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    UsbDevice& usb() { return usb_; }
    LineSource& line() { return *line_; }
    std::shared_ptr<LineSource> line_source() { return line_; }
    void set_source(std::shared_ptr<AnalogSource> source);
    void use_line_source();

    // Runs f with the chip, the clock stopped meanwhile.
    template <typename F> auto with_chip(F f) {
        std::lock_guard guard(lock_);
        return f(chip_);
    }

    // Pulled out, the board loses its bus power: its controller starts
    // afresh when it is plugged in again, with nothing left to send and no
    // half-received packet, and the chip with its power-on registers.
    void power_lost();
    // Whether the controller is sending unasked (a stream, result frames,
    // a pulse-count gate).
    bool sending() const;

    void set_time_scale(double scale);
    double time_scale() const;
    // Unpaced, the board produces data as fast as the host takes it.
    void set_unpaced(bool unpaced);
    uint64_t words() const { return words_.load(); }
    uint64_t replies_lost() const { return usb_.replies_lost(); }
    void trace(const std::string& text) { trace_.line(text); }

  private:
    // Where the clock thread tied the count of output words to real time,
    // and the pace it tied them at.
    struct Pace {
        std::chrono::steady_clock::time_point anchor;
        uint64_t anchor_words = 0;
        double scale = 1.0;
        bool unpaced = false;
        double word_rate = 0.0; // the chip's, unscaled
    };

    void run();
    // One round of the clock thread at each pace (lock_ held; each waits on
    // wake_ until there is more to do).
    void run_unpaced(std::unique_lock<std::mutex>& lock);
    void run_paced(std::unique_lock<std::mutex>& lock, Pace& pace);
    Pace pace_from_now() const;                // lock_ held
    bool pace_changed(const Pace& pace) const; // lock_ held
    void make_words(uint64_t count);           // lock_ held
    void receive(const uint8_t* data, std::size_t length);
    void run_pending_packets(); // lock_ held

    BoardOptions options_;
    Trace trace_;
    std::shared_ptr<LineSource> line_;
    Qz4417 chip_;
    NvStore nv_;
    UsbDevice usb_;
    Firmware firmware_;
    CommandReceiver commands_; // the command bytes received, waiting to run

    mutable std::mutex lock_; // chip, firmware, commands_, clock
    std::condition_variable wake_;
    bool stopping_ = false;
    std::atomic<uint64_t> words_{0};
    std::thread clock_;
};

} // namespace sim
