// The simulated board at its USB boundary: command packets in, replies out,
// byte for byte, with the board's clock running.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>

#include "sim/board.h"
#include "sim/controller/protocol.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;

// A host that keeps one IN request outstanding, as the driver does, and
// collects the replies.
class Host {
  public:
    explicit Host(UsbDevice& usb) : usb_(usb), state_(std::make_shared<State>()) {
        SetupPacket configure{0x00, 9, 1, 0, 0};
        std::size_t n = 0;
        EXPECT_EQ(usb_.control(configure, nullptr, &n), UsbStatus::Ok);
    }
    ~Host() { stop(); }

    void start() {
        state_->reading = true;
        submit(usb_, state_);
    }
    void stop() {
        state_->reading = false;
        usb_.cancel_in();
    }
    UsbStatus send(Bytes packet) {
        std::size_t n = 0;
        return usb_.bulk_out(UsbDevice::kOutEndpoint, packet.data(), packet.size(), &n);
    }
    // The next reply, or nothing after `seconds`.
    std::optional<Bytes> reply(double seconds = 2.0) {
        std::unique_lock lock(state_->lock);
        if (!state_->arrived.wait_for(lock, std::chrono::duration<double>(seconds),
                                      [this] { return !state_->replies.empty(); })) {
            return std::nullopt;
        }
        Bytes r = std::move(state_->replies.front());
        state_->replies.pop_front();
        return r;
    }
    UsbStatus last_status() {
        std::lock_guard guard(state_->lock);
        return state_->status;
    }

  private:
    // Shared with the callbacks, which may outlive the host by a moment.
    struct State {
        std::atomic<bool> reading{false};
        std::mutex lock;
        std::condition_variable arrived;
        std::deque<Bytes> replies;
        UsbStatus status = UsbStatus::Ok;
    };

    static void submit(UsbDevice& usb, std::shared_ptr<State> state) {
        const UsbStatus refused = usb.submit_in(
            UsbDevice::kInEndpoint, 4096, [&usb, state](UsbStatus status, Bytes data) {
                {
                    std::lock_guard guard(state->lock);
                    state->status = status;
                    if (status == UsbStatus::Ok) {
                        state->replies.push_back(std::move(data));
                    }
                    state->arrived.notify_all();
                }
                if (status == UsbStatus::Ok && state->reading) {
                    submit(usb, state);
                }
            });
        if (refused != UsbStatus::Ok) {
            std::lock_guard guard(state->lock);
            state->status = refused;
        }
    }

    UsbDevice& usb_;
    std::shared_ptr<State> state_;
};

BoardOptions fast(double scale = 50.0) {
    BoardOptions options = BoardOptions::FromEnvironment();
    options.time_scale = scale;
    return options;
}

TEST(SimBoard, RegisterWriteAndReadBack) {
    SimBoard board(fast());
    Host host(board.usb());
    host.start();
    // Register 5 (all 24 bits implemented) written with 0x123456:
    // 0x4A 0x56 0x34 0x12 0x00 0x00.
    ASSERT_EQ(host.send({0x4A, 0x56, 0x34, 0x12, 0, 0}), UsbStatus::Ok);
    ASSERT_EQ(host.send({0x0A, 0, 0, 0, 0, 0}), UsbStatus::Ok);
    auto reply = host.reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (Bytes{0x56, 0x34, 0x12}));
    // Two packets in one transfer are two commands.
    ASSERT_EQ(host.send({0x4A, 0xA0, 0x0F, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0}), UsbStatus::Ok);
    reply = host.reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (Bytes{0xA0, 0x0F, 0x00}));
}

// A time scale from the environment or a caller that the clock cannot keep
// runs the board at its real rate instead of computing with infinity.
TEST(SimBoard, ANonsenseTimeScaleRunsAtTheRealRate) {
    for (double scale : {std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN(), 0.0, -5.0}) {
        SCOPED_TRACE(scale);
        SimBoard board(fast(scale));
        EXPECT_EQ(board.time_scale(), 1.0);
        Host host(board.usb());
        host.start();
        ASSERT_EQ(host.send({0x4A, 0x56, 0x34, 0x12, 0, 0, 0x0A, 0, 0, 0, 0, 0}), UsbStatus::Ok);
        const auto reply = host.reply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, (Bytes{0x56, 0x34, 0x12}));
        board.set_time_scale(2.0);
        board.set_time_scale(scale);
        EXPECT_EQ(board.time_scale(), 1.0);
        ASSERT_EQ(host.send({0x0A, 0, 0, 0, 0, 0}), UsbStatus::Ok);
        EXPECT_TRUE(host.reply());
    }
}

