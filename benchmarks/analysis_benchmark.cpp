// The analysis of a stored block as Restore or a channel change runs it:
// the FFT test's re-analysis (reference sine, window, transform, power
// spectrum, figures, dB conversion and the plot into an offscreen graph)
// and the time and histogram tests, for N = 65536. Also the Live mode's
// round of the time test on the simulated board at its real rate.
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>

#include "EVK4417_uir.h"
#include "analysis/analysis.h"
#include "analysis/fft_figures.h"
#include "app/panel_handles.h"
#include "app/startup.h"
#include "capture/capture.h"
#include "link/link.h"

namespace {

void start_headless() {
    static bool started = false;
    if (started) {
        return;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static char name[] = "analysis_benchmark";
    static char* argv[] = {name, nullptr};
    ui::InitUserInterface(1, argv);
    ui::SetCallbackTable(EVK4417_callbacks);
    start_program();
    ui::DisplayPanel(pnl_data);
    started = true;
}

// A 24-bit tone with noise and harmonics, as the board delivers it.
void stored_block(int n) {
    samples = n;
    fs = 4000.0;
    window = 4;
    curv_color = 13;
    unsigned seed = 1;
    for (int i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        const double t = 6.283185307179586 * 1234.567 * i / n;
        const double noise = ((seed >> 8) & 0xFFFF) / 65536.0 - 0.5;
        work_samples[i] = static_cast<int32_t>(4000000 * std::sin(t) + 400 * std::sin(2 * t) +
                                               200 * std::sin(3 * t) + 40 * noise);
    }
}

void BM_FftReanalysisWithPlot(benchmark::State& state) {
    start_headless();
    stored_block(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        freq_test(0);
        benchmark::DoNotOptimize(last_figures.sinad);
    }
}
BENCHMARK(BM_FftReanalysisWithPlot)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

// The parts, to say where the time goes.
void BM_FftParts(benchmark::State& state) {
    start_headless();
    stored_block(65536);
    const int part = static_cast<int>(state.range(0));
    perfect_sinewave();
    fft();
    maxy = fundamental(1);
    refresh_analysis_data();
    fft();
    for (auto _ : state) {
        switch (part) {
        case 0: // reference sine, window and transform
            perfect_sinewave();
            fft();
            break;
        case 1: // window and transform of the block
            refresh_analysis_data();
            fft();
            break;
        case 2: // figures
            benchmark::DoNotOptimize(compute_fft_figures());
            break;
        case 3: // dB conversion and the two plots
            graph_fft(curv_color, 0);
            graph_fft(curv_color, 1);
            ui::ProcessDrawEvents();
            break;
        default:
            break;
        }
    }
    static const char* const names[] = {"reference", "block", "figures", "plot"};
    state.SetLabel(names[part]);
}
BENCHMARK(BM_FftParts)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_TimeTest(benchmark::State& state) {
    start_headless();
    stored_block(65536);
    for (auto _ : state) {
        refresh_analysis_data();
        time_test();
        ui::ProcessDrawEvents();
    }
}
BENCHMARK(BM_TimeTest)->Unit(benchmark::kMillisecond);

void BM_HistogramTest(benchmark::State& state) {
    start_headless();
    stored_block(65536);
    bin_width = static_cast<int>(state.range(0));
    for (auto _ : state) {
        refresh_analysis_data();
        hist_test();
        ui::ProcessDrawEvents();
    }
}
BENCHMARK(BM_HistogramTest)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond);

// One round of the Live mode: Collect of a 1024-sample block of the
// current/voltage pair from the simulated board at its real rate, and the
// time test's plot. Reports the rounds per second.
void BM_LiveRoundOfTheTimeTest(benchmark::State& state) {
    start_headless();
    if (usbHandle == nullptr) {
        ui::ChooseMenuItem(menu_bar(), MAINMENU_BOARD_USB, pnl_start);
    }
    if (usbHandle == nullptr) {
        state.SkipWithError("no board");
        return;
    }
    port_number = SOURCE_BOARD;
    test = 0;
    samples = 1024;
    samples_index = 6;
    for (auto _ : state) {
        ui::SetCtrlAttribute(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED, 0);
        ui::CommitCtrl(pnl_data, PNL_DATA_COLLECT);
        ui::ProcessDrawEvents();
    }
    state.counters["rounds_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LiveRoundOfTheTimeTest)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
