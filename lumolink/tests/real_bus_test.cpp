// The link library on the real bus (LUMO_BUS=usb): lumodrv on the kernel
// stand-in over libusb, with the simulated board behind emulated usbdevfs
// ioctls (umockdev). Real libusb issues real ioctls here: submit, reap and
// discard of URBs, claim, clear halt.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumolink/lumolink.h"
#include "lumolink/real_bus.h"
#include "platform/testing/eventually.h"
#include "platform/testing/trace_recorder.h"
#include "platform/usbhost/usb_host.h"
#include "sim/board.h"
#include "sim/usbfs/usbfs_board.h"

namespace {

using Clock = std::chrono::steady_clock;

// One board for the whole program: the test bed is the process's /sys and
// /dev, made before libusb first looks.
struct Bench {
    sim::SimBoard board;
    sim::UsbfsBoard bus{board.usb()};
    Bench() { bus.plug(); }
};

Bench* bench = nullptr;

testing_support::TraceRecorder trace;

int trace_count(const std::string& text) {
    return trace.count(text);
}

using testing_support::eventually;

// How many of this process's file descriptors are open on `path`.
int descriptors_open_on(const std::string& path) {
    int n = 0;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(fds)) {
            char target[512];
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
            if (length > 0 && path == std::string(target, static_cast<std::size_t>(length))) {
                ++n;
            }
        }
        closedir(fds);
    }
    return n;
}

class RealBus : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!sim::UsbfsBoard::Available()) {
            return;
        }
        setenv("LUMO_BUS", "usb", 1);
        setenv("EVK_REALTIME", "0", 1);
        unsetenv("EVK_USB_ID");
        bench = new Bench; // lives until the process ends, like the bus above it
        bench->board.usb().on_trace = trace.hook();
    }
    void SetUp() override {
        if (!sim::UsbfsBoard::Available()) {
            GTEST_SKIP() << sim::UsbfsBoard::UnavailableReason();
        }
        ASSERT_NE(lumo::RealBus(), nullptr) << lumo::RealBusProblem();
        ASSERT_TRUE(eventually([] { return lumo::RealBus()->plugged(); }, std::chrono::seconds(5)))
            << lumo::RealBusProblem();
        uint32_t count = 0;
        ASSERT_EQ(Lumo_GetNumDevices(&count), LUMO_OK) << lumo::RealBusProblem();
        ASSERT_EQ(Lumo_Open(0, &handle), LUMO_OK);
        ASSERT_EQ(Lumo_SetTimeouts(1000, 1000), LUMO_OK);
    }
    void TearDown() override {
        if (handle != nullptr) {
            Lumo_Close(handle);
        }
        if (bench != nullptr) {
            bench->board.usb().clear_faults();
        }
    }

    // One command packet and its reply of `reply_bytes` (0: none expected).
    int32_t exchange(std::initializer_list<uint8_t> packet, uint8_t* reply, uint32_t reply_bytes) {
        uint8_t bytes[6] = {};
        std::copy(packet.begin(), packet.end(), bytes);
        uint32_t n = 0;
        int32_t status = Lumo_FlushBuffers(handle);
        if (status == LUMO_OK) {
            status = Lumo_Write(handle, bytes, 6, &n);
        }
        if (status == LUMO_OK && reply_bytes > 0) {
            status = Lumo_Read(handle, reply, reply_bytes, &n);
        }
        return status;
    }
    // Register 14 written and read back.
    bool register_round_trip(uint32_t value) {
        uint8_t reply[3] = {};
        return exchange({0x5C, uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16)}, nullptr,
                        0) == LUMO_OK &&
               exchange({0x1C}, reply, 3) == LUMO_OK &&
               (reply[0] | reply[1] << 8 | reply[2] << 16) == static_cast<int>(value);
    }

    LUMO_HANDLE handle = nullptr;
};

TEST_F(RealBus, TheBoardIsFoundByItsIdAndNamed) {
    EXPECT_STREQ(Lumo_GetBusName(), "usb");
    char product[64] = {};
    ASSERT_EQ(Lumo_GetProductString(0, product, 0), LUMO_OK);
    EXPECT_STREQ(product, "EVK4417U");
    char problem[256] = "x";
    ASSERT_EQ(Lumo_GetBusProblem(problem, sizeof problem), LUMO_OK);
    EXPECT_STREQ(problem, "");
}

