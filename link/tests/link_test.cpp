// The command link through the whole path: program -> lumolink -> lumodrv
// on the kernel stand-in -> USB bus -> simulated board.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "link/tests/link_fixture.h"
#include "platform/util/thread_pool.h"

namespace {

using namespace link_testing;

TEST_F(Link, OpeningTheBoardSetsTheSourceAndMenus) {
    EXPECT_EQ(port_number, SOURCE_BOARD);
    int checked = 0, enabled = 0;
    ui::GetMenuBarAttribute(menu_bar(), MAINMENU_BOARD_USB, ui::ATTR_MENU_CHECKED, &checked);
    ui::GetMenuBarAttribute(menu_bar(), MAINMENU_PANELS, ui::ATTR_MENU_INPUT_MODE, &enabled);
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(enabled, 1);
    EXPECT_STREQ(DeviceString, "EVK4417U");
}

// Chosen again while the board is open, the open handle serves on (a
// second open of a board held alone would fail); during a stream it is
// refused; after the board went away and came back it is opened anew.
TEST_F(Link, ChoosingTheOpenBoardAgainKeepsItOpen) {
    const LUMO_HANDLE first = usbHandle;
    ui::ChooseMenuItem(menu_bar(), MAINMENU_BOARD_USB, pnl_start);
    EXPECT_TRUE(popups().empty());
    EXPECT_EQ(usbHandle, first);
    link_busy = true;
    ui::ChooseMenuItem(menu_bar(), MAINMENU_BOARD_USB, pnl_start);
    link_busy = false;
    ASSERT_EQ(popups().size(), 1u);
    EXPECT_EQ(popups()[0].text, "The board is busy with a capture.");
    EXPECT_EQ(usbHandle, first);
    ui::script::ClearShownPopups();
    lumo::Bench()->unplug();
    lumo::Bench()->plug();
    ui::ChooseMenuItem(menu_bar(), MAINMENU_BOARD_USB, pnl_start);
    EXPECT_TRUE(popups().empty());
    int value = 0;
    EXPECT_EQ(Fun_USB(0x0A, 0, 0, 0, 24, &value), 0);
}

TEST_F(Link, RefusedCodesSendNothingButFlush) {
    // 0xC1, 0xC2, 0xC5 and 0xC6 are calibrations of no channel.
    for (int cmd : {0x01, 0x80, 0xCB, 0xCC, 0xF4, 0xF9, -2, 0xC1, 0xC2, 0xC5, 0xC6, 0xE9}) {
        ui::script::ClearShownPopups();
        const int flushes = trace_count("VENDOR 2 value 1");
        EXPECT_EQ(Fun_USB(cmd, 0, 0, 0, 24, nullptr), 0) << cmd;
        ASSERT_EQ(popups().size(), 1u) << cmd;
        EXPECT_EQ(popups()[0].title, "Error, Command Not Valid!!!!");
        EXPECT_EQ(popups()[0].text, "The command is not supported");
        EXPECT_EQ(trace_count("VENDOR 2 value 1"), flushes + 1) << "flushed first";
    }
    EXPECT_EQ(trace_count("USB OUT"), 0);
}

TEST_F(Link, CommandsWithoutParametersSendZeros) {
    // The twelve calibrations and the chip commands go out without the
    // parameters they were given.
    for (int cmd : {0x88, 0x90, 0x98, 0xA0, 0xE8, 0xC9, 0xCA, 0xCD, 0xCE, 0xD1, 0xD2, 0xD5, 0xD6,
                    0xD9, 0xDA, 0xDD, 0xDE}) {
        EXPECT_EQ(Fun_USB(cmd, 0x11, 0x22, 0x33, 24, nullptr), 0) << cmd;
        char packet[40];
        std::snprintf(packet, sizeof packet, "USB OUT  %02X 00 00 00 00 00", cmd);
        EXPECT_EQ(trace_count(packet), 1) << packet;
    }
    EXPECT_TRUE(popups().empty());
    Fun_USB(0xA0, 0, 0, 0, 24, nullptr); // the chip back to running
}

TEST_F(Link, RegisterWriteAndReadBytes) {
    int value = -1;
    // Register 28 = 0x123456 goes out as 78 56 34 12 00 00.
    ASSERT_EQ(Fun_USB(0x78, 0x56, 0x34, 0x12, 24, nullptr), 0);
    EXPECT_EQ(trace_count("USB OUT  78 56 34 12 00 00"), 1);
    // Control keeps 8 bits; the power offset (register 14) all 24.
    ASSERT_EQ(Fun_USB(0x5C, 0x56, 0x34, 0x12, 24, nullptr), 0);
    ASSERT_EQ(Fun_USB(0x1C, 0, 0, 0, 24, &value), 0);
    EXPECT_EQ(value, 0x123456);
    // Bytes 56 34 F2 read back unsigned: 15873110.
    ASSERT_EQ(Fun_USB(0x5C, 0x56, 0x34, 0xF2, 24, nullptr), 0);
    ASSERT_EQ(Fun_USB(0x1C, 0, 0, 0, 24, &value), 0);
    EXPECT_EQ(value, 15873110);
    EXPECT_TRUE(popups().empty());
    Fun_USB(0x5C, 0, 0, 0, 24, nullptr);
    Fun_USB(0x78, 0, 0, 0, 24, nullptr);
}

TEST_F(Link, PulseCountWordOrder) {
    // With the F output's rate at 0, only word 0 (E pulses) counts.
    ASSERT_EQ(Fun_USB(0x64, 0, 0, 0, 24, nullptr), 0);
    int result[3] = {-1, -1, -1};
    // A gate of 4 s: longer than the link's read time-out and margin, so
    // that a reply wait that did not follow the gate's length gives up
    // before the count comes.
    ASSERT_EQ(Fun_USB(0xF6, 200, 0, 0, 24, result), 0);
    EXPECT_GT(result[1], 20) << "word 0 goes to result[1]";
    EXPECT_EQ(result[0], 0) << "word 1 goes to result[0]";
    EXPECT_EQ(result[2], 0);
    Fun_USB(0x64, 0x80, 0x0C, 0, 24, nullptr); // back to 100 pulses/s
}

// A stream is dropped when the host falls two blocks behind the board (the
// overrun test shows how). At the board's real rate that is 5 ms, and a
// loaded machine (another process's real-time threads, a virtual machine's
// host) holds a thread up that long now and then: keeping pace at the real
// rate is what the capture benchmark measures. What a stream stores does
// not depend on the board's pace, so the streams here run on a board slowed
// to a quarter of its rate, which leaves the receiver 20 ms; a stream that
// overran all the same is tried again, up to three times.
constexpr double kUnhurriedBoard = 0.25;

bool stream_without_overrun(int words) {
    lumo::Bench()->board().set_time_scale(kUnhurriedBoard);
    bool clean = false;
    for (int attempt = 0; attempt < 3 && !clean; ++attempt) {
        std::fill(std::begin(capture_buffer), std::end(capture_buffer), 0x7FFFFFFF);
        ui::ClearStdioWindow();
        EXPECT_EQ(Fun_USB(0xF8, 0x0E, 0x10, 0, 24, nullptr), 0);
        clean = ui::StdioWindowText().find("Packet OverRun at PC") == std::string::npos;
        if (!clean) {
            EXPECT_EQ(capture_buffer[words - 1], 0x7FFFFFFF) << "an overrun ends the stream early";
        }
    }
    lumo::Bench()->board().set_time_scale(1.0);
    return clean;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// In a sanitizer build the receiver stalls for tens of milliseconds now and
// then (AddressSanitizer recycling its quarantine of freed memory): there
// the long stream, a minute on the slowed board, is left to the ordinary
// build, and only the short one runs.
constexpr bool kLongStreamKeepsPace = false;
#else
constexpr bool kLongStreamKeepsPace = true;
#endif

TEST_F(Link, StreamsStoreWholeBlocks) {
    struct Case {
        int samples, index, words;
    };
    for (const Case c : {Case{16, 0, 40}, Case{65536, 12, 131080}}) {
        if (c.samples > 16 && !kLongStreamKeepsPace) {
            continue;
        }
        samples = c.samples;
        samples_index = c.index;
        channels = 2;
        ASSERT_TRUE(stream_without_overrun(c.words)) << c.samples;
        EXPECT_NE(capture_buffer[c.words - 1], 0x7FFFFFFF) << c.samples;
        if (c.words < kCaptureBufferWords) {
            EXPECT_EQ(capture_buffer[c.words], 0x7FFFFFFF) << c.samples;
        }
        // Signed codes of a 0.5-peak current.
        int32_t low = 0, high = 0;
        for (int i = 0; i < c.words; i += 2) {
            low = std::min(low, capture_buffer[i]);
            high = std::max(high, capture_buffer[i]);
        }
        if (c.samples > 1000) {
            EXPECT_LT(low, -3000000);
            EXPECT_GT(high, 3000000);
        }
        EXPECT_TRUE(popups().empty());
        EXPECT_FALSE(link_busy);
    }
    samples = 16;
    samples_index = 0;
}

TEST_F(Link, TheStreamPacketCarriesSizeAndDelayAndHoldsTheLink) {
    samples = 1024; // a quarter of a second at the board's rate
    samples_index = 6;
    channels = 2;
    data_delay = 5;
    // The busy guard is watched from outside while the stream runs.
    std::atomic<bool> seen_busy{false}, done{false};
    std::thread watcher([&] {
        while (!done) {
            seen_busy = seen_busy || link_busy;
            std::this_thread::yield();
        }
    });
    EXPECT_TRUE(stream_without_overrun(2 * 1024));
    done = true;
    watcher.join();
    EXPECT_GE(trace_count("USB OUT  F8 0E 10 00 06 05"), 1);
    EXPECT_TRUE(seen_busy);
    EXPECT_FALSE(link_busy);
    data_delay = 0;
    samples = 16;
    samples_index = 0;
}

TEST_F(Link, TheRmsPairIsNotSignExtended) {
    // RMS current above half of full scale sets bit 23 of register 11.
    sim::LineSource& line = lumo::Bench()->board().line();
    const sim::LineSource::Settings normal = line.settings();
    sim::LineSource::Settings loud = normal;
    loud.current_peak = 0.95;
    line.set(loud);
    ASSERT_EQ(Fun_USB(0x4A, 0x90, 0x01, 0, 24, nullptr), 0); // cycle count 400
    int rms = 0;
    for (int i = 0; i < 100 && !(rms & 0x800000); ++i) {
        ASSERT_EQ(Fun_USB(0x16, 0, 0, 0, 24, &rms), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(rms & 0x800000) << "RMS current did not rise";
    samples = 16;
    samples_index = 0;
    channels = 2;
    data_delay = 0;
    std::fill(std::begin(capture_buffer), std::end(capture_buffer), -1);
    ASSERT_EQ(Fun_USB(0xF8, 0x16, 0x18, 0, 24, nullptr), 0);
    EXPECT_GE(trace_count("USB OUT  F8 16 18 00 00 00"), 1);
    for (int i = 0; i < 40; i += 2) {
        EXPECT_GE(capture_buffer[i], 0x800000) << i;
        EXPECT_LT(capture_buffer[i], 0x1000000) << i;
    }
    line.set(normal);
    Fun_USB(0x4A, 0xA0, 0x0F, 0, 24, nullptr); // cycle count 4000
}

TEST_F(Link, AnOverrunEndsTheStreamEarly) {
    samples = 65536;
    samples_index = 12;
    std::fill(std::begin(capture_buffer), std::end(capture_buffer), 0x7FFFFFFF);
    ui::ClearStdioWindow();
    // The receiver is held up for 50 ms, twenty blocks' time, while the
    // board goes on sending: the driver holds two.
    std::thread holder([] {
        ASSERT_TRUE(wait_for_stream_packet());
        ASSERT_TRUE(wait_for_stream_blocks(4));
        kernel::user::PauseDeviceControls(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kernel::user::PauseDeviceControls(false);
    });
    Fun_USB(0xF8, 0x0E, 0x10, 0, 24, nullptr);
    holder.join();
    EXPECT_NE(ui::StdioWindowText().find("Packet OverRun at PC\n"), std::string::npos);
    EXPECT_EQ(capture_buffer[131079], 0x7FFFFFFF) << "the stream ended early";
    EXPECT_FALSE(link_busy);
    // The board stopped sending too: with the next reply lost, the next
    // exchange has nothing left over from the stream to take for it.
    lumo::Bench()->board().usb().lose_next_reply();
    int value = -1;
    EXPECT_NE(Fun_USB(0x0A, 0, 0, 0, 24, &value), 0);
    ui::script::ClearShownPopups();
    samples = 16;
    samples_index = 0;
}

TEST_F(Link, RepliesThatNeverComeAreReported) {
    lumo::Bench()->board().usb().lose_next_reply();
    int value = -1;
    EXPECT_NE(Fun_USB(0x0A, 0, 0, 0, 24, &value), 0);
    ASSERT_EQ(popups().size(), 1u);
    EXPECT_EQ(popups()[0].text, "USB Read error.");
    EXPECT_EQ(value, -1);

    ui::script::ClearShownPopups();
    lumo::Bench()->board().usb().lose_next_reply();
    int result[3] = {-1, -1, -1};
    EXPECT_NE(Fun_USB(0xF6, 1, 0, 0, 24, result), 0);
    ASSERT_EQ(popups().size(), 1u);
    EXPECT_EQ(popups()[0].title, "Error Message.");
    EXPECT_EQ(popups()[0].text, "USB error.");
    // The first two results are zeroed before the packet goes out.
    EXPECT_EQ(result[0], 0);
    EXPECT_EQ(result[1], 0);
    EXPECT_TRUE(trace_count("USB OUT  F6 01 00 00 00 00"));
}

// Faults of a board with flaky firmware or a bad cable: each costs at most
// the exchange it hits, with one message, and the next exchange is sound.
TEST_F(Link, AFaultyReplyCostsOneExchange) {
    struct Case {
        const char* name;
        void (*inject)(sim::UsbDevice&);
        const char* message; // null: the fault cannot be seen by the host
    };
    const Case cases[] = {
        {"lost", [](sim::UsbDevice& usb) { usb.lose_next_reply(); }, "USB Read error."},
        {"cut short", [](sim::UsbDevice& usb) { usb.truncate_next_reply(2); }, "USB Read error."},
        {"failed transfer", [](sim::UsbDevice& usb) { usb.fail_next_in_transfer(); },
         "USB Read error."},
        {"duplicated", [](sim::UsbDevice& usb) { usb.duplicate_next_reply(); }, nullptr},
        // The receive side mends itself (pipe reset and reopened) before
        // the exchange needs it.
        {"stalled IN endpoint", [](sim::UsbDevice& usb) { usb.stall(sim::UsbDevice::kInEndpoint); },
         nullptr},
        {"garbled", [](sim::UsbDevice& usb) { usb.garble_next_reply(); }, nullptr},
    };
    for (const Case& c : cases) {
        ui::script::ClearShownPopups();
        ASSERT_EQ(Fun_USB(0x5C, 0x56, 0x34, 0x12, 24, nullptr), 0) << c.name;
        c.inject(lumo::Bench()->board().usb());
        int value = -1;
        const int status = Fun_USB(0x1C, 0, 0, 0, 24, &value);
        if (c.message != nullptr) {
            EXPECT_NE(status, 0) << c.name;
            ASSERT_EQ(popups().size(), 1u) << c.name;
            EXPECT_EQ(popups()[0].text, c.message) << c.name;
        } else {
            EXPECT_TRUE(popups().empty()) << c.name;
        }
        for (int i = 0; i < 3; ++i) {
            value = -1;
            EXPECT_EQ(Fun_USB(0x1C, 0, 0, 0, 24, &value), 0) << c.name;
            EXPECT_EQ(value, 0x123456) << c.name;
        }
        EXPECT_EQ(popups().size(), c.message != nullptr ? 1u : 0u) << c.name;
    }
    Fun_USB(0x5C, 0, 0, 0, 24, nullptr);
}

TEST_F(Link, AControllerThatHangsIsReportedNotWaitedFor) {
    sim::UsbDevice& usb = lumo::Bench()->board().usb();
    usb.set_mute(true);
    int value = -1;
    EXPECT_NE(Fun_USB(0x0A, 0, 0, 0, 24, &value), 0);
    int result[3] = {-1, -1, -1};
    EXPECT_NE(Fun_USB(0xF6, 1, 0, 0, 24, result), 0);
    samples = 16;
    samples_index = 0;
    EXPECT_NE(Fun_USB(0xF8, 0x0E, 0x10, 0, 24, nullptr), 0);
    usb.set_mute(false);
    const auto shown = popups();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "USB Read error.");
    EXPECT_EQ(shown[1].text, "USB error.");
    EXPECT_EQ(shown[2].text, "USB error.");
    EXPECT_FALSE(link_busy);
    EXPECT_EQ(Fun_USB(0x0A, 0, 0, 0, 24, &value), 0) << "answers again";
}

TEST_F(Link, ThePlugAndPlayStopAndStartIsRecoveredFrom) {
    ASSERT_EQ(Fun_USB(0x5C, 0x21, 0x43, 0x65, 24, nullptr), 0);
    ASSERT_TRUE(lumo::Bench()->stop_and_start());
    int value = -1;
    EXPECT_EQ(Fun_USB(0x1C, 0, 0, 0, 24, &value), 0);
    EXPECT_EQ(value, 0x654321);
    EXPECT_TRUE(popups().empty());
    Fun_USB(0x5C, 0, 0, 0, 24, nullptr);
}

TEST_F(Link, TheLinkIsTheStreamsWhileItRuns) {
    link_busy = true;
    int value = -1;
    EXPECT_EQ(Fun_USB(0x0A, 0, 0, 0, 24, &value), LINK_BUSY);
    EXPECT_EQ(trace_count("USB OUT"), 0);
    EXPECT_EQ(trace_count("VENDOR 2 value 1"), 0);
    link_busy = false;
}

// A stream whose receiver cannot be run (the thread pool has no thread to
// give) says so, and its status is the link's own code, never one that
// reads as "busy" or "quitting".
TEST_F(Link, AStreamWhoseReceiverCannotRunSaysSo) {
    ui::ClearStdioWindow();
    util::RefuseNextThreadForTesting();
    EXPECT_EQ(Fun_USB(0xF8, 0x0E, 0x10, 0, 24, nullptr), LINK_RECEIVER_FAILED);
    EXPECT_NE(ui::StdioWindowText().find("No thread could be started for the function."),
              std::string::npos)
        << ui::StdioWindowText();
    ASSERT_EQ(popups().size(), 1u);
    EXPECT_EQ(popups()[0].text, "The capture could not be run.");
    EXPECT_FALSE(link_busy);
    EXPECT_FALSE(receiver_running);
    int value = -1;
    EXPECT_EQ(Fun_USB(0x0A, 0, 0, 0, 24, &value), 0) << "the link is free again";
}

TEST_F(Link, ResetSendsF4WithoutAFlush) {
    ASSERT_EQ(ui::CommitCtrl(pnl_setup, PNL_SETUP_RESET_DUT), ui::kUiOk);
    EXPECT_EQ(trace_count("USB OUT  F4 00 00 00 00 00"), 1);
    EXPECT_EQ(trace_count("VENDOR 2 value 1"), 0);
}

TEST_F(Link, QuittingWhenTheCloseFailsKeepsRunning) {
    LUMO_HANDLE real = usbHandle;
    usbHandle = reinterpret_cast<LUMO_HANDLE>(0x1);
    ui::ChooseMenuItem(menu_bar(), MAINMENU_BOARD_QUIT, pnl_start);
    int confirm = 0;
    for (int handle = 1; handle < 300; ++handle) {
        if (ui::PanelResource(handle) == PNL_QUIT) {
            confirm = handle;
        }
    }
    ASSERT_EQ(ui::CommitCtrl(confirm, PNL_QUIT_YES), ui::kUiOk);
    EXPECT_FALSE(ui::QuitRequested());
    ASSERT_EQ(popups().size(), 1u);
    EXPECT_EQ(popups()[0].text, "USB communication error.");
    usbHandle = real;
    ui::CommitCtrl(confirm, PNL_QUIT_NO);
}

TEST_F(Link, UnpluggedDuringAStream) {
    // A slow board, so that the stream is still whole when the board goes,
    // even in a sanitizer build.
    lumo::Bench()->board().set_time_scale(0.1);
    samples = 65536;
    samples_index = 12;
    std::thread puller([] {
        ASSERT_TRUE(wait_for_stream_packet());
        ASSERT_TRUE(wait_for_stream_blocks(4));
        lumo::Bench()->unplug();
    });
    const int status = Fun_USB(0xF8, 0x0E, 0x10, 0, 24, nullptr);
    puller.join();
    lumo::Bench()->board().set_time_scale(1.0);
    EXPECT_NE(status, 0);
    ASSERT_EQ(popups().size(), 1u);
    EXPECT_EQ(popups()[0].text, "USB error.");
    EXPECT_FALSE(link_busy);
    samples = 16;
    samples_index = 0;
    // Later exchanges fail cleanly too.
    ui::script::ClearShownPopups();
    EXPECT_NE(Fun_USB(0x0A, 0, 0, 0, 24, nullptr), 0);
}

TEST_F(Link, NoBoardAttached) {
    lumo::Bench()->unplug();
    Lumo_Close(usbHandle);
    usbHandle = nullptr;
    ui::ChooseMenuItem(menu_bar(), MAINMENU_BOARD_USB, pnl_start);
    ASSERT_EQ(popups().size(), 1u);
    EXPECT_EQ(popups()[0].title, "EVK4417U not found.");
    lumo::Bench()->plug();
}

} // namespace
