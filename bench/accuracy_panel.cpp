// The accuracy-curves panel's callbacks. A log is read whole and kept; the
// reference point and the class only recompute and redraw from it.
#include "bench/accuracy_panel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "bench/accuracy.h"
#include "bench/accuracy_csv.h"
#include "bench/accuracy_plot.h"
#include "bench/sweep_log_reader.h"
#include "link/link.h"
#include "platform/ui/userint.h"

namespace {

bench::SweepRun held;     // the log shown
std::string read_summary; // what was read of it, as the READ line says it
bench::AccuracyCurves curves;
bool curves_shown = false;

// The three result lines, in the power factors' order.
constexpr int kResultLine[bench::kPowerFactorCases] = {PNL_ACCURACY_PF1, PNL_ACCURACY_PF05,
                                                       PNL_ACCURACY_PF08};

bench::AccuracyClass chosen_class() {
    int index = 0;
    ui::GetCtrlIndex(pnl_accuracy, PNL_ACCURACY_CLASS, &index);
    return static_cast<bench::AccuracyClass>(index);
}

const bench::SweepPhase* phase_block(int degrees) {
    for (const auto& phase : held.phases) {
        if (phase.degrees == degrees && !phase.steps.empty()) {
            return &phase;
        }
    }
    return nullptr;
}

int ring_value(int control, int fallback) {
    int value = fallback;
    return ui::GetCtrlVal(pnl_accuracy, control, &value) == ui::kUiOk ? value : fallback;
}

// The reference current's choices are the steps of the reference phase
// block; the setting chosen before stays chosen where the block has it,
// otherwise the step nearest half of full scale (the bench's usual
// current amplitude) is taken.
void fill_reference_currents(int keep) {
    ui::ClearListCtrl(pnl_accuracy, PNL_ACCURACY_REF_CURRENT);
    const bench::SweepPhase* block = phase_block(ring_value(PNL_ACCURACY_REF_PHASE, 0));
    if (block == nullptr) {
        return;
    }
    int chosen = block->steps.front().current_setting;
    bool kept = false;
    for (const auto& step : block->steps) {
        if (step.current_setting == keep) {
            kept = true;
        }
        if (std::abs(step.current_setting - 2048) < std::abs(chosen - 2048)) {
            chosen = step.current_setting;
        }
    }
    int index = 0;
    for (const auto& step : block->steps) {
        char label[48];
        std::snprintf(label, sizeof label, "%d (%.1f %% of full scale)", step.current_setting,
                      100.0 * step.current_setting / 4096);
        ui::InsertListItem(pnl_accuracy, PNL_ACCURACY_REF_CURRENT, index++, label,
                           step.current_setting);
    }
    ui::SetCtrlVal(pnl_accuracy, PNL_ACCURACY_REF_CURRENT, kept ? keep : chosen);
}

// The reference phase's choices are the log's phase blocks; the block
// nearest unity power factor is taken first, as calibration does.
void fill_reference_phases() {
    const int previous_current = ring_value(PNL_ACCURACY_REF_CURRENT, -1);
    ui::ClearListCtrl(pnl_accuracy, PNL_ACCURACY_REF_PHASE);
    const bench::SweepPhase* unity = nullptr;
    int index = 0;
    for (const auto& phase : held.phases) {
        if (phase.steps.empty() || phase_block(phase.degrees) != &phase) {
            continue; // a block without steps, or a phase logged twice: its first block counts
        }
        const double lag = bench::played_lag(phase.degrees);
        char label[64];
        std::snprintf(label, sizeof label, "%d deg (PF %.3f%s)", phase.degrees,
                      std::cos(lag * std::numbers::pi / 180.0),
                      lag > 0.01    ? " inductive"
                      : lag < -0.01 ? " capacitive"
                                    : "");
        ui::InsertListItem(pnl_accuracy, PNL_ACCURACY_REF_PHASE, index++, label, phase.degrees);
        if (unity == nullptr || std::fabs(bench::played_lag(phase.degrees)) <
                                    std::fabs(bench::played_lag(unity->degrees))) {
            unity = &phase;
        }
    }
    if (unity != nullptr) {
        ui::SetCtrlVal(pnl_accuracy, PNL_ACCURACY_REF_PHASE, unity->degrees);
    }
    fill_reference_currents(previous_current);
}

void show_results() {
    const bench::AccuracyClass c = chosen_class();
    const bench::Reference reference{ring_value(PNL_ACCURACY_REF_PHASE, 0),
                                     ring_value(PNL_ACCURACY_REF_CURRENT, 0)};
    curves =
        held.steps() > 0 ? bench::accuracy_curves(held, reference, c) : bench::AccuracyCurves{};
    if (held.steps() == 0) {
        curves.problem = "The log holds no result lines.";
    }
    curves_shown = curves.problem.empty();
    if (!curves_shown) {
        ui::DeleteGraphPlot(pnl_accuracy, PNL_ACCURACY_GRAPH, -1);
        for (int line : kResultLine) {
            ui::SetCtrlVal(pnl_accuracy, line, curves.problem);
        }
        return;
    }
    bench::draw_accuracy(pnl_accuracy, PNL_ACCURACY_GRAPH, curves, c);
    for (int i = 0; i < bench::kPowerFactorCases; ++i) {
        const bench::ErrorCurve& curve = curves.curves[i];
        std::string text = bench::curve_summary(curve, c);
        if (curve.found) {
            text = "phase " + std::to_string(curve.phase_degrees) + " deg: " + text;
        }
        ui::SetCtrlVal(pnl_accuracy, kResultLine[i], text);
    }
}

// What was read, and the first line that could not be.
std::string read_text(const bench::SweepRun& run) {
    std::string text = std::to_string(run.steps()) + " steps in " +
                       std::to_string(run.phases.size()) + " phase blocks";
    if (!run.voltage_setting) {
        text += "; no VOLTAGE line (set power at full-scale voltage)";
    }
    if (run.bad_lines > 0) {
        text += "; line " + std::to_string(run.first_bad_line) +
                " could not be read: " + run.first_bad_reason;
        if (run.bad_lines > 1) {
            text += " (" + std::to_string(run.bad_lines) + " lines skipped)";
        }
    }
    return text;
}

void take_log(const std::string& path, const bench::SweepRun& run) {
    held = run;
    ui::SetCtrlVal(pnl_accuracy, PNL_ACCURACY_LOG, path);
    read_summary = read_text(run);
    ui::SetCtrlVal(pnl_accuracy, PNL_ACCURACY_READ, read_summary);
    fill_reference_phases();
    show_results();
}

// A file popup would hold the user-interface thread while a sweep waits
// for its frames on it: the sweep would take the silence for a board that
// stopped answering. Loading and saving wait until the link is free.
bool refused_while_busy() {
    if (!link_busy) {
        return false;
    }
    // Said after what was read, which stays on the line: the log shown
    // is still the one it describes.
    ui::SetCtrlVal(pnl_accuracy, PNL_ACCURACY_READ,
                   (read_summary.empty() ? std::string() : read_summary + ". ") + "Busy with " +
                       link_busy_with + ": load or save when it has ended.");
    return true;
}

// A choice on the panel puts back what was read over a busy refusal.
void show_read_summary() {
    ui::SetCtrlVal(pnl_accuracy, PNL_ACCURACY_READ, read_summary);
}

std::string choose(const char* title, const char* pattern, const char* more_types, bool write) {
    ui::FileSelectOptions options;
    options.directory = projectDir;
    options.default_spec = pattern;
    options.file_types = more_types;
    options.title = title;
    options.button_label = write ? "save" : "select";
    std::string path;
    return ui::FileSelectPopup(options, &path) == ui::VAL_NO_FILE_SELECTED ? std::string() : path;
}

} // namespace

