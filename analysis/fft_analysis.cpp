// The FFT test: reference sine, windowed transform, averaging of power
// spectra, fundamental search.
#include <algorithm>
#include <cmath>

#include "EVK4417_uir.h"
#include "analysis/analysis.h"
#include "analysis/converter_figures.h"
#include "app/panel_handles.h"
#include "link/link.h"
#include "numeric/arrays.h"
#include "numeric/fft.h"
#include "numeric/statistics.h"
#include "numeric/windows.h"

void perfect_sinewave() {
    const int n = samples;
    const int period = n / 16;
    const double two_pi = 8.0 * std::atan(1.0);
    for (int i = 0; i < n; ++i) {
        analysis_data[i] = static_cast<int>(range * std::sin(two_pi * i / period) - 0.5);
    }
}

int fft() {
    const int n = samples;
    switch (window) {
    case 0:
        BlkHrsWin();
        ndt = 3;
        break;
    case 1:
        TarnWin();
        ndt = 4;
        break;
    case 2:
        HanWin(analysis_data, n);
        ndt = 2;
        break;
    case 3:
        BkmanWin(analysis_data, n);
        ndt = 3;
        break;
    case 4:
        QuillWin();
        ndt = 6;
        break;
    default:
        break;
    }
    if (window >= 0 && window <= 4) {
        sldc = 7;
    }
    dclim = ndt + sldc;
    const int status = ReFFT(analysis_data, plot_y, n);
    if (status != 0) {
        // No spectrum: nothing of the untransformed block may pass for one.
        Clear1D(power_spectrum, n);
        return status;
    }
    for (int i = 0; i < n; ++i) {
        power_spectrum[i] = analysis_data[i] * analysis_data[i] + plot_y[i] * plot_y[i];
    }
    return 0;
}

double fundamental(int flag) {
    const int half = samples / 2;
    double top = 0, bottom = 0;
    int imax = 0, imin = 0;
    MaxMin1D(power_spectrum, half, &top, &imax, &bottom, &imin);
    if (flag != 0) {
        // The lobe stays inside the spectrum even for a tone next to DC.
        const int from = std::max(imax - ndt, 0);
        const int to = std::min(imax + ndt, samples - 1);
        double sum = 0.0;
        for (int i = from; i <= to; ++i) {
            sum += power_spectrum[i];
        }
        return sum;
    }
    if (imax > dclim) {
        return imax;
    }
    int best = dclim + 1;
    for (int i = dclim + 2; i <= half - 1; ++i) {
        if (power_spectrum[i] > power_spectrum[best]) {
            best = i;
        }
    }
    return best;
}

namespace {

void plotting_error(bool clear) {
    ui::MessagePopup("", "Plotting Error");
    if (clear) {
        ui::DeleteGraphPlot(pnl_data, PNL_DATA_GRAPH, -1);
    }
}

void show_averages(int k) {
    ui::SetCtrlVal(pnl_data, PNL_DATA_AVERAGES, k);
    ui::SetCtrlVal(pnl_data, PNL_DATA_AVG_LABEL, "# of Averages");
}

// The transform, or false after saying why there is none.
bool transform() {
    if (fft() != 0) {
        ui::MessagePopup("Error Message.", "Not enough memory for the FFT.");
        return false;
    }
    return true;
}

// The reference sine's power for the current block length. It depends on
// nothing but the length, the window and the full-scale code, so it
// is computed once for each of their combinations: a re-analysis then
// transforms only the block.
bool reference_for_block() {
    struct Reference {
        int samples = -1, window = -1, range = 0;
        double power = 0;
    };
    static Reference last;
    Clear1D(spectrum_sum, samples);
    if (last.samples == samples && last.window == window && last.range == range) {
        maxy = last.power;
        return true;
    }
    perfect_sinewave();
    if (!transform()) {
        return false;
    }
    maxy = fundamental(1);
    // Without a window of its own the lobe width is the last window's:
    // such a reference is not kept.
    last = window >= 0 && window <= 4 ? Reference{samples, window, range, maxy} : Reference{};
    return true;
}

void sample_size_too_small() {
    ui::MessagePopup("", "Sample Size too Small, Increase it using CONFIG button");
}

} // namespace

void freq_test(int mode) {
    int n = samples;
    // plot_x and plot_y are about to be overwritten: until a spectrum is
    // plotted whole, they hold nothing a result file may take.
    results_held = ResultsHeld{};
    last_converter_figures = ConverterFigures{};
    show_panel_view(PanelView::Spectrum);
    if (n <= 32) {
        sample_size_too_small();
    } else if (reference_for_block()) {
        if (mode == 1) {
            for (int k = 1; k <= average; ++k) {
                ui::SetCtrlVal(pnl_data, PNL_DATA_AVERAGES, k);
                if (gave_no_block(collect_data(n, port_number), port_number)) {
                    break;
                }
                if (samples != n) {
                    // A data file brings its own length: the reference and
                    // the sums must be of that length, or every figure is
                    // off by the ratio of the two.
                    if (samples <= 32) {
                        sample_size_too_small();
                        break;
                    }
                    n = samples;
                    if (!reference_for_block()) {
                        break;
                    }
                    refresh_analysis_data();
                }
                if (!transform()) {
                    break;
                }
                if (graph_fft(curv_color, 0) < 0) {
                    plotting_error(false);
                }
                if (average > 1) {
                    for (int i = 0; i < n; ++i) {
                        spectrum_sum[i] += power_spectrum[i];
                        power_spectrum[i] = spectrum_sum[i] / k;
                    }
                }
                calculate_fft_stats();
                const bool plotted = graph_fft(curv_color, 1) >= 0;
                if (!plotted) {
                    plotting_error(true);
                }
                results_held = ResultsHeld{plotted, false, n};
                show_averages(k);
            }
        } else {
            refresh_analysis_data();
            if (transform()) {
                calculate_fft_stats();
                graph_fft(curv_color, 0);
                const bool plotted = graph_fft(curv_color, 1) >= 0;
                if (!plotted) {
                    plotting_error(true);
                }
                results_held = ResultsHeld{plotted, false, n};
                show_averages(1);
            }
        }
    }
    stamp_date_time();
    ui::ProcessDrawEvents();
}