TEST_F(RealBus, ARegisterIsWrittenAndReadBack) {
    for (uint32_t value : {0x123456u, 0xF23456u, 0u}) {
        EXPECT_TRUE(register_round_trip(value)) << std::hex << value;
    }
}

// Each fault costs the exchange it hits, and no more, exactly as on the
// simulated bench: a stalled reply endpoint is cleared (a real CLEAR_HALT
// through libusb) before the exchange needs it.
TEST_F(RealBus, AFaultyReplyCostsOneExchange) {
    struct Case {
        const char* name;
        void (*inject)(sim::UsbDevice&);
        bool exchange_fails;
    };
    const Case cases[] = {
        {"lost", [](sim::UsbDevice& usb) { usb.lose_next_reply(); }, true},
        {"failed transfer", [](sim::UsbDevice& usb) { usb.fail_next_in_transfer(); }, true},
        {"stalled IN endpoint", [](sim::UsbDevice& usb) { usb.stall(sim::UsbDevice::kInEndpoint); },
         false},
    };
    ASSERT_EQ(Lumo_SetTimeouts(300, 300), LUMO_OK);
    for (const Case& c : cases) {
        ASSERT_TRUE(register_round_trip(0x0A0B0C)) << c.name;
        const int resets = trace_count("USB RESET_PIPE");
        c.inject(bench->board.usb());
        uint8_t reply[3] = {};
        const int32_t status = exchange({0x1C}, reply, 3);
        if (c.exchange_fails) {
            EXPECT_NE(status, LUMO_OK) << c.name;
        } else {
            EXPECT_EQ(status, LUMO_OK) << c.name;
            EXPECT_EQ(reply[0] | reply[1] << 8 | reply[2] << 16, 0x0A0B0C) << c.name;
            EXPECT_GT(trace_count("USB RESET_PIPE"), resets) << c.name << ": the halt was cleared";
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(register_round_trip(0x0D0E0F + i)) << c.name;
        }
    }
}

// A transfer that never completes (the board takes no command, or sends
// nothing back) ends with the time-out, its transfer taken back through
// libusb, and the next exchanges work.
TEST_F(RealBus, ATransferThatNeverCompletesEndsWithTheTimeOut) {
    struct Case {
        const char* name;
        void (*hang)(sim::UsbDevice&, bool);
    };
    const Case cases[] = {
        {"commands not taken", [](sim::UsbDevice& usb, bool on) { usb.set_out_nak(on); }},
        {"nothing sent back", [](sim::UsbDevice& usb, bool on) { usb.set_mute(on); }},
    };
    ASSERT_EQ(Lumo_SetTimeouts(300, 300), LUMO_OK);
    for (const Case& c : cases) {
        ASSERT_TRUE(register_round_trip(0x0A0B0C)) << c.name;
        c.hang(bench->board.usb(), true);
        uint8_t reply[3] = {};
        const auto start = Clock::now();
        EXPECT_EQ(exchange({0x1C}, reply, 3), LUMO_TIMEOUT) << c.name;
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << c.name;
        c.hang(bench->board.usb(), false);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(register_round_trip(0x0D0E0F + i)) << c.name;
        }
    }
}

TEST_F(RealBus, RepliesAreReadAheadOfTheDriver) {
    // The IN transfers wait on the bus before the driver asks: the board's
    // controller never waits for a late event thread.
    EXPECT_GE(bench->bus.urbs_submitted(), 8u);
    ASSERT_TRUE(register_round_trip(0x445566));
}

