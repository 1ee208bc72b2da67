// Single and continuous conversions through the whole path: panel
// callbacks -> lumolink -> lumodrv -> simulated board, with the frames
// checked as the board sent them.
#include <QMetaObject>
#include <cmath>
#include <sstream>
#include <thread>

#include "app/tests/bench_fixture.h"
#include "capture/capture.h"
#include "capture/conversion.h"
#include "capture/conversion_frame.h"
#include "link/reply_wait.h"
#include "registers/registers.h"
#include "sim/chip/input_signal.h"

namespace {

using simbench::packets;

constexpr const char* kRefusal = "Please go to Menu, Setup Window, set Cycle Count > 400 decimal";
constexpr const char* kStopPacket = "A0 00 00 00 00 00";

class Conversions : public simbench::BenchTest {
  protected:
    // The program keeps its handle for its lifetime; the test process
    // closes it before the bench goes away.
    static void TearDownTestSuite() {
        Lumo_Close(usbHandle);
        usbHandle = nullptr;
    }
    void SetUp() override {
        BenchTest::SetUp();
        set_cycle_count(400); // ten frames a second of chip time
        ui::SetCtrlVal(pnl_conv, PNL_CONV_AVERAGE, 5);
        simbench::clear();
    }
    void TearDown() override {
        lumo::Bench()->board().usb().set_mute(false);
        BenchTest::TearDown();
    }
    static void set_cycle_count(int n) {
        ASSERT_EQ(Fun_USB(0x4A, n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF, 24, nullptr), 0);
        sync_with_board();
    }
    // Runs f on the user-interface thread the next time the running
    // conversion redraws (after its first reading).
    static void soon(std::function<void()> f) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
    }
    static bool sent(const std::string& packet) {
        for (const auto& p : packets()) {
            if (p == packet) {
                return true;
            }
        }
        return false;
    }
    static void expect_idle() {
        EXPECT_EQ(convert_flag, 0);
        for (int button : {PNL_CONV_SINGLE, PNL_CONV_CONTINUOUS, PNL_CONV_POWER_UP, PNL_CONV_SLEEP,
                           PNL_CONV_STANDBY}) {
            int dimmed = -1;
            ui::GetCtrlAttribute(pnl_conv, button, ui::ATTR_DIMMED, &dimmed);
            EXPECT_EQ(dimmed, 0) << button;
        }
        int visible = -1;
        ui::GetCtrlAttribute(pnl_conv, PNL_CONV_RUNNING, ui::ATTR_VISIBLE, &visible);
        EXPECT_EQ(visible, 0);
        int dimmed = -1;
        ui::GetCtrlAttribute(pnl_conv, PNL_CONV_STOP, ui::ATTR_DIMMED, &dimmed);
        EXPECT_EQ(dimmed, 1) << "nothing to stop";
        ui::GetCtrlAttribute(pnl_conv, PNL_CONV_AVERAGE, ui::ATTR_DIMMED, &dimmed);
        EXPECT_EQ(dimmed, 0);
    }
    // The result frames the host received, as far as the board's trace
    // shows them (the first 8 of the 13 words).
    static std::vector<std::vector<int>> frames_received() {
        std::vector<std::vector<int>> frames;
        for (const auto& line : simbench::replies()) {
            std::istringstream in(line);
            std::vector<int> bytes;
            std::string token;
            while (in >> token && token.size() == 2) {
                bytes.push_back(std::stoi(token, nullptr, 16));
            }
            if (line.find("...") == std::string::npos || bytes.size() != 24) {
                continue; // a register reply, not a frame
            }
            std::vector<int> words;
            for (int i = 0; i < 8; ++i) {
                words.push_back(bytes[3 * i] | bytes[3 * i + 1] << 8 | bytes[3 * i + 2] << 16);
            }
            frames.push_back(words);
        }
        return frames;
    }
};

