// simboard: drives the simulated board from the command line, for debugging
// and demonstrations.
//
//   simboard send F8 0E 10 00 00 01     send one packet, print each reply
//   simboard capture FILE [index]       stream the current/voltage pair,
//                                       one sample pair a line
//   simboard frames N                   N result frames, decoded
//
// Options before the command set the chip's inputs, as the program's
// simulated-bench panel does:
//   --inputs line|dc|zero|dc-gain|ac-gain   what the inputs see (line)
//   --frequency HZ --current-peak F --voltage-peak F --lag DEG
//   --harmonic3 F                           the line's settings
//   --current-harmonicN F --voltage-harmonicN F   harmonic N = 2..7 of one
//                                           input, relative to the fundamental
//   --harmonics none                        a pure line: no harmonics
//   --dc-current F --dc-voltage F           the DC level
//
// EVK_SIM_TRACE=FILE writes the protocol trace, EVK_SIM_TIME_SCALE speeds
// the board up.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "sim/board.h"
#include "sim/chip/input_signal.h"
#include "sim/controller/protocol.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps one IN request outstanding and queues the replies. The queue is
// shared with the callbacks, which may run a moment after the reader goes.
class Reader {
  public:
    explicit Reader(sim::UsbDevice& usb) : usb_(usb), state_(std::make_shared<State>()) {
        std::size_t n = 0;
        usb_.control({0x00, 9, 1, 0, 0}, nullptr, &n);
        submit(usb_, state_);
    }
    ~Reader() {
        state_->stopping = true;
        usb_.cancel_in();
    }
    bool next(Bytes* out, double seconds) {
        std::unique_lock lock(state_->lock);
        if (!state_->ready.wait_for(lock, std::chrono::duration<double>(seconds),
                                    [this] { return !state_->queue.empty(); })) {
            return false;
        }
        *out = std::move(state_->queue.front());
        state_->queue.pop_front();
        return true;
    }

  private:
    struct State {
        std::mutex lock;
        std::condition_variable ready;
        std::deque<Bytes> queue;
        std::atomic<bool> stopping{false};
    };
    static void submit(sim::UsbDevice& usb, std::shared_ptr<State> state) {
        usb.submit_in(sim::UsbDevice::kInEndpoint, 4096, [&usb, state](sim::UsbStatus s, Bytes d) {
            if (s != sim::UsbStatus::Ok) {
                return;
            }
            {
                std::lock_guard guard(state->lock);
                state->queue.push_back(std::move(d));
                state->ready.notify_all();
            }
            if (!state->stopping) {
                submit(usb, state);
            }
        });
    }
    sim::UsbDevice& usb_;
    std::shared_ptr<State> state_;
};

void send(sim::UsbDevice& usb, const Bytes& packet) {
    std::size_t n = 0;
    const auto status =
        usb.bulk_out(sim::UsbDevice::kOutEndpoint, packet.data(), packet.size(), &n);
    if (status != sim::UsbStatus::Ok) {
        std::fprintf(stderr, "simboard: write failed: %s\n", sim::UsbStatusText(status));
        std::exit(1);
    }
}

int usage() {
    std::fprintf(stderr, "usage: simboard [--inputs KIND] [--OPTION VALUE]... send BYTE... | "
                         "capture FILE [index] | frames N\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    sim::InputSettings inputs;
    int first = 1;
    for (; first + 1 < argc && std::strncmp(argv[first], "--", 2) == 0; first += 2) {
        if (!sim::ApplyInputOption(argv[first], argv[first + 1], &inputs)) {
            std::fprintf(stderr, "simboard: bad option %s %s\n", argv[first], argv[first + 1]);
            return usage();
        }
    }
    // The commands below read their arguments from argv[1] on.
    argv += first - 1;
    argc -= first - 1;
    if (argc < 2) {
        return usage();
    }
    sim::SimBoard board(sim::BoardOptions::FromEnvironment());
    if (inputs.kind == sim::InputKind::Line) {
        board.line().set(inputs.line);
    } else {
        board.set_source(sim::MakeInputSource(inputs));
    }
    Reader reader(board.usb());
    const std::string command = argv[1];
    Bytes reply;
    if (command == "send" && argc >= 3) {
        Bytes packet;
        for (int i = 2; i < argc; ++i) {
            packet.push_back(static_cast<uint8_t>(std::strtoul(argv[i], nullptr, 16)));
        }
        packet.resize(6, 0);
        send(board.usb(), packet);
        while (reader.next(&reply, 1.5)) {
            for (uint8_t b : reply) {
                std::printf("%02X ", b);
            }
            std::printf("(%zu bytes)\n", reply.size());
        }
        return 0;
    }
    if (command == "capture" && argc >= 3) {
        const int index = argc >= 4 ? std::atoi(argv[3]) : 4;
        std::FILE* out = std::fopen(argv[2], "w");
        if (out == nullptr) {
            std::fprintf(stderr, "simboard: cannot write %s\n", argv[2]);
            return 1;
        }
        send(board.usb(), {0xF8, 0x0E, 0x10, 0, static_cast<uint8_t>(index), 1});
        const long words = 2L * sim::kSampleCounts[std::min(index, 12)];
        long stored = 0;
        while (stored < words && reader.next(&reply, 5.0)) {
            for (std::size_t w = 0; w + 5 < reply.size(); w += 6, stored += 2) {
                const auto current = static_cast<int32_t>(sim::GetWord(&reply[w]) << 8) >> 8;
                const auto voltage = static_cast<int32_t>(sim::GetWord(&reply[w + 3]) << 8) >> 8;
                std::fprintf(out, "%d\t%d\n", current, voltage);
            }
        }
        std::fclose(out);
        std::printf("%ld words\n", stored);
        return stored >= words ? 0 : 1;
    }
    if (command == "frames" && argc >= 3) {
        const int n = std::atoi(argv[2]);
        send(board.usb(), {0xF9, 0, 0, 0, 0, 0});
        for (int i = 0; i < n && reader.next(&reply, 5.0); ++i) {
            std::printf("P %+.6f  Irms %.6f  Vrms %.6f  PF %+.4f  f %.3f Hz\n",
                        sim::DecodeSignedWord(sim::GetWord(&reply[0])),
                        sim::DecodeUnsignedWord(sim::GetWord(&reply[3])),
                        sim::DecodeUnsignedWord(sim::GetWord(&reply[6])),
                        sim::DecodeSignedWord(sim::GetWord(&reply[21])),
                        sim::DecodeSignedWord(sim::GetWord(&reply[36])) * 4000.0);
        }
        send(board.usb(), {0xA0, 0, 0, 0, 0, 0});
        return 0;
    }
    return usage();
}
