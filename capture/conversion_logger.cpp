#include "capture/conversion_logger.h"

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "capture/frame_log.h"
#include "platform/ui/userint.h"
#include "platform/util/utility.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReadingsColour = 0x1f4fbf;
constexpr int kMeansColour = 0xd02020;
constexpr int kStatusColour = 0x000000;
constexpr int kFailureColour = 0xc00000;
// The trend is redrawn at most this often between block ends: a frame
// rate of 50 per second gains nothing from 50 redraws a second, and a
// redraw of the whole plot is the dearest thing the logger does.
constexpr double kRedrawInterval = 0.2;

struct State {
    conv::FrameLog log;
    Clock::time_point log_origin;
    conv::Trend trend;
    Clock::time_point run_origin;
    Clock::time_point last_redraw;
    bool running = false; // a continuous run is under way
};

State& state() {
    static State s;
    return s;
}

double seconds_since(Clock::time_point origin) {
    return std::chrono::duration<double>(Clock::now() - origin).count();
}

// The local date and time, as the log's header names its time origin.
std::string local_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

conv::TrendQuantity chosen_quantity() {
    int chosen = 0;
    ui::GetCtrlVal(pnl_conv, PNL_CONV_TREND_OF, &chosen);
    if (chosen < 0 || chosen > static_cast<int>(conv::TrendQuantity::Temperature)) {
        chosen = 0;
    }
    return static_cast<conv::TrendQuantity>(chosen);
}

void draw_trend() {
    State& s = state();
    const conv::TrendQuantity quantity = chosen_quantity();
    ui::DeleteGraphPlot(pnl_conv, PNL_CONV_TREND, -1);
    ui::SetCtrlAttribute(pnl_conv, PNL_CONV_TREND, ui::ATTR_XNAME,
                         std::string("Time since the run started (s)"));
    ui::SetCtrlAttribute(pnl_conv, PNL_CONV_TREND, ui::ATTR_YNAME,
                         std::string(conv::trend_axis_name(quantity)));
    std::vector<double> x, y;
    s.trend.series(quantity, &x, &y);
    if (!x.empty()) {
        ui::PlotXY(pnl_conv, PNL_CONV_TREND, x.data(), y.data(), static_cast<int>(x.size()),
                   ui::VAL_DOUBLE, ui::VAL_DOUBLE, ui::VAL_THIN_LINE, kReadingsColour);
    }
    s.trend.mean_steps(quantity, &x, &y);
    if (!x.empty()) {
        ui::PlotXY(pnl_conv, PNL_CONV_TREND, x.data(), y.data(), static_cast<int>(x.size()),
                   ui::VAL_DOUBLE, ui::VAL_DOUBLE, ui::VAL_THIN_LINE, kMeansColour);
    }
    s.last_redraw = Clock::now();
}

void show_status(const std::string& text, int colour) {
    ui::SetCtrlVal(pnl_conv, PNL_CONV_LOG_STATUS, text);
    ui::SetCtrlAttribute(pnl_conv, PNL_CONV_LOG_STATUS, ui::ATTR_TEXT_COLOR, colour);
}

void show_rows() {
    ui::SetCtrlVal(pnl_conv, PNL_CONV_LOG_ROWS, static_cast<int>(state().log.rows_written()));
}

// The log has failed: it is already closed, the switch goes off and the
// panel says what happened and when. The run is not touched; the line says
// it goes on only while it does (a write at the run's end fails after it).
void logging_failed(const std::string& path, const std::string& reason) {
    ui::SetCtrlVal(pnl_conv, PNL_CONV_LOG, 0);
    show_rows();
    show_status("Logging stopped at " + util::TimeStr() + ": could not write the log file " + path +
                    " (" + reason + ")." + (state().running ? " The run goes on." : ""),
                kFailureColour);
}

// Writes out and closes the log, and says how it ended.
void close_log() {
    State& s = state();
    const std::string path = s.log.path();
    std::string reason;
    if (!s.log.close(&reason)) {
        logging_failed(path, reason);
        return;
    }
    ui::SetCtrlVal(pnl_conv, PNL_CONV_LOG, 0);
    show_rows();
    show_status("Logged " + std::to_string(s.log.rows_written()) + " frames to " + path + ".",
                kStatusColour);
}

// Asks for the file and opens it; false (the switch then goes off) when
// the user cancels or the file cannot be written.
bool open_log() {
    ui::FileSelectOptions options;
    options.default_spec = "*.csv";
    options.file_types = "*.csv";
    options.title = "Log every frame to";
    options.button_label = "Save";
    options.allow_cancel = true;
    std::string path;
    if (ui::FileSelectPopup(options, &path) < 1) {
        return false;
    }
    State& s = state();
    std::string reason;
    if (!s.log.open(path, local_stamp(), &reason)) {
        ui::MessagePopup("Error Message.",
                         "Could not write the log file " + path + ": " + reason + ".");
        return false;
    }
    s.log_origin = Clock::now();
    ui::SetCtrlVal(pnl_conv, PNL_CONV_LOG_FILE, path);
    show_rows();
    show_status("Logging: the frames reach the file at the end of each block.", kStatusColour);
    return true;
}

} // namespace

namespace conv_logger {

void run_started() {
    State& s = state();
    s.trend.clear();
    s.running = true;
    s.run_origin = Clock::now();
    draw_trend();
}

void frame(const conv::ShownValues& values) {
    State& s = state();
    s.trend.add(seconds_since(s.run_origin), values);
    if (s.log.is_open()) {
        s.log.add(seconds_since(s.log_origin), values);
    }
    if (seconds_since(s.last_redraw) >= kRedrawInterval) {
        draw_trend();
    }
}

void block_ended(const conv::ShownValues& means) {
    State& s = state();
    s.trend.end_block(means);
    draw_trend();
    if (!s.log.is_open()) {
        return;
    }
    const std::string path = s.log.path();
    std::string reason;
    if (!s.log.end_block(&reason)) {
        logging_failed(path, reason);
        return;
    }
    show_rows();
}

void run_ended() {
    state().running = false;
    draw_trend();
    if (state().log.is_open()) {
        close_log();
    }
}

bool logging() {
    return state().log.is_open();
}

const conv::Trend& trend() {
    return state().trend;
}

} // namespace conv_logger

// The Log switch: on asks for the file (a run under way logs from its next
// frame), off writes out and closes it. Both run between blocks, so the
// file ends on a whole block.
int LOG_FRAMES(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2) {
    if (event != ui::EVENT_COMMIT) {
        return 0;
    }
    int on = 0;
    ui::GetCtrlVal(pnl_conv, PNL_CONV_LOG, &on);
    if (on != 0 && !conv_logger::logging()) {
        if (!open_log()) {
            ui::SetCtrlVal(pnl_conv, PNL_CONV_LOG, 0);
            return -1;
        }
    } else if (on == 0 && conv_logger::logging()) {
        close_log();
    }
    return 0;
}

// The Trend selector: the plot shows the chosen result's readings and
// block means at once, from what the trend holds.
int TREND_OF(int panel, int control, int event, void* callbackData, int eventData1,
             int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        draw_trend();
    }
    return 0;
}