TEST(SimBoard, StreamsWholeBlocksOfTheRequestedPair) {
    struct Case {
        uint8_t samples_index;
        std::size_t blocks;
    };
    // 16 samples x 2 words = 32 words: two blocks. 65536 x 2: 6554 blocks.
    for (const Case c : {Case{0, 2}, Case{12, 6554}}) {
        BoardOptions options;
        options.unpaced = true;
        SimBoard board(options);
        Host host(board.usb());
        host.start();
        ASSERT_EQ(host.send({0xF8, 0x0E, 0x10, 0, c.samples_index, 1}), UsbStatus::Ok);
        std::size_t blocks = 0;
        while (auto reply = host.reply(1.0)) {
            ASSERT_EQ(reply->size(), 60u);
            ++blocks;
        }
        EXPECT_EQ(blocks, c.blocks) << "samples index " << int(c.samples_index);
        EXPECT_EQ(board.replies_lost(), 0u);
    }
}

TEST(SimBoard, StreamWordsAreTheChannelCodes) {
    SimBoard board(fast());
    Host host(board.usb());
    host.start();
    host.send({0xF8, 0x0E, 0x10, 0, 3, 0}); // 128 samples of current and voltage: 13 blocks
    double peak_current = 0;
    for (int b = 0; b < 13; ++b) {
        auto reply = host.reply();
        ASSERT_TRUE(reply);
        for (int w = 0; w < 20; w += 2) {
            const double current = DecodeSignedWord(GetWord(reply->data() + 3 * w));
            peak_current = std::max(peak_current, std::fabs(current));
        }
    }
    EXPECT_GT(peak_current, 0.3); // a 0.5-peak line seen over more than a half cycle
    EXPECT_LT(peak_current, 0.55);
}

TEST(SimBoard, ResultFramesSingleAndContinuousUntilPowerUp) {
    SimBoard board(fast(100.0));
    Host host(board.usb());
    host.start();
    host.send({0x4A, 0x90, 0x01, 0, 0, 0}); // cycle count 400: 10 frames/s of chip time
    host.send({0xFB, 0, 0, 0, 0, 0});
    auto frame = host.reply();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), 39u);
    EXPECT_FALSE(host.reply(0.1)) << "a single conversion sends one frame";

    host.send({0xF9, 0, 0, 0, 0, 0});
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(host.reply()) << "frame " << i;
    }
    const uint64_t words_before = board.words();
    host.send({0xA0, 0, 0, 0, 0, 0});
    while (host.reply(0.05)) {
    }
    EXPECT_FALSE(host.reply(0.2)) << "0xA0 ends the frames";
    EXPECT_GT(board.words(), words_before);
}

TEST(SimBoard, PulseCountOverTheGate) {
    SimBoard board(fast(100.0));
    Host host(board.usb());
    host.start();
    host.send({0xF6, 50, 0, 0, 0, 0}); // 50 x 20 ms = 1 s of chip time
    auto reply = host.reply(3.0);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), 9u);
    // Default line: P = 0.5 x 0.7 / 2 x cos 30 = 0.152 at 100 pulses/s full scale.
    EXPECT_NEAR(GetWord(reply->data()), 15.0, 2.0);
}

std::string identification(Host& host) {
    host.send({0xFD, 0, 0, 0, 0, 0});
    auto id = host.reply();
    return id ? std::string(id->begin(), id->end()) : std::string("(no reply)");
}

TEST(SimBoard, ControllerMemoryAndIdentificationPersist) {
    const auto path = std::filesystem::temp_directory_path() / "evk4417_sim_memory_test.bin";
    std::filesystem::remove(path);
    BoardOptions options = fast();
    options.memory_path = path.string();
    {
        SimBoard board(options);
        Host host(board.usb());
        host.start();
        EXPECT_EQ(identification(host), "EVK4417A0");
        host.send({0xFE, 8, '7', 0, 0, 0});
        host.send({0xFF, 3, 0xAB, 0, 0, 0});
        host.send({0xFC, 0, 0, 0, 0, 0});
        auto memory = host.reply();
        ASSERT_TRUE(memory);
        ASSERT_EQ(memory->size(), 40u);
        EXPECT_EQ((*memory)[8], '7');
    }
    SimBoard board(options); // the next run of the board
    Host host(board.usb());
    host.start();
    EXPECT_EQ(identification(host), "EVK4417A7");
    std::filesystem::remove(path);
}