TEST_F(Conversions, CycleCountBelow400IsRefusedBeforeAnyStart) {
    struct Case {
        int control;
        const char* start;
    } cases[] = {{PNL_CONV_SINGLE, "FB 00 00 00 00 00"},
                 {PNL_CONV_CONTINUOUS, "F9 00 00 00 00 00"}};
    for (const auto& c : cases) {
        set_cycle_count(399);
        simbench::clear();
        ui::script::ClearShownPopups();
        commit(pnl_conv, c.control);
        EXPECT_EQ(popup_texts(), std::vector<std::string>{kRefusal});
        EXPECT_FALSE(sent(c.start));
        expect_idle();

        set_cycle_count(400);
        simbench::clear();
        ui::script::ClearShownPopups();
        if (c.control == PNL_CONV_CONTINUOUS) {
            soon([] { ui::CommitCtrl(pnl_conv, PNL_CONV_STOP); });
        }
        commit(pnl_conv, c.control);
        EXPECT_TRUE(popup_texts().empty());
        EXPECT_TRUE(sent(c.start)) << c.start;
        expect_idle();
    }
}

// During a capture the start buttons touch nothing: even a flush would
// throw away the block the stream is about to read.
TEST_F(Conversions, StartsDuringACaptureAreRefusedBeforeTheLinkIsTouched) {
    for (int control : {PNL_CONV_SINGLE, PNL_CONV_CONTINUOUS}) {
        // A reply waits in the receive queue, as a capture's block does.
        const unsigned char read_cycle[6] = {0x0A, 0, 0, 0, 0, 0};
        uint32_t written = 0;
        ASSERT_EQ(Lumo_Write(usbHandle, read_cycle, 6, &written), LUMO_OK);
        ASSERT_EQ(WaitForReply(0), 0);
        simbench::clear();
        ui::script::ClearShownPopups();
        link_busy = true;
        commit(pnl_conv, control);
        link_busy = false;
        EXPECT_TRUE(packets().empty()) << control;
        EXPECT_EQ(popup_texts(), (std::vector<std::string>{"The board is busy with a capture."}));
        uint32_t queued = 0, status = 0;
        ASSERT_EQ(Lumo_CheckRXQueue(usbHandle, &queued, &status), LUMO_OK);
        EXPECT_EQ(queued, 3u) << control << ": the waiting reply was flushed";
        expect_idle();
        Lumo_FlushBuffers(usbHandle);
    }
}

// On a line without harmonics the average power is Vrms Irms cos(lag) and
// word 11 the fundamental reactive power Vrms Irms sin(lag), negative when
// the current leads: figures computed apart from the chip model.
TEST_F(Conversions, PowerAndReactivePowerOfACleanLine) {
    const double lags[] = {30.0, -30.0, 60.0};
    for (double lag : lags) {
        sim::InputSettings inputs;
        inputs.line.current_harmonics.fill(0);
        inputs.line.voltage_harmonics.fill(0);
        inputs.line.current_lag_deg = lag;
        lumo::Bench()->apply_inputs(inputs);
        // The chip's filter settles within a frame of a new input.
        for (int i = 0; i < 3; ++i) {
            commit(pnl_conv, PNL_CONV_SINGLE);
        }
        const double irms = inputs.line.current_peak / std::sqrt(2.0);
        const double vrms = inputs.line.voltage_peak / std::sqrt(2.0);
        const double rad = lag * std::acos(-1.0) / 180.0;
        EXPECT_NEAR(double_field(pnl_conv, PNL_CONV_RESULT1), irms, 1e-3) << lag;
        EXPECT_NEAR(double_field(pnl_conv, PNL_CONV_RESULT2), vrms, 1e-3) << lag;
        EXPECT_NEAR(double_field(pnl_conv, PNL_CONV_RESULT0), vrms * irms * std::cos(rad), 1e-3)
            << lag;
        EXPECT_NEAR(double_field(pnl_conv, PNL_CONV_RESULT11), vrms * irms * std::sin(rad), 1e-3)
            << lag;
    }
    lumo::Bench()->use_bench_inputs();
}

