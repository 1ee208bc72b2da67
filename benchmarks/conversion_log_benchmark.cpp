// What the conversion logger costs a continuous run: frames per second of
// Continuous on the simulated board with the logger off and on (every frame
// to a CSV file, synced to the disk at each block end), the board at the
// shortest cycle (400 words at 4.096 MHz, 10 frames a second) sped up
//  - five times: 50 frames a second, the chip's fastest real rate (with a
//    20 MHz clock);
//  - twenty times: 200 frames a second, four times faster than any chip.
// A logger that cost the run anything would make it fall behind the board
// and miss frames: the rate would drop.
// The rate is counted from the program's own clock over each run's frames
// (the trend's readings), so the run's start and stop exchanges do not
// dilute it. Also the logger's own work per frame, without a board.
#include <QCoreApplication>
#include <QMetaObject>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "app/startup.h"
#include "capture/conversion_logger.h"
#include "capture/frame_log.h"
#include "capture/trend.h"
#include "link/link.h"
#include "lumolink/simulated_bench.h"
#include "platform/ui/popup_script.h"

namespace {

std::string log_path() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/conversion_log_benchmark.csv";
}

bool start_bench() {
    static bool started = false;
    if (!started) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static char name[] = "conversion_log_benchmark";
        static char* argv[] = {name, nullptr};
        ui::InitUserInterface(1, argv);
        ui::SetCallbackTable(EVK4417_callbacks);
        start_program();
        ui::script::EnablePopupScript(true);
        ui::ChooseMenuItem(menu_bar(), MAINMENU_BOARD_USB, pnl_start);
        constexpr int kCycleCount = 400; // the shortest cycle the panel runs
        if (usbHandle == nullptr || lumo::Bench() == nullptr ||
            Fun_USB(0x4A, kCycleCount & 0xFF, kCycleCount >> 8, 0, 24, nullptr) != 0) {
            return false;
        }
        started = true;
    }
    return true;
}

// One run of `frames` frames: Stop is pressed at the first redraw, and the
// run ends once its block is complete.
void run_one_block(int frames) {
    ui::SetCtrlVal(pnl_conv, PNL_CONV_AVERAGE, frames);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { ui::CommitCtrl(pnl_conv, PNL_CONV_STOP); },
        Qt::QueuedConnection);
    ui::CommitCtrl(pnl_conv, PNL_CONV_CONTINUOUS);
}

void BM_ContinuousRun(benchmark::State& state) {
    const bool logging = state.range(0) != 0;
    const int speed = static_cast<int>(state.range(1));
    if (!start_bench()) {
        state.SkipWithError("no simulated board");
        return;
    }
    lumo::Bench()->board().set_time_scale(speed);
    const int frames = 20 * speed; // two seconds of frames
    double frame_seconds = 0;
    long frame_gaps = 0;
    for (auto _ : state) {
        if (logging) {
            ui::script::QueueFileAnswer(ui::VAL_NEW_FILE_SELECTED, log_path());
            ui::SetCtrlVal(pnl_conv, PNL_CONV_LOG, 1);
            ui::CommitCtrl(pnl_conv, PNL_CONV_LOG);
            if (!conv_logger::logging()) {
                state.SkipWithError("the log file cannot be written");
                return;
            }
        }
        run_one_block(frames);
        const auto& readings = conv_logger::trend().readings();
        if (readings.size() != static_cast<std::size_t>(frames)) {
            state.SkipWithError("the run ended early");
            return;
        }
        frame_seconds += readings.back().seconds - readings.front().seconds;
        frame_gaps += frames - 1;
    }
    state.counters["frames_per_s"] = frame_gaps / frame_seconds;
    lumo::Bench()->board().set_time_scale(1.0);
    std::remove(log_path().c_str());
}
BENCHMARK(BM_ContinuousRun)
    ->ArgsProduct({{0, 1}, {5, 20}})
    ->ArgNames({"log", "speed"})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The logger's work for one frame without a board: a CSV row and a trend
// reading, and each block's write and sync to the disk, for blocks of
// 1, 10 and 100 frames.
void BM_LoggerPerFrame(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    conv::FrameLog log;
    conv::Trend trend;
    std::string error;
    if (!log.open(log_path(), "2026-01-01 00:00:00", &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const conv::ShownValues values{0.123456789, 0.35355339, 0.35355339, 25.25, -0.0625};
    long n = 0;
    for (auto _ : state) {
        const double seconds = n * 0.02;
        log.add(seconds, values);
        trend.add(seconds, values);
        if (++n % block == 0) {
            trend.end_block(values);
            if (!log.end_block(&error)) {
                state.SkipWithError(error.c_str());
                return;
            }
        }
    }
    log.close(&error);
    std::remove(log_path().c_str());
}
BENCHMARK(BM_LoggerPerFrame)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