TEST(SimBoard, AHostThatDoesNotReadLosesReplies) {
    BoardOptions options = fast(20.0);
    options.queue_bytes = 600; // ten blocks
    SimBoard board(options);
    Host host(board.usb());                 // configured, but no IN request
    host.send({0xF8, 0x0E, 0x10, 0, 6, 0}); // 1024 samples: 103 blocks
    for (int i = 0; i < 200 && board.replies_lost() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(board.replies_lost(), 0u);
    EXPECT_LE(board.usb().queued_bytes(), 600u);
}

TEST(SimBoard, FaultsOnRequest) {
    SimBoard board(fast());
    Host host(board.usb());
    host.start();
    board.usb().stall(UsbDevice::kOutEndpoint);
    EXPECT_EQ(host.send({0x00, 0, 0, 0, 0, 0}), UsbStatus::Stall);
    EXPECT_EQ(board.usb().reset_pipe(UsbDevice::kOutEndpoint), UsbStatus::Ok);
    board.usb().fail_next_transfer();
    EXPECT_EQ(host.send({0x00, 0, 0, 0, 0, 0}), UsbStatus::Error);
    board.usb().lose_next_reply();
    EXPECT_EQ(host.send({0x00, 0, 0, 0, 0, 0}), UsbStatus::Ok);
    EXPECT_FALSE(host.reply(0.2)) << "the reply was lost";
    host.send({0x00, 0, 0, 0, 0, 0});
    EXPECT_TRUE(host.reply());

    board.usb().disconnect();
    EXPECT_FALSE(host.reply(0.1));
    EXPECT_EQ(host.last_status(), UsbStatus::NoDevice);
    EXPECT_EQ(host.send({0x00, 0, 0, 0, 0, 0}), UsbStatus::NoDevice);
}

TEST(SimBoard, AFlushDropsAPartialPacket) {
    SimBoard board(fast());
    Host host(board.usb());
    host.start();
    ASSERT_EQ(host.send({0x4A, 0x90}), UsbStatus::Ok); // two bytes of a cycle-count write
    std::size_t n = 0;
    ASSERT_EQ(board.usb().control({0x40, UsbDevice::kVendorRequest, 1, 0, 0}, nullptr, &n),
              UsbStatus::Ok);
    // Read the cycle count: a read, not the tail of the write before.
    ASSERT_EQ(host.send({0x0A, 0, 0, 0, 0, 0}), UsbStatus::Ok);
    auto reply = host.reply();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), 3u);
    EXPECT_EQ(GetWord(reply->data()), 4000u) << "the cycle count is unchanged";
}

// Bus time and memory writes take what they take on hardware: these are
// lower bounds, which a busy machine can only lengthen.
TEST(SimBoard, TransfersAndMemoryWritesTakeTheirTime) {
    SimBoard board; // real time
    Host host(board.usb());
    host.start();
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    host.send({0x0A, 0, 0, 0, 0, 0});
    ASSERT_TRUE(host.reply());
    EXPECT_GE(clock::now() - start, std::chrono::microseconds(2000)) << "a frame each way";

    start = clock::now();
    for (int i = 0; i < 8; ++i) {
        host.send({0xFE, static_cast<uint8_t>(40 + i), 0x5A, 0, 0, 0});
    }
    const std::string id = identification(host);
    EXPECT_EQ(id, "EVK4417A0");
    EXPECT_GE(clock::now() - start, std::chrono::milliseconds(8 * 5)) << "5 ms per byte";
}

TEST(SimBoard, DescriptorsOfTheBoard) {
    SimBoard board(fast());
    uint8_t buffer[256];
    std::size_t n = 0;
    ASSERT_EQ(board.usb().control({0x80, 6, 0x0100, 0, 18}, buffer, &n), UsbStatus::Ok);
    ASSERT_EQ(n, 18u);
    EXPECT_EQ(buffer[14], 1); // manufacturer string index
    ASSERT_EQ(board.usb().control({0x80, 6, 0x0200, 0, 255}, buffer, &n), UsbStatus::Ok);
    ASSERT_EQ(n, 32u);
    EXPECT_EQ(buffer[9 + 4], 2);     // two endpoints
    EXPECT_EQ(buffer[18 + 2], 0x02); // bulk OUT first
    EXPECT_EQ(buffer[25 + 2], 0x82); // then bulk IN
    EXPECT_EQ(buffer[25 + 4], 64);   // 64-byte packets
    ASSERT_EQ(board.usb().control({0x80, 6, 0x0302, 0x0409, 255}, buffer, &n), UsbStatus::Ok);
    EXPECT_EQ(n, 2u + 2 * 8); // "EVK4417U"
}