TEST_F(Conversions, SingleShowsOneFrameAndClearsTheStatistics) {
    ui::SetCtrlVal(pnl_conv, PNL_CONV_MEAN1, 0.5);
    ui::SetCtrlVal(pnl_conv, PNL_CONV_SDEV3, 0.5);
    commit(pnl_conv, PNL_CONV_SINGLE);
    const auto frames = frames_received();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_DOUBLE_EQ(double_field(pnl_conv, PNL_CONV_RESULT1), frames[0][1] / 16777216.0);
    EXPECT_DOUBLE_EQ(double_field(pnl_conv, PNL_CONV_RESULT2), frames[0][2] / 16777216.0);
    EXPECT_EQ(double_field(pnl_conv, PNL_CONV_MEAN1), 0.0);
    EXPECT_EQ(double_field(pnl_conv, PNL_CONV_SDEV3), 0.0);
}

// Stop is pressed after the first reading of a block of five: the block
// completes, its statistics are those of the five frames the board sent,
// and only then does the stop command go out.
// The frames are compared with the first five the board sent, so the
// board is slowed to a frame every 100 ms of real time: the driver keeps
// only the newest frame, and a program that once falls a frame behind on a
// busy machine reads the next one instead.
TEST_F(Conversions, StopMidBlockCompletesTheBlockThenStops) {
    set_cycle_count(8000);
    simbench::clear();
    static int lamp_lit = -1, lamp_visible = -1, average_dimmed = -1;
    soon([] {
        ui::GetCtrlVal(pnl_conv, PNL_CONV_RUNNING, &lamp_lit);
        ui::GetCtrlAttribute(pnl_conv, PNL_CONV_RUNNING, ui::ATTR_VISIBLE, &lamp_visible);
        ui::GetCtrlAttribute(pnl_conv, PNL_CONV_AVERAGE, ui::ATTR_DIMMED, &average_dimmed);
        ui::CommitCtrl(pnl_conv, PNL_CONV_STOP);
    });
    commit(pnl_conv, PNL_CONV_CONTINUOUS);
    EXPECT_EQ(lamp_visible, 1) << "the running indicator shows during the run";
    EXPECT_EQ(lamp_lit, 1) << "and is lit";
    EXPECT_EQ(average_dimmed, 1) << "the count is read once per run";
    EXPECT_NEAR(fs, 0.5, 1e-12) << "4.096 MHz / (1 x 1024 x 8000)";
    ASSERT_FALSE(packets().empty());
    EXPECT_EQ(packets().back(), kStopPacket);
    expect_idle();

    const auto frames = frames_received();
    ASSERT_GE(frames.size(), 5u);
    struct Shown {
        int word;
        int result, mean, sdev;
        double (*decode)(int);
    } shown[] = {
        {0, PNL_CONV_RESULT0, PNL_CONV_MEAN0, PNL_CONV_SDEV0,
         [](int w) { return (w >= 0x800000 ? w - 16777216.0 : w) / 8388608.0; }},
        {1, PNL_CONV_RESULT1, PNL_CONV_MEAN1, PNL_CONV_SDEV1, [](int w) { return w / 16777216.0; }},
        {2, PNL_CONV_RESULT2, PNL_CONV_MEAN2, PNL_CONV_SDEV2, [](int w) { return w / 16777216.0; }},
        {3, PNL_CONV_RESULT3, PNL_CONV_MEAN3, PNL_CONV_SDEV3,
         [](int w) { return (w >= 0x800000 ? w - 16777216.0 : w) / 65536.0; }},
    };
    for (const auto& s : shown) {
        double sum = 0, sum_sq = 0;
        for (int j = 0; j < 5; ++j) {
            const double x = s.decode(frames[j][s.word]);
            sum += x;
            sum_sq += x * x;
        }
        const double mean = sum / 5;
        const double sdev = std::sqrt(std::max(0.0, sum_sq / 5 - mean * mean));
        EXPECT_DOUBLE_EQ(double_field(pnl_conv, s.result), s.decode(frames[4][s.word])) << s.word;
        EXPECT_NEAR(double_field(pnl_conv, s.mean), mean, 1e-12) << s.word;
        EXPECT_NEAR(double_field(pnl_conv, s.sdev), sdev, 1e-9) << s.word;
    }
    EXPECT_GT(double_field(pnl_conv, PNL_CONV_SDEV1), 0.0) << "the line's noise shows";
    std::string stamp;
    ui::GetCtrlVal(pnl_conv, PNL_CONV_TIMESTAMP, &stamp);
    EXPECT_EQ(stamp, time_);
    EXPECT_EQ(stamp.size(), 8u);
}

