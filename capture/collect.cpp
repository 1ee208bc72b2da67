// Collect: the sample rate, the pre-wait, one capture (or the FFT test's
// several) and the test, then the stream's stop and the Status bit 23
// clear. Also the board and disk sources of collect_data.
#include <cstdio>
#include <string>

#include "EVK4417_uir.h"
#include "analysis/analysis.h"
#include "app/panel_handles.h"
#include "capture/conversion_frame.h"
#include "capture/data_file.h"
#include "capture/sample_buffers.h"
#include "link/link.h"
#include "platform/ui/userint.h"
#include "platform/util/utility.h"
#include "protocol/board_protocol.h"
#include "registers/registers.h"

namespace {

constexpr const char* kOverrunMessage = "Packet OverRun at PC";

struct Pair {
    const char* first;
    const char* second;
};

// Captions of the channel buttons, by pair code 0, 2, 4.
const Pair kPairNames[3] = {{"Current", "Voltage"}, {"Power", "Avg Pwr"}, {"RMS Curr", "RMS Volt"}};

std::size_t count_overruns() {
    const std::string text = ui::StdioWindowText();
    std::size_t found = 0;
    for (auto at = text.find(kOverrunMessage); at != std::string::npos;
         at = text.find(kOverrunMessage, at + 1)) {
        ++found;
    }
    return found;
}

int board_capture(int count) {
    int k = 14;
    for (int e = 0; e <= 4; e += 2) {
        if (checkmark[e] != 0) {
            chan1_type = e;
            chan2_type = e + 1;
            k = 2 * e + 14;
        }
    }
    // The link reports its thread's status, not the receiver's; an overrun
    // shows only as the receiver's message in the standard-output window.
    const std::size_t overruns_before = count_overruns();
    int unused = 0;
    const int status = Fun_USB(board::kCmdStream, k, k + 2, 0, 24, &unused);
    const bool overrun = count_overruns() > overruns_before;
    last_capture_status = status != 0 ? status : (overrun ? -1 : 0);

    for (int i = 0; i < count && i < kMaxSamples; ++i) {
        chan1_data[i] = capture_buffer[2 * i];
        chan2_data[i] = capture_buffer[2 * i + 1];
    }
    if (chan1_type == 0 || chan1_type == 2 || chan1_type == 4) {
        std::snprintf(buttonlabel1, sizeof buttonlabel1, "%s", kPairNames[chan1_type / 2].first);
        std::snprintf(buttonlabel2, sizeof buttonlabel2, "%s", kPairNames[chan1_type / 2].second);
    }
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_CHAN1, ui::ATTR_LABEL_TEXT, buttonlabel1);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_CHAN2, ui::ATTR_LABEL_TEXT, buttonlabel2);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_CHAN1, ui::ATTR_VISIBLE, 1);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_CHAN2, ui::ATTR_VISIBLE, 1);

    curv_color = kFirstChannelColor;
    for (int i = 0; i < kMaxSamples; ++i) {
        work_samples[i] = chan1_data[i];
    }
    block_held = block_held || status == 0;
    refresh_analysis_data();
    // A block cut short by an overrun is analysed all the same; the panel
    // says so, so that its figures are not taken for a whole block's.
    // A failed exchange leaves an older block in the buffers: that is not
    // an overrun, and the engineer must not take it for a new capture.
    const char* note = "";
    if (status != 0) {
        note = "Capture failed: the board did not answer";
    } else if (overrun) {
        note = "Capture incomplete: packets were lost (overrun)";
    }
    ui::SetCtrlVal(pnl_data, PNL_DATA_STATUS, note);
    return status;
}

int disk_load() {
    const int status = read_data_file(input_file);
    if (status == kDataFileNotOpened) {
        ui::MessagePopup("Error Message.",
                         std::string("The data file \"") + input_file + "\" cannot be opened.");
    }
    // A file that gave no block leaves the channels as they were: taking
    // the unchanged work block as "Disk" would overwrite the first
    // channel of the last board capture.
    if (status == 0 || status == -1) {
        std::snprintf(buttonlabel1, sizeof buttonlabel1, "%s", "Disk");
        ui::SetCtrlAttribute(pnl_data, PNL_DATA_CHAN1, ui::ATTR_LABEL_TEXT, buttonlabel1);
        chan1_type = 11;
        // The "Disk" button must bring back this block, not the last
        // board capture's first channel.
        for (int i = 0; i < kMaxSamples; ++i) {
            chan1_data[i] = work_samples[i];
        }
        ui::SetPanelAttribute(pnl_data, ui::ATTR_PANEL_TITLE, input_file);
        refresh_analysis_data();
        block_held = true;
    }
    ui::SetCtrlVal(pnl_data, PNL_DATA_STATUS, "");
    return status;
}

void pre_wait() {
    if (port_number != SOURCE_DISK && seconds_delay > 0) {
        for (int i = 0; i < seconds_delay; ++i) {
            util::Delay(1.0);
            ui::ProcessDrawEvents();
        }
    }
}

} // namespace

bool gave_no_block(int status, int source) {
    return source == SOURCE_DISK && (status == kDataFileNotOpened || status == kDataFileRefused ||
                                     status == kDataFileNoBlock);
}

int collect_data(int count, int source) {
    if (source == SOURCE_BOARD) {
        return board_capture(count);
    }
    if (source == SOURCE_DISK) {
        return disk_load();
    }
    return 0;
}

// One Collect; the live mode repeats it.
void collect_once() {
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED, 1);
    // The last plot stays until the test draws the next one: in live mode
    // the graph would otherwise be blank for the whole of every capture.
    ui::ProcessDrawEvents();
    if (port_number != SOURCE_DISK) {
        int cycles = 0, control = 0;
        Fun_USB(0x0A, 0, 0, 0, 24, &cycles);
        Fun_USB(0x00, 0, 0, 0, 24, &control);
        // A cycle count of 0 has no rate; the last one stays.
        const double rate = conv::conversion_rate(xtal_speed, control, cycles);
        if (rate > 0) {
            fs = rate;
        }
    }
    switch (test) {
    case 0:
        pre_wait();
        if (!gave_no_block(collect_data(samples, port_number), port_number)) {
            time_test();
        }
        break;
    case 1:
        pre_wait();
        freq_test(1);
        break;
    case 2:
        pre_wait();
        if (!gave_no_block(collect_data(samples, port_number), port_number)) {
            hist_test();
        }
        break;
    default:
        ui::SetCtrlAttribute(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED, 0);
        return;
    }
    if (port_number != SOURCE_DISK) {
        int unused = 0;
        Fun_USB(0xA0, 0, 0, 0, 24, &unused);
        Fun_USB(0x5E, 0x00, 0x00, 0x80, 24, &unused);
    }
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED, 0);
    ui::ProcessDrawEvents();
}

int COLLECT(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        collect_once();
    }
    return 0;
}
