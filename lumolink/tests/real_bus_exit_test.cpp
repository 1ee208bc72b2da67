// A program on the real bus (LUMO_BUS=usb) that quits with its board still
// plugged in, a handle open, even in the middle of a stream: it must end
// cleanly, without a hang or a crash, whenever the board arrived.
//
// Each case runs in a child process of its own, since what is tried is
// the process's own end (its static objects going away after main).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "lumolink/lumolink.h"
#include "lumolink/real_bus.h"
#include "platform/testing/eventually.h"
#include "platform/usbhost/usb_host.h"
#include "sim/board.h"
#include "sim/usbfs/usbfs_board.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Exit { Ok = 0, NotPlugged = 10, NotOpened = 11, NoStream = 12 };

using testing_support::eventually;

struct Case {
    const char* name;
    bool plugged_after_start; // the board arrives after the program first looked
    bool streaming;           // a 65536-pair capture is under way at the end
};

// The program's life in the child: it looks for the board, opens it,
// perhaps starts a stream, and ends with exit() (the static objects go).
[[noreturn]] void run_program(const Case& c) {
    setenv("LUMO_BUS", "usb", 1);
    setenv("EVK_REALTIME", "0", 1);
    unsetenv("EVK_USB_ID");
    // Left to the end of the process, as a board stays on the desk (held
    // by statics, so that a leak check at the end sees them still in use).
    static auto* board = new sim::SimBoard;
    static auto* bus = new sim::UsbfsBoard(board->usb());
    uint32_t count = 0;
    if (c.plugged_after_start) {
        Lumo_GetNumDevices(&count); // the real bus comes up with no board
        bus->plug();
    } else {
        bus->plug();
        Lumo_GetNumDevices(&count);
    }
    if (!eventually([] { return lumo::RealBus()->plugged(); }, std::chrono::seconds(10))) {
        std::exit(static_cast<int>(Exit::NotPlugged));
    }
    LUMO_HANDLE handle = nullptr;
    if (Lumo_GetNumDevices(&count) != LUMO_OK || Lumo_Open(0, &handle) != LUMO_OK) {
        std::exit(static_cast<int>(Exit::NotOpened));
    }
    if (c.streaming) {
        board->set_time_scale(0.25); // minutes for the whole capture
        uint8_t packet[6] = {0xF8, 0x0E, 0x10, 0, 12, 0};
        uint8_t block[60];
        uint32_t n = 0;
        if (Lumo_FlushBuffers(handle) != LUMO_OK || Lumo_Write(handle, packet, 6, &n) != LUMO_OK ||
            Lumo_Read(handle, block, sizeof block, &n) != LUMO_OK) {
            std::exit(static_cast<int>(Exit::NoStream));
        }
    }
    std::exit(static_cast<int>(Exit::Ok));
}

TEST(RealBusAtExit, TheProgramEndsCleanlyWithTheBoardPluggedIn) {
    if (!sim::UsbfsBoard::Available()) {
        GTEST_SKIP() << sim::UsbfsBoard::UnavailableReason();
    }
    const Case cases[] = {
        {"board there from the start, streaming", false, true},
        {"board plugged in after the start, idle", true, false},
        {"board plugged in after the start, streaming", true, true},
    };
    for (const Case& c : cases) {
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            run_program(c);
        }
        int status = 0;
        pid_t ended = 0;
        eventually(
            [&] {
                ended = waitpid(child, &status, WNOHANG);
                return ended != 0;
            },
            std::chrono::seconds(60));
        if (ended == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << c.name << ": the program hung at its end";
            continue;
        }
        ASSERT_EQ(ended, child) << c.name;
        EXPECT_TRUE(WIFEXITED(status)) << c.name << ": ended by signal " << WTERMSIG(status);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << c.name;
        }
    }
}

} // namespace