TEST(SimBoard, DescriptorsFromBytesServeWhatTheBytesSay) {
    // Every layout survives the trip through bytes unchanged.
    for (int layout = 0; layout <= static_cast<int>(UsbLayout::OddStringLength); ++layout) {
        const auto l = static_cast<UsbLayout>(layout);
        const std::vector<uint8_t> bytes = DescriptorBytes(l);
        const DescriptorSet set = DescriptorsFromBytes(bytes.data(), bytes.size());
        for (uint8_t type = 1; type <= 3; ++type) {
            for (uint8_t index = 0; index <= 6; ++index) {
                if (type != 3 && index != 0) {
                    continue;
                }
                EXPECT_EQ(set.find(type, index), UsbDescriptor(l, type, index))
                    << layout << " " << int(type) << " " << int(index);
            }
        }
    }
    // Bytes that run out end the set: a device descriptor that says 18
    // bytes but has 3, and nothing else.
    const uint8_t cut[] = {18, 18, 1, 0x10};
    const DescriptorSet set = DescriptorsFromBytes(cut, sizeof cut);
    EXPECT_EQ(set.find(1, 0), (std::vector<uint8_t>{18, 1, 0x10}));
    EXPECT_TRUE(set.find(2, 0).empty());
    // A device serves them in place of its layout's, and stalls for the rest.
    UsbDevice usb;
    usb.set_descriptors(set);
    uint8_t buffer[256];
    std::size_t n = 0;
    ASSERT_EQ(usb.control({0x80, 6, 0x0100, 0, 18}, buffer, &n), UsbStatus::Ok);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(usb.control({0x80, 6, 0x0200, 0, 255}, buffer, &n), UsbStatus::Stall);
}

// A board pulled out in the middle of a run of result frames loses its bus
// power: plugged in again, it does not go on sending frames, which the
// host would take for the replies of its next exchanges.
TEST(SimBoard, PulledOutItStopsSending) {
    SimBoard board(fast(100.0));
    {
        Host host(board.usb());
        host.start();
        host.send({0x4A, 0x90, 0x01, 0, 0, 0}); // cycle count 400
        host.send({0xF9, 0, 0, 0, 0, 0});
        ASSERT_TRUE(host.reply()) << "the run of frames started";
        ASSERT_TRUE(board.sending());
    }
    board.usb().disconnect();
    board.power_lost();
    EXPECT_FALSE(board.sending());
    board.usb().connect();
    Host host(board.usb());
    host.start();
    host.send({0x0A, 0, 0, 0, 0, 0});
    const auto reply = host.reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (Bytes{0xA0, 0x0F, 0x00})) << "the register (power-on 4000), not a frame";
    EXPECT_FALSE(board.sending());
}

// The chip is bus-powered as well: plugged in again, it holds its power-on
// values, not the settings and calibrations written before the unplug.
TEST(SimBoard, PulledOutTheChipStartsFromItsPowerOnValues) {
    struct Register {
        uint8_t address;
        uint32_t written, power_on;
    };
    const Register registers[] = {
        {0, 0x000003, 0x000001},  // clock divider
        {2, 0x3FF000, 0x400000},  // current gain
        {3, 0x000123, 0x000000},  // voltage DC offset
        {5, 0x000190, 0x000FA0},  // cycle count
        {17, 0x000456, 0x000000}, // voltage AC offset
    };
    SimBoard board(fast(100.0));
    {
        Host host(board.usb());
        host.start();
        for (const auto& r : registers) {
            const uint32_t w = r.written;
            host.send({static_cast<uint8_t>(0x40 + 2 * r.address), static_cast<uint8_t>(w),
                       static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16), 0, 0});
        }
        host.send({0x0A, 0, 0, 0, 0, 0});
        ASSERT_TRUE(host.reply()) << "the writes are done";
    }
    board.usb().disconnect();
    board.power_lost();
    board.usb().connect();
    Host host(board.usb());
    host.start();
    for (const auto& r : registers) {
        host.send({static_cast<uint8_t>(2 * r.address), 0, 0, 0, 0, 0});
        const auto reply = host.reply();
        ASSERT_TRUE(reply) << int(r.address);
        const uint32_t word = (*reply)[0] | (*reply)[1] << 8 | (*reply)[2] << 16;
        EXPECT_EQ(word, r.power_on) << "register " << int(r.address);
    }
}

} // namespace
} // namespace sim