// Leaving the panel in the middle of a block ends the run like Stop: the
// block completes, then the one stop command goes out.
// Three blocks of two: the third block's mean and deviation are those of
// its own two frames, so that sums carried over from a block before show.
TEST_F(Conversions, EachBlockHasStatisticsOfItsOwnFrames) {
    set_cycle_count(8000); // a frame every 100 ms of real time, as above
    ui::SetCtrlVal(pnl_conv, PNL_CONV_AVERAGE, 2);
    simbench::clear();
    // Stop is pressed once the board has sent the third block's first frame.
    static std::function<void()> watch;
    watch = [] {
        if (frames_received().size() >= 5) {
            ui::CommitCtrl(pnl_conv, PNL_CONV_STOP);
        } else if (continuous_run_active) {
            soon(watch);
        }
    };
    soon(watch);
    commit(pnl_conv, PNL_CONV_CONTINUOUS);
    expect_idle();
    const auto frames = frames_received();
    ASSERT_GE(frames.size(), 6u);
    for (int word : {1, 2}) { // the RMS values, unsigned
        const double a = frames[4][word] / 16777216.0, b = frames[5][word] / 16777216.0;
        const double mean = (a + b) / 2;
        EXPECT_NEAR(double_field(pnl_conv, word == 1 ? PNL_CONV_MEAN1 : PNL_CONV_MEAN2), mean,
                    1e-12)
            << word;
        EXPECT_NEAR(double_field(pnl_conv, word == 1 ? PNL_CONV_SDEV1 : PNL_CONV_SDEV2),
                    std::fabs(a - b) / 2, 1e-9)
            << word;
    }
}

TEST_F(Conversions, LeavingThePanelMidBlockStopsAfterTheBlock) {
    soon([] { CONVPANEL(pnl_conv, ui::EVENT_LOST_FOCUS, nullptr, 0, 0); });
    commit(pnl_conv, PNL_CONV_CONTINUOUS);
    EXPECT_TRUE(popup_texts().empty());
    int stops = 0;
    for (const auto& p : packets()) {
        stops += p == kStopPacket;
    }
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(packets().back(), kStopPacket);
    EXPECT_GE(frames_received().size(), 5u);
    expect_idle();
}

// A board that goes away or stops answering in the middle of a run: the
// run ends with the link's box, and the panel is idle again.
TEST_F(Conversions, BoardLostDuringARunEndsIt) {
    struct Case {
        const char* name;
        std::function<void()> fault;
    } cases[] = {
        {"unplugged", [] { lumo::Bench()->unplug(); }},
        {"controller hangs", [] { lumo::Bench()->board().usb().set_mute(true); }},
    };
    for (const auto& c : cases) {
        if (&c != &cases[0]) {
            TearDown();
            SetUp();
        }
        soon(c.fault);
        commit(pnl_conv, PNL_CONV_CONTINUOUS);
        EXPECT_EQ(popup_texts(), std::vector<std::string>{"USB error."}) << c.name;
        expect_idle();
    }
}

// The engineer leaves the panel during a block and, before the block
// ends, reads a register on another panel: the board must not answer with
// a result frame in place of the register.
TEST_F(Conversions, RegisterReadDuringARunIsNotAFrame) {
    static int read_back = -1;
    static int status = 0;
    soon([] {
        CONVPANEL(pnl_conv, ui::EVENT_LOST_FOCUS, nullptr, 0, 0);
        int value = 0;
        status = Fun_USB(0x0A, 0, 0, 0, 24, &value);
        read_back = value;
    });
    commit(pnl_conv, PNL_CONV_CONTINUOUS);
    EXPECT_EQ(status, LINK_BUSY) << "read " << read_back;
    EXPECT_EQ(popup_texts(), std::vector<std::string>{"The board is busy with a capture."});
    expect_idle();
    EXPECT_FALSE(link_busy);
    int cycle_count = 0;
    EXPECT_EQ(Fun_USB(0x0A, 0, 0, 0, 24, &cycle_count), 0) << "the link is free again";
    EXPECT_EQ(cycle_count, 400);
}

