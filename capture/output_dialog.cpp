// The output dialog: the data, spectrum and histogram files, a picture of
// the graph, and printing of the graph or the whole panel.
#include <string>

#include "EVK4417_uir.h"
#include "analysis/analysis.h"
#include "app/panel_handles.h"
#include "capture/data_file.h"
#include "platform/ui/userint.h"

namespace {

enum class Result { Block, Spectrum, Histogram, Picture };

struct FileOutput {
    int toggle;
    const char* pattern;
    const char* file_type;
    Result result;
    bool chosen = false;
    std::string path;
};

// A result file holds what the last test left in the plot arrays: a
// spectrum file after a histogram would hold codes as frequencies. Says
// why an output cannot be written now, or nothing when it can.
std::string why_not_held(Result result) {
    if (result != Result::Spectrum && result != Result::Histogram) {
        return ""; // a block file or a picture is always there to save
    }
    const char* what = result == Result::Spectrum ? "spectrum" : "histogram";
    const bool held = result == Result::Spectrum ? results_held.spectrum : results_held.histogram;
    if (!held) {
        return std::string("There is no ") + what +
               " to save: the last test did not produce one. " + "Run the " +
               (result == Result::Spectrum ? "FFT" : "histogram") + " test first.";
    }
    if (results_held.samples != samples) {
        return std::string("The ") + what + " was computed for " +
               std::to_string(results_held.samples) + " samples and the block now has " +
               std::to_string(samples) + ". Run the test again before saving it.";
    }
    return "";
}

// Asks for the output's path; a cancelled prompt unticks it.
void choose_path(int dialog, FileOutput& output) {
    int ticked = 0;
    ui::GetCtrlVal(dialog, output.toggle, &ticked);
    if (ticked != 1) {
        output.chosen = false;
        return;
    }
    if (const std::string why = why_not_held(output.result); !why.empty()) {
        ui::MessagePopup("Error Message.", why);
        output.chosen = false;
        ui::SetCtrlVal(dialog, output.toggle, 0);
        return;
    }
    ui::FileSelectOptions options;
    options.default_spec = output.pattern;
    options.file_types = output.file_type;
    options.button_label = "Save";
    options.allow_cancel = true;
    options.allow_make_directory = false;
    std::string path;
    if (ui::FileSelectPopup(options, &path) < 1) {
        output.chosen = false;
        ui::SetCtrlVal(dialog, output.toggle, 0);
        return;
    }
    output.chosen = true;
    output.path = path;
}

} // namespace

void out_put(int /*mode*/) {
    const int dialog = ui::LoadPanel(0, "EVK4417.uir", PNL_OUTPUT);
    if (dialog < 0) {
        return;
    }
    ui::InstallPopup(dialog); // shows it, modal
    FileOutput data{PNL_OUTPUT_SAVE_DATA, "*.add", "", Result::Block, false, ""};
    FileOutput spectrum{PNL_OUTPUT_SAVE_FFT, "*.fft", "Save FFT", Result::Spectrum, false, ""};
    FileOutput histogram{PNL_OUTPUT_SAVE_HIST, "*.hst", "Save Histogram",
                         Result::Histogram,    false,   ""};
    FileOutput picture{PNL_OUTPUT_SAVE_IMAGE, "*.png", "*.pdf", Result::Picture, false, ""};
    int print_graph = 0, print_panel = 0;
    bool ok = false;
    for (;;) {
        int panel = 0, control = 0;
        if (ui::GetUserEvent(true, &panel, &control) != ui::EVENT_COMMIT) {
            break; // the program is quitting
        }
        if (ui::ActivePopup() != dialog) {
            break; // closed by its close box: as Cancel
        }
        if (panel != dialog) {
            continue;
        }
        if (control == PNL_OUTPUT_OK || control == PNL_OUTPUT_CANCEL) {
            ok = control == PNL_OUTPUT_OK;
            break;
        }
        for (FileOutput* output : {&data, &spectrum, &histogram, &picture}) {
            if (control == output->toggle) {
                choose_path(dialog, *output);
            }
        }
        if (control == PNL_OUTPUT_PRINT_GRAPH) {
            ui::GetCtrlVal(dialog, control, &print_graph);
        } else if (control == PNL_OUTPUT_PRINT_PANEL) {
            ui::GetCtrlVal(dialog, control, &print_panel);
        }
    }
    ui::RemovePopup(dialog);
    ui::DiscardPanel(dialog);
    if (!ok) {
        return;
    }
    if (print_graph == 1) {
        ui::PrintGraph(pnl_data, PNL_DATA_GRAPH);
    }
    if (print_panel == 1) {
        ui::PrintPanel(pnl_data);
    }
    if (data.chosen) {
        write_data_file(data.path);
    }
    // Printing ran the event loop: a test may have run since the choice.
    for (FileOutput* output : {&spectrum, &histogram}) {
        if (output->chosen) {
            if (const std::string why = why_not_held(output->result); !why.empty()) {
                ui::MessagePopup("Error Message.", why);
                output->chosen = false;
            }
        }
    }
    if (spectrum.chosen) {
        write_spectrum_file(spectrum.path);
    }
    if (histogram.chosen) {
        write_histogram_file(histogram.path);
    }
    if (picture.chosen && ui::SaveGraphImage(pnl_data, PNL_DATA_GRAPH, picture.path) < 0) {
        ui::MessagePopup("Error Message.", "Could not write the file " + picture.path);
    }
}

int DATA_IO(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        out_put(1);
    }
    return 0;
}
