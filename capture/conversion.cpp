// SC_START, CC_START and STOP_CONV: the board sends one 39-byte result
// frame per computation cycle (continuous) or one frame (single); the
// panel shows five of its words, and for a continuous run their mean and
// population deviation over blocks of the averaging count.
#include "capture/conversion.h"

#include <algorithm>
#include <cstdio>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "capture/capture.h"
#include "capture/conversion_frame.h"
#include "capture/conversion_logger.h"
#include "link/link.h"
#include "link/reply_wait.h"
#include "platform/util/utility.h"
#include "registers/register_io.h"
#include "registers/register_map.h"
#include "registers/registers.h"

// fs lives with the sample buffers and time_ with the analysis globals:
// the conversion panel and the data panel share them.
bool continuous_run_active = false;

namespace {

constexpr int kStartContinuous = 0xF9;
constexpr int kStartSingle = 0xFB;
constexpr int kStop = reg::kCmdPowerUp; // also halts the board's frames

constexpr int kCommandButtons[] = {PNL_CONV_SINGLE, PNL_CONV_CONTINUOUS, PNL_CONV_POWER_UP,
                                   PNL_CONV_SLEEP, PNL_CONV_STANDBY};
constexpr int kResultFields[conv::kShownWords] = {
    PNL_CONV_RESULT0, PNL_CONV_RESULT1, PNL_CONV_RESULT2, PNL_CONV_RESULT3, PNL_CONV_RESULT11};
constexpr int kMeanFields[conv::kShownWords] = {PNL_CONV_MEAN0, PNL_CONV_MEAN1, PNL_CONV_MEAN2,
                                                PNL_CONV_MEAN3, PNL_CONV_MEAN11};
constexpr int kSdevFields[conv::kShownWords] = {PNL_CONV_SDEV0, PNL_CONV_SDEV1, PNL_CONV_SDEV2,
                                                PNL_CONV_SDEV3, PNL_CONV_SDEV11};

// The conversion commands go straight to the link: Fun_USB does not take
// the start codes, and the replies are frames it does not read.
void send_command(int code) {
    wBuffer[0] = static_cast<unsigned char>(code);
    wBuffer[1] = wBuffer[2] = wBuffer[3] = wBuffer[4] = wBuffer[5] = 0;
    uint32_t written = 0;
    lastStatus = Lumo_Write(usbHandle, wBuffer, 6, &written);
}

// The cycle count and divider, with the refusal of short cycles. On a
// failed read the link has shown its box and nothing starts.
bool read_cycle(int* cycle_count, int* config) {
    *cycle_count = 0;
    *config = 0;
    if (Fun_USB(reg::read_command(reg::CY_COUNT), 0, 0, 0, number_of_bits, cycle_count) != 0 ||
        Fun_USB(reg::read_command(reg::CONFIG_REG), 0, 0, 0, number_of_bits, config) != 0) {
        return false;
    }
    *cycle_count &= 0xFFFFFF;
    if (*cycle_count < conv::kMinCycleCount) {
        ui::MessagePopup(" ", "Please go to Menu, Setup Window, set Cycle Count > 400 decimal");
        return false;
    }
    return true;
}

// Waits for one frame, at most a little beyond two frame periods (the
// cycle under way and the next), and reads it. False after an error,
// which has been reported.
bool read_frame(double frame_period, conv::FrameWords* words) {
    if (WaitForReply(2 * frame_period) != 0) {
        return false; // the board stopped answering: the link showed its box
    }
    uint32_t got = 0;
    lastStatus = Lumo_Read(usbHandle, rBuffer, conv::kFrameBytes, &got);
    if (lastStatus != 0 || got != conv::kFrameBytes) {
        ui::Printf("USB READ error\n");
        util::Delay(4.0);
        ui::SetStdioWindowVisibility(false);
        return false;
    }
    *words = conv::unpack_frame(rBuffer);
    return true;
}

void show_results(const conv::ShownValues& values) {
    for (int i = 0; i < conv::kShownWords; ++i) {
        ui::SetCtrlVal(pnl_conv, kResultFields[i], values[i]);
    }
}

void show_statistics(const conv::ShownValues& means, const conv::ShownValues& deviations) {
    for (int i = 0; i < conv::kShownWords; ++i) {
        ui::SetCtrlVal(pnl_conv, kMeanFields[i], means[i]);
        ui::SetCtrlVal(pnl_conv, kSdevFields[i], deviations[i]);
    }
}

void show_running(int running) {
    for (int button : kCommandButtons) {
        ui::SetCtrlAttribute(pnl_conv, button, ui::ATTR_DIMMED, running);
    }
    // Stop has nothing to stop when idle; the averaging count is read once
    // per run, so an edit during one would change nothing.
    ui::SetCtrlAttribute(pnl_conv, PNL_CONV_STOP, ui::ATTR_DIMMED, !running);
    ui::SetCtrlAttribute(pnl_conv, PNL_CONV_AVERAGE, ui::ATTR_DIMMED, running);
    // Lit as well as shown: a dark lamp labelled Running reads as stopped.
    ui::SetCtrlVal(pnl_conv, PNL_CONV_RUNNING, running);
    ui::SetCtrlAttribute(pnl_conv, PNL_CONV_RUNNING, ui::ATTR_VISIBLE, running);
}

// Back to idle: the board is told to stop (its status does not matter:
// after an unplug the write fails, and there is nothing left to stop).
// Frames it sent before it took the stop are dropped as they land: left
// waiting, one would be taken for the next exchange's reply.
void end_run() {
    convert_flag = 0;
    continuous_run_active = false;
    Lumo_FlushBuffers(usbHandle);
    send_command(kStop);
    board_sending_frames = false;
    if (lastStatus == 0) {
        DiscardUntilQuiet();
    }
    link_busy = false;
    // A Continuous clicked during the last block would start a new run.
    ui::DiscardQueuedInput();
    show_running(0);
    conv_logger::run_ended();
}

double frame_period(int config, int cycle_count) {
    const double rate = conv::conversion_rate(xtal_speed, config, cycle_count);
    return rate > 0 ? 1.0 / rate : 0.0;
}

} // namespace