namespace bench {

void show_accuracy_after_sweep(const std::string& path) {
    if (pnl_accuracy <= 0 || ui::QuitRequested()) {
        return;
    }
    SweepRun run;
    std::string message;
    if (!read_sweep_log(path, &run, &message)) {
        ui::SetCtrlVal(pnl_accuracy, PNL_ACCURACY_READ, message);
    } else {
        take_log(path, run);
    }
    ui::DisplayPanel(pnl_accuracy);
}

} // namespace bench

int ACCURACY_PANEL(int panel, int event, void* callbackData, int eventData1, int eventData2) {
    if (event == ui::EVENT_CLOSE) {
        ui::HidePanel(panel);
    }
    return 0;
}

void ACCURACY_MNU(int menuBar, int menuItem, void* callbackData, int panel) {
    ui::DisplayPanel(pnl_accuracy);
}

int cbfaccuracy(int panel, int control, int event, void* callbackData, int eventData1,
                int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        ui::DisplayPanel(pnl_accuracy);
    }
    return 0;
}

int ACCURACY_LOAD(int panel, int control, int event, void* callbackData, int eventData1,
                  int eventData2) {
    if (event != ui::EVENT_COMMIT || refused_while_busy()) {
        return 0;
    }
    const std::string path = choose("Sweep Log to Read", "*.dat", "", false);
    if (path.empty()) {
        return 0;
    }
    bench::SweepRun run;
    std::string message;
    if (!bench::read_sweep_log(path, &run, &message)) {
        ui::MessagePopup("Error", message); // what is shown stays
        return 0;
    }
    take_log(path, run);
    if (run.bad_lines > 0) {
        ui::MessagePopup("Warning", "The sweep log \"" + path + "\": line " +
                                        std::to_string(run.first_bad_line) +
                                        " could not be read (" + run.first_bad_reason +
                                        "). The lines that could be read are shown.");
    }
    return 0;
}

