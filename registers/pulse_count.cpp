// The pulse-count measurement: the board counts the chip's pulse outputs
// over a gate time, N times; the panel shows counts, rates and the mean
// and standard deviation of the rates.
#include <cmath>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "capture/capture.h"
#include "link/link.h"
#include "platform/ui/busy_controls.h"
#include "registers/decode.h"
#include "registers/rate_statistics.h"
#include "registers/register_map.h"

namespace {

constexpr int kCounters = 3;
constexpr double kGateUnitsPerSecond = 50.0; // the board's gate unit is 20 ms

constexpr int kCountFields[kCounters] = {PNL_PULSE_COUNT1, PNL_PULSE_COUNT2, PNL_PULSE_COUNT3};
constexpr int kRateFields[kCounters] = {PNL_PULSE_RATE1, PNL_PULSE_RATE2, PNL_PULSE_RATE3};
constexpr int kMeanFields[kCounters] = {PNL_PULSE_MEAN1, PNL_PULSE_MEAN2, PNL_PULSE_MEAN3};
constexpr int kSdevFields[kCounters] = {PNL_PULSE_SDEV1, PNL_PULSE_SDEV2, PNL_PULSE_SDEV3};

void show_running(int running) {
    ui::SetCtrlAttribute(pnl_pulse, PNL_PULSE_STOP, ui::ATTR_VISIBLE, running);
    ui::SetCtrlAttribute(pnl_pulse, PNL_PULSE_START, ui::ATTR_DIMMED, running);
}

// The whole gate units in a gate time. A typed time that is a whole
// number of units counts that many, although its binary value may fall a
// hair short of it (0.58 s is 28.999... units as a double).
double gate_units(double seconds) {
    return std::trunc(seconds * kGateUnitsPerSecond + 1e-6);
}

bool stop_pressed() {
    int panel = 0, control = 0;
    return ui::GetUserEvent(false, &panel, &control) == ui::EVENT_COMMIT && panel == pnl_pulse &&
           control == PNL_PULSE_STOP;
}

} // namespace

int START_PULSE(int panel, int control, int event, void* callbackData, int eventData1,
                int eventData2) {
    if (event != ui::EVENT_COMMIT) {
        return 0;
    }
    // The poll for the stop button lets other callbacks run, and reopening
    // the panel from the menu shows Start again: a second press only brings
    // back the running state of the measurement already counting.
    static bool measuring = false;
    if (measuring) {
        show_running(1);
        return 0;
    }
    // A capture has the link: every pass would fail, leaving the panel
    // running behind two messages.
    if (link_busy) {
        ui::MessagePopup("Error Message.", LinkBusyMessage());
        return 0;
    }
    measuring = true;
    struct EndOfMeasurement {
        ~EndOfMeasurement() { measuring = false; }
    } end_of_measurement;
    show_running(1);
    ui::ProcessDrawEvents();

    double seconds = 0;
    int n = 0;
    ui::GetCtrlVal(pnl_pulse, PNL_PULSE_TIME, &seconds);
    ui::GetCtrlVal(pnl_pulse, PNL_PULSE_COUNT, &n);
    const double units = gate_units(seconds);
    // A gate of no time gives rates of 0/0, and no pass gives means of 0/0.
    if (!(units >= 1) || units > kWordMask || n < 1) {
        ui::MessagePopup("Pulse Counter", "The gate time must be 0.02 s or more (it moves in "
                                          "20 ms steps) and the count at least 1.");
        show_running(0);
        return 0;
    }
    const int g = static_cast<int>(units);
    // A measurement that fails part-way must not leave the last one's
    // figures standing as though they were its own.
    for (int k = 0; k < kCounters; ++k) {
        for (int field : {kCountFields[k], kRateFields[k], kMeanFields[k], kSdevFields[k]}) {
            ui::SetCtrlVal(pnl_pulse, field, 0);
        }
    }
    // The settings hold for the whole measurement: an edit made while it
    // counts would show settings it never used.
    const ui::BusyControls settings{{pnl_pulse, PNL_PULSE_TIME}, {pnl_pulse, PNL_PULSE_COUNT}};

    regs::RateStatistics stats[kCounters];
    for (int i = 1; i <= n; ++i) {
        // The engineer quit while the stop button was polled: the link is
        // closed, and that is no communication error.
        if (ui::QuitRequested()) {
            return 0;
        }
        int result[3] = {0, 0, 0};
        lastStatus = Fun_USB(reg::kCmdPulseCount, g & 0xFF, (g & 0xFF00) >> 8, (g & 0xFF0000) >> 16,
                             number_of_bits, result);
        if (lastStatus != 0) {
            // The link has said what failed; a second box for the same
            // failure tells nothing more. The measurement is over, so the
            // panel must not be left showing a Stop that stops nothing.
            ui::DiscardQueuedInput();
            show_running(0);
            return lastStatus;
        }
        // Counters 1, 2, 3 are reply words 0, 1, 2; the link stores word 0
        // in result[1] and word 1 in result[0].
        const int counts[kCounters] = {result[1] & kWordMask, result[0] & kWordMask,
                                       result[2] & kWordMask};
        for (int k = 0; k < kCounters; ++k) {
            const double rate = counts[k] / seconds;
            ui::SetCtrlVal(pnl_pulse, kCountFields[k], counts[k]);
            ui::SetCtrlVal(pnl_pulse, kRateFields[k], rate);
            stats[k].add(rate);
        }
        if (stop_pressed()) {
            // Means over the i completed passes: the division below is by 1.
            n = 1;
            for (auto& s : stats) {
                s.divide_by(i);
            }
        }
        ui::ProcessDrawEvents();
    }
    for (int k = 0; k < kCounters; ++k) {
        ui::SetCtrlVal(pnl_pulse, kMeanFields[k], stats[k].mean(n));
        ui::SetCtrlVal(pnl_pulse, kSdevFields[k], stats[k].deviation(n));
    }
    // A Start clicked during the last gate would count all over again.
    ui::DiscardQueuedInput();
    show_running(0);
    return 0;
}

// The board counts whole gates of 20 ms: the field shows the gate time
// that is used, so that what is typed and what is counted never differ.
int GATE_TIME(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        double seconds = 0;
        ui::GetCtrlVal(panel, control, &seconds);
        ui::SetCtrlVal(panel, control, gate_units(seconds) / kGateUnitsPerSecond);
    }
    return 0;
}