int SC_START(int panel, int control, int event, void* callbackData, int eventData1,
             int eventData2) {
    if (event != ui::EVENT_COMMIT) {
        return 0;
    }
    if (!regs::link_free()) {
        return -1;
    }
    int cycle_count = 0, config = 0;
    if (!read_cycle(&cycle_count, &config)) {
        return -1;
    }
    Lumo_FlushBuffers(usbHandle);
    send_command(kStartSingle);
    conv::FrameWords words{};
    if (!read_frame(frame_period(config, cycle_count), &words)) {
        return -1;
    }
    show_results(conv::decode_shown(words));
    show_statistics({}, {});
    ui::ProcessDrawEvents();
    return 0;
}

int CC_START(int panel, int control, int event, void* callbackData, int eventData1,
             int eventData2) {
    if (event != ui::EVENT_COMMIT) {
        return 0;
    }
    // A capture streams on the link: even the flush would cost it a block.
    if (!regs::link_free()) {
        return -1;
    }
    Lumo_FlushBuffers(usbHandle);
    int average = 1;
    ui::GetCtrlVal(pnl_conv, PNL_CONV_AVERAGE, &average);
    average = std::max(1, average); // the block's mean divides by it
    int cycle_count = 0, config = 0;
    if (!read_cycle(&cycle_count, &config)) {
        return -1;
    }
    fs = conv::conversion_rate(xtal_speed, config, cycle_count);
    const double period = frame_period(config, cycle_count);

    send_command(kStartContinuous);
    board_sending_frames = true;
    show_running(1);
    convert_flag = 1;
    continuous_run_active = true;
    // The board streams frames until the stop: an exchange run from another
    // panel between blocks would take a frame for its reply, so the link
    // refuses it as during a capture.
    link_busy = true;
    const ui::RunsUntilStopped until_stopped;
    conv_logger::run_started();
    conv::BlockStatistics block;
    while (convert_flag == 1 && !ui::QuitRequested()) {
        block.clear();
        for (int j = 1; j <= average; ++j) {
            conv::FrameWords words{};
            if (!read_frame(period, &words)) {
                end_run();
                return -1;
            }
            const conv::ShownValues values = conv::decode_shown(words);
            show_results(values);
            block.add(values);
            conv_logger::frame(values);
            ui::ProcessDrawEvents();
            // Closing the main window is seen during a redraw; someone who
            // is leaving does not wait for the rest of a long block.
            if (ui::QuitRequested()) {
                end_run();
                return 0;
            }
        }
        show_statistics(block.means(), block.deviations());
        conv_logger::block_ended(block.means());
        const std::string now = util::TimeStr();
        std::snprintf(time_, sizeof time_, "%s", now.c_str());
        ui::SetCtrlVal(pnl_conv, PNL_CONV_TIMESTAMP, time_);
        // The one point where Stop (or leaving the panel) is seen: a run
        // always ends on a whole block.
        ui::ProcessSystemEvents();
    }
    end_run();
    return 0;
}

int STOP_CONV(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        convert_flag = 0;
    }
    return 0;
}