// A frame the board sent just before it took the stop is still on the bus
// when the run ends. Left waiting in the driver, it would be taken for the
// reply of the next exchange that comes before a flush.
TEST_F(Conversions, AFrameOnItsWayAtTheStopIsNotLeftWaiting) {
    static std::thread late_frame;
    simbench::recorder().on_packet = [](const std::string& packet) {
        if (packet == kStopPacket && !late_frame.joinable()) {
            // The device is inside its transfer here: the frame goes from
            // another thread, a bus frame after the stop.
            late_frame = std::thread([] {
                lumo::Bench()->board().usb().send(std::vector<uint8_t>(conv::kFrameBytes, 0x5A));
            });
        }
    };
    soon([] { ui::CommitCtrl(pnl_conv, PNL_CONV_STOP); });
    commit(pnl_conv, PNL_CONV_CONTINUOUS);
    {
        std::lock_guard guard(simbench::recorder().lock);
        simbench::recorder().on_packet = nullptr;
    }
    ASSERT_TRUE(late_frame.joinable()) << "the run sent no stop";
    late_frame.join();
    const std::string late = "5A 5A 5A";
    auto crossed = [&late] {
        for (const auto& r : simbench::replies()) {
            if (r.rfind(late, 0) == 0) {
                return true;
            }
        }
        return false;
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!crossed() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(crossed());
    // Once across the bus it reaches the driver within a completion; the
    // bound only limits how long the test looks for it.
    uint32_t queued = 0, bits = 0;
    for (int i = 0; i < 100 && !(bits & 2); ++i) {
        ASSERT_EQ(Lumo_CheckRXQueue(usbHandle, &queued, &bits), LUMO_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(bits & 2) << queued << " bytes left waiting after the run";
}

// Closing the main window in the middle of a long block ends the program
// without reading the rest of the block, and there is no error to report
// to someone who is leaving. Either way the stop reaches the board: Quit >
// Yes sends it before it closes the handle, or the board would go on
// sending frames into the next program's first exchange.
TEST_F(Conversions, QuittingMidBlockEndsTheRunAtOnce) {
    constexpr int kLongBlock = 1000; // many seconds of frames
    struct Case {
        const char* name;
        void (*quit)();
    } cases[] = {
        {"main window closed", [] { STARTPANEL(pnl_start, ui::EVENT_CLOSE, nullptr, 0, 0); }},
        {"Board > Quit, Yes",
         [] {
             ui::ChooseMenuItem(menu_bar(), MAINMENU_BOARD_QUIT, pnl_start);
             for (int handle = 1; handle < 300; ++handle) {
                 if (ui::PanelResource(handle) == PNL_QUIT) {
                     ui::CommitCtrl(handle, PNL_QUIT_YES);
                 }
             }
         }},
    };
    for (const auto& c : cases) {
        if (&c != &cases[0]) {
            TearDown();
            SetUp();
        }
        ui::SetCtrlVal(pnl_conv, PNL_CONV_AVERAGE, kLongBlock);
        soon(c.quit);
        commit(pnl_conv, PNL_CONV_CONTINUOUS);
        EXPECT_TRUE(ui::QuitRequested()) << c.name;
        ui::RunUserInterface(); // takes the quit request
        EXPECT_LT(frames_received().size(), static_cast<size_t>(kLongBlock)) << c.name;
        ASSERT_FALSE(packets().empty());
        EXPECT_EQ(packets().back(), kStopPacket) << c.name;
        EXPECT_TRUE(popup_texts().empty()) << c.name;
        expect_idle();
    }
    usbHandle = nullptr; // closed by Quit
}

} // namespace