// A board pulled out during a stream ends it with an error (the program's
// "USB error."), and plugged back in it is opened again under the same
// handle at the next exchange.
TEST_F(RealBus, PulledOutMidStreamAndPluggedBackIn) {
    bench->board.set_time_scale(0.25);
    uint8_t packet[6] = {0xF8, 0x0E, 0x10, 0, 12, 0}; // 65536 pairs: minutes at this pace
    uint32_t n = 0;
    ASSERT_EQ(Lumo_FlushBuffers(handle), LUMO_OK);
    ASSERT_EQ(Lumo_Write(handle, packet, 6, &n), LUMO_OK);
    uint8_t block[60];
    ASSERT_EQ(Lumo_Read(handle, block, 60, &n), LUMO_OK) << "the stream runs";
    bench->board.usb().disconnect();
    bench->board.power_lost();
    bench->bus.unplug();
    int32_t status = LUMO_OK;
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (status == LUMO_OK && Clock::now() < end) {
        status = Lumo_Read(handle, block, 60, &n);
    }
    EXPECT_NE(status, LUMO_OK) << "the stream ends with an error";
    EXPECT_TRUE(eventually([] { return !lumo::RealBus()->plugged(); }, std::chrono::seconds(5)));
    bench->board.set_time_scale(1.0);
    bench->board.usb().connect();
    bench->bus.plug();
    ASSERT_TRUE(eventually([] { return lumo::RealBus()->plugged(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(eventually([&] { return register_round_trip(0x778899); }, std::chrono::seconds(5)))
        << "opened again under the same handle";
}

// The handle closed by one thread while another is inside a read of the
// whole stream: the read ends at once, the close returns, and a new handle
// works.
TEST_F(RealBus, ClosedWhileAStreamIsReadOnAnotherThread) {
    // The read's own time-out (it bounds the whole read) does not end it
    // first on a slow host.
    ASSERT_EQ(Lumo_SetTimeouts(60000, 1000), LUMO_OK);
    bench->board.set_time_scale(0.25);
    uint8_t packet[6] = {0xF8, 0x0E, 0x10, 0, 12, 0}; // 65536 pairs: minutes at this pace
    uint32_t n = 0;
    ASSERT_EQ(Lumo_FlushBuffers(handle), LUMO_OK);
    const int blocks_before = trace_count("USB IN   ");
    ASSERT_EQ(Lumo_Write(handle, packet, 6, &n), LUMO_OK);
    std::atomic<uint32_t> got{0};
    std::atomic<int32_t> reader_end{LUMO_OK};
    std::thread reader([&] {
        std::vector<uint8_t> stream(65536 * 6);
        uint32_t count = 0;
        reader_end = Lumo_Read(handle, stream.data(), static_cast<uint32_t>(stream.size()), &count);
        got = count;
    });
    // Under way: blocks have left the board since the stream was asked for.
    const bool streaming = eventually([&] { return trace_count("USB IN   ") > blocks_before + 4; },
                                      std::chrono::seconds(5));
    auto closed = std::async(std::launch::async, [&] { return Lumo_Close(handle); });
    const bool prompt = closed.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!prompt) {
        bench->board.usb().set_mute(true); // the read ends at its time-out, and so the close
    }
    const int32_t close_status = closed.get();
    reader.join();
    handle = nullptr;
    bench->board.usb().set_mute(false);
    bench->board.set_time_scale(1.0);
    EXPECT_TRUE(streaming);
    EXPECT_TRUE(prompt) << "the close waited for the whole stream";
    EXPECT_EQ(close_status, LUMO_OK);
    EXPECT_EQ(reader_end, LUMO_INVALID_HANDLE);
    ASSERT_EQ(Lumo_Open(0, &handle), LUMO_OK);
    EXPECT_TRUE(eventually([&] { return register_round_trip(0x313131); }, std::chrono::seconds(5)))
        << "the stream stopped with the close";
}

// A board pulled out while a command waits to be taken: the write ends
// with an error at once (not at its time-out), and the board is taken again
// when it is back.
TEST_F(RealBus, PulledOutDuringAWrite) {
    ASSERT_EQ(Lumo_SetTimeouts(1000, 30000), LUMO_OK);
    bench->board.usb().set_out_nak(true);
    std::atomic<int32_t> written{LUMO_OK};
    std::atomic<bool> ended{false};
    std::thread writer([&] {
        uint8_t packet[6] = {0x1C};
        uint32_t n = 0;
        written = Lumo_Write(handle, packet, 6, &n);
        ended = true;
    });
    const bool waiting =
        eventually([] { return bench->bus.out_pending(); }, std::chrono::seconds(5));
    bench->board.usb().disconnect();
    bench->board.power_lost();
    bench->bus.unplug();
    const bool prompt = eventually([&] { return ended.load(); }, std::chrono::seconds(5));
    if (!prompt) {
        bench->board.usb().set_out_nak(false); // never taken: ends at its time-out
    }
    writer.join();
    bench->board.usb().set_out_nak(false);
    EXPECT_TRUE(waiting);
    EXPECT_TRUE(prompt) << "the write waited for its time-out";
    EXPECT_NE(written, LUMO_OK);
    ASSERT_EQ(Lumo_SetTimeouts(1000, 1000), LUMO_OK);
    bench->board.usb().connect();
    bench->bus.plug();
    EXPECT_TRUE(eventually([&] { return register_round_trip(0x717171); }, std::chrono::seconds(5)))
        << lumo::RealBusProblem();
}

// A board pulled out while the driver recovers from a stall: the exchange
// fails, the board is let go (also when the hot-plug event of the pull is
// lost, and only the reading that starts again finds it gone), and it is
// taken again when it is back.
TEST_F(RealBus, PulledOutDuringAStallRecovery) {
    struct Case {
        const char* name;
        void (*pull)(sim::UsbfsBoard&);
    };
    const Case cases[] = {
        {"pull announced", [](sim::UsbfsBoard& bus) { bus.unplug(); }},
        {"hot-plug event lost", [](sim::UsbfsBoard& bus) { bus.unplug_quietly(); }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(
            eventually([&] { return register_round_trip(0x515150); }, std::chrono::seconds(5)))
            << c.name;
        std::atomic<bool> pulled{false};
        bench->board.usb().on_trace = [&pulled, &c](const std::string& line) {
            if (line.find("USB RESET_PIPE") != std::string::npos && !pulled.exchange(true)) {
                c.pull(bench->bus);
            }
        };
        bench->board.usb().stall(sim::UsbDevice::kInEndpoint);
        uint8_t reply[3] = {};
        const auto start = Clock::now();
        EXPECT_NE(exchange({0x1C}, reply, 3), LUMO_OK) << c.name;
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << c.name;
        const bool let_go =
            eventually([] { return !lumo::RealBus()->plugged(); }, std::chrono::seconds(5));
        bench->board.usb().on_trace = trace.hook();
        EXPECT_TRUE(pulled) << c.name;
        EXPECT_TRUE(let_go) << c.name << ": the board that went is still held";
        bench->board.usb().disconnect();
        bench->board.power_lost();
        bench->board.usb().clear_faults();
        bench->board.usb().connect();
        bench->bus.plug();
        // As the program's Open does: with no board plugged in, the bus is
        // looked at again (libusb, which never heard of the pull, takes
        // the "add" of a device it still lists for nothing new).
        EXPECT_TRUE(eventually(
            [&] {
                uint32_t count = 0;
                Lumo_GetNumDevices(&count);
                return register_round_trip(0x515151);
            },
            std::chrono::seconds(5)))
            << c.name << ": " << lumo::RealBusProblem();
    }
}

// Pulled out and put straight back, again and again: each time the board
// that came back is the one plugged in at the end, whatever order the
// removal's own news (a transfer that found it gone, the hot-plug event)
// arrives in.
TEST_F(RealBus, PulledOutAndPutStraightBackAgainAndAgain) {
    for (int round = 0; round < 10; ++round) {
        bench->board.usb().disconnect();
        bench->board.power_lost();
        bench->bus.unplug();
        bench->board.usb().connect();
        bench->bus.plug();
        // Bounded by the exchanges' own time-outs.
        ASSERT_TRUE(eventually([&] { return register_round_trip(0x123300 + round); },
                               std::chrono::seconds(5)))
            << "round " << round << ": " << lumo::RealBusProblem();
    }
}

// The news of a pull (the transfers the board had in flight ending with
// the device gone) may reach the program only after the board was put back
// and plugged in again, on a slow host: it is about the board that went,
// and leaves the one put back alone. The device let go keeps its handle
// while those transfers are out, and closes it once they have ended, so
// that the node that went is let go too.
TEST_F(RealBus, LateNewsOfAPullLeavesTheBoardPutBackAlone) {
    bench->bus.hold_urb_endings();
    bench->board.usb().disconnect();
    bench->board.power_lost();
    bench->bus.unplug();
    ASSERT_TRUE(eventually([] { return !lumo::RealBus()->plugged(); }, std::chrono::seconds(5)));
    bench->board.usb().connect();
    bench->bus.plug();
    ASSERT_TRUE(eventually([&] { return register_round_trip(0x5A5A5A); }, std::chrono::seconds(10)))
        << lumo::RealBusProblem();
    bench->bus.release_urb_endings();
    ASSERT_TRUE(
        eventually([] { return bench->bus.released_unreaped() == 0; }, std::chrono::seconds(5)));
    for (uint32_t value : {0x5A5A00u, 0x5A5A01u, 0x5A5A02u}) {
        EXPECT_TRUE(register_round_trip(value)) << std::hex << value << lumo::RealBusProblem();
    }
    EXPECT_TRUE(lumo::RealBus()->plugged());
    // Only the board put back holds the node now: the handle of the one
    // that went was closed once its transfers had ended.
    EXPECT_TRUE(eventually([] { return descriptors_open_on(bench->bus.node_in_test_bed()) == 1; },
                           std::chrono::seconds(5)))
        << descriptors_open_on(bench->bus.node_in_test_bed()) << " descriptors on the node";
}

// Another program (our lister, a second process with a libusb of its own)
// finds the board this program holds in use.
TEST_F(RealBus, AnotherProgramFindsTheBoardInUse) {
    FILE* other = popen(EVKBOARDS " 2>&1", "r");
    ASSERT_NE(other, nullptr);
    std::string output;
    char line[256];
    while (std::fgets(line, sizeof line, other) != nullptr) {
        output += line;
    }
    const int status = pclose(other);
    EXPECT_NE(output.find("bus 001 address 002  1209:4417"), std::string::npos) << output;
    EXPECT_NE(output.find("The board is in use by another program."), std::string::npos) << output;
    EXPECT_EQ(WEXITSTATUS(status), 3) << output;
}

// And this program finds a board that another program holds in use, says
// so, and takes it once the other program has let it go.
TEST_F(RealBus, ABoardInUseByAnotherProgramIsNamedSoAndTakenOnceFree) {
    Lumo_Close(handle);
    handle = nullptr;
    bench->board.usb().disconnect();
    bench->bus.unplug();
    ASSERT_TRUE(eventually([] { return !lumo::RealBus()->plugged(); }, std::chrono::seconds(5)));
    bench->board.usb().connect();
    bench->bus.plug_quietly(); // there, but nobody told yet
    FILE* other = popen(EVKBOARDS " --hold 2 2>&1", "r");
    ASSERT_NE(other, nullptr);
    std::string output;
    char line[256];
    while (output.find("can be opened") == std::string::npos &&
           std::fgets(line, sizeof line, other) != nullptr) {
        output += line;
    }
    ASSERT_NE(output.find("can be opened"), std::string::npos) << output;
    bench->bus.announce(); // the other program holds it now
    EXPECT_TRUE(eventually(
        [] { return lumo::RealBusProblem() == "The board is in use by another program."; },
        std::chrono::seconds(5)))
        << lumo::RealBusProblem();
    uint32_t count = 0;
    EXPECT_EQ(Lumo_GetNumDevices(&count), LUMO_DEVICE_NOT_FOUND);
    pclose(other); // it lets go when its hold ends
    EXPECT_EQ(Lumo_GetNumDevices(&count), LUMO_OK) << lumo::RealBusProblem();
    EXPECT_EQ(count, 1u);
}

// A board whose descriptors fail the driver's checks is refused with a
// message that says so, and the program stays ready for a good board.
TEST_F(RealBus, ABoardTheDriverRefusesIsNamedSo) {
    Lumo_Close(handle);
    handle = nullptr;
    bench->board.usb().disconnect();
    bench->bus.unplug();
    ASSERT_TRUE(eventually([] { return !lumo::RealBus()->plugged(); }, std::chrono::seconds(5)));
    {
        sim::BoardOptions options;
        options.layout = sim::UsbLayout::ThreeEndpoints;
        sim::SimBoard odd(options);
        sim::UsbfsBoard odd_bus(odd.usb(), 3, options.layout);
        odd_bus.plug();
        EXPECT_TRUE(eventually(
            [] {
                return lumo::RealBusProblem().find("was refused by the driver") !=
                       std::string::npos;
            },
            std::chrono::seconds(5)))
            << lumo::RealBusProblem();
        uint32_t count = 0;
        EXPECT_EQ(Lumo_GetNumDevices(&count), LUMO_DEVICE_NOT_FOUND);
        odd.usb().disconnect();
        odd_bus.unplug();
    }
    bench->board.usb().connect();
    bench->bus.plug();
    ASSERT_TRUE(eventually([] { return lumo::RealBus()->plugged(); }, std::chrono::seconds(5)))
        << lumo::RealBusProblem();
}

// A board pulled out while the driver starts it is said to have gone away,
// not to have been refused, and the program takes it when it is back.
TEST_F(RealBus, PulledOutDuringTheDriversStartIsSaidToHaveGone) {
    Lumo_Close(handle);
    handle = nullptr;
    bench->board.usb().disconnect();
    bench->board.power_lost();
    bench->bus.unplug();
    ASSERT_TRUE(eventually([] { return !lumo::RealBus()->plugged(); }, std::chrono::seconds(5)));
    bench->board.usb().connect();
    // The driver's start reads the configuration descriptor (the Plug and
    // Play manager reads only the device's and its strings): the board goes
    // there, its node failing every later request.
    std::atomic<bool> pulled{false};
    bench->board.usb().on_trace = [&pulled](const std::string& line) {
        if (line.find("GET_DESCRIPTOR type 2") != std::string::npos && !pulled.exchange(true)) {
            bench->bus.unplug();
        }
    };
    bench->bus.plug();
    const bool said = eventually(
        [] {
            return lumo::RealBusProblem().find("went away while it was being opened") !=
                   std::string::npos;
        },
        std::chrono::seconds(5));
    bench->board.usb().on_trace = trace.hook();
    EXPECT_TRUE(pulled);
    EXPECT_TRUE(said) << lumo::RealBusProblem();
    bench->board.usb().disconnect();
    bench->board.power_lost();
    bench->board.usb().connect();
    bench->bus.plug();
    ASSERT_TRUE(eventually([] { return lumo::RealBus()->plugged(); }, std::chrono::seconds(5)))
        << lumo::RealBusProblem();
}

// A node the user may not open (no udev rule): the message names the node
// and the rule. Seen by our lister run as an ordinary user.
TEST_F(RealBus, ANodeWithoutPermissionIsNamedWithTheRule) {
    bench->bus.set_node_mode(0600);
    bench->bus.open_test_bed_to_all_users();
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t other = fork();
    if (other == 0) {
        dup2(pipe_ends[1], 1);
        dup2(pipe_ends[1], 2);
        if (getuid() == 0) {
            // An ordinary user: root would open any node.
            if (setgid(65534) != 0 || setuid(65534) != 0) {
                _exit(126);
            }
        } else {
            chmod(bench->bus.node_in_test_bed().c_str(), 0);
        }
        execl(EVKBOARDS, EVKBOARDS, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_ends[1]);
    std::string output;
    char buffer[256];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipe_ends[0]);
    int status = 0;
    waitpid(other, &status, 0);
    bench->bus.set_node_mode(0666);
    EXPECT_NE(output.find("No permission to open the board's device node /dev/bus/usb/001/002."),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("scripts/install_udev_rule.sh"), std::string::npos) << output;
    EXPECT_EQ(WEXITSTATUS(status), 3) << output;
}

TEST_F(RealBus, NoBoardAttachedIsSaidWithinSeconds) {
    Lumo_Close(handle);
    handle = nullptr;
    bench->board.usb().disconnect();
    bench->bus.unplug();
    ASSERT_TRUE(eventually([] { return !lumo::RealBus()->plugged(); }, std::chrono::seconds(5)));
    const auto start = Clock::now();
    uint32_t count = 7;
    EXPECT_EQ(Lumo_GetNumDevices(&count), LUMO_DEVICE_NOT_FOUND);
    EXPECT_EQ(count, 0u);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    char problem[256] = {};
    Lumo_GetBusProblem(problem, sizeof problem);
    EXPECT_STREQ(problem, "No board with USB id 1209:4417 is attached.");
    bench->board.usb().connect();
    bench->bus.plug();
}

} // namespace