int ACCURACY_REFERENCE(int panel, int control, int event, void* callbackData, int eventData1,
                       int eventData2) {
    if (event != ui::EVENT_COMMIT) {
        return 0;
    }
    if (control == PNL_ACCURACY_REF_PHASE) {
        fill_reference_currents(ring_value(PNL_ACCURACY_REF_CURRENT, -1));
    }
    show_read_summary();
    show_results();
    return 0;
}

int ACCURACY_CLASS(int panel, int control, int event, void* callbackData, int eventData1,
                   int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        show_read_summary();
        show_results();
    }
    return 0;
}

namespace {

// A save needs the link free (a file dialog would hold up a sweep) and
// curves to save; a refusal says which.
bool curves_to_save() {
    if (refused_while_busy()) {
        return false;
    }
    if (!curves_shown) {
        ui::MessagePopup("Error", "There are no curves to save: load a sweep log first.");
        return false;
    }
    return true;
}

} // namespace

int ACCURACY_SAVE_CSV(int panel, int control, int event, void* callbackData, int eventData1,
                      int eventData2) {
    if (event != ui::EVENT_COMMIT || !curves_to_save()) {
        return 0;
    }
    const std::string path = choose("Save Accuracy Curves", "*.csv", "", true);
    std::string message;
    if (!path.empty() && !bench::write_accuracy_csv(path, curves, chosen_class(), &message)) {
        ui::MessagePopup("Error", message);
    }
    return 0;
}

int ACCURACY_SAVE_PLOT(int panel, int control, int event, void* callbackData, int eventData1,
                       int eventData2) {
    if (event != ui::EVENT_COMMIT || !curves_to_save()) {
        return 0;
    }
    const std::string path = choose("Save Accuracy Plot", "*.png", "*.pdf", true);
    if (!path.empty() && ui::SaveGraphImage(pnl_accuracy, PNL_ACCURACY_GRAPH, path) != ui::kUiOk) {
        ui::MessagePopup("Error", "The plot could not be saved to \"" + path + "\".");
    }
    return 0;
}
