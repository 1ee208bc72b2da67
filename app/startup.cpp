/*
 * Prepares the program for the event loop: it checks the project directory, places the stdio
 * window and derives the sample range. It then loads every panel from EVK4417.uir and shows only
 * the start panel. Four panels load inside main_panel, so main_panel must be loaded before them.
 * The simulated-bench panel and the port mapping come after all panels exist.
 */
#include "app/startup.h"

#include <cmath>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "app/sim_bench_panel.h"
#include "bench/simulated_port.h"
#include "capture/capture.h"
#include "platform/util/utility.h"

void start_program() {
    // A negative return means no directory was found; the code does not return early, so panels
    // still load and the queued quit ends the loop.
    if (util::GetProjectDir(projectDir, sizeof projectDir) < 0) {
        ui::SetMouseCursor(ui::VAL_DEFAULT_CURSOR);
        ui::MessagePopup("Error", "Couldn't find project directory\n");
        // The rest still runs; the event loop ends as soon as it starts.
        ui::QuitUserInterface(0);
    }
    ui::SetStdioWindowSize(250, 450);
    ui::SetStdioWindowPosition(200, 200);

    // Half the full scale of a signed number_of_bits sample: 24 bits give 2^23 = 8388608, the
    // value the shell test checks.
    range = static_cast<int>(std::pow(2.0, number_of_bits - 1));
    checkmark[0] = 1; // capture the current and voltage pair

    pnl_start = ui::LoadPanel(0, "EVK4417.uir", PNL_START);
    pnl_setup = ui::LoadPanel(0, "EVK4417.uir", PNL_SETUP);
    pnl_conv = ui::LoadPanel(0, "EVK4417.uir", PNL_CONV);
    pnl_data = ui::LoadPanel(0, "EVK4417.uir", PNL_DATA);
    pnl_cal = ui::LoadPanel(0, "EVK4417.uir", PNL_CAL);
    pnl_pulse = ui::LoadPanel(0, "EVK4417.uir", PNL_PULSE);
    pnl_engr = ui::LoadPanel(0, "EVK4417.uir", PNL_ENGR);
    main_panel = ui::LoadPanel(0, "EVK4417.uir", MAIN_PANEL);
    pnl_accuracy = ui::LoadPanel(0, "EVK4417.uir", PNL_ACCURACY);

    companel = ui::LoadPanel(main_panel, "EVK4417.uir", COMPANEL);
    DSPpanel = ui::LoadPanel(main_panel, "EVK4417.uir", DSPPANEL);
    harm_pn = ui::LoadPanel(main_panel, "EVK4417.uir", HARM_PN);
    con_pn = ui::LoadPanel(main_panel, "EVK4417.uir", CON_PN);

    // The test bench stays dimmed until its serial link is up.
    ui::SetPanelAttribute(main_panel, ui::ATTR_PANEL_DIMMED, 1);
    ui::SetPanelAttribute(companel, ui::ATTR_PANEL_FIXED_IN_PARENT, 0);
    ui::SetPanelAttribute(con_pn, ui::ATTR_PANEL_FIXED_IN_PARENT, 0);
    ui::SetPanelAttribute(DSPpanel, ui::ATTR_PANEL_FIXED_IN_PARENT, 0);
    ui::SetPanelAttribute(harm_pn, ui::ATTR_PANEL_FIXED_IN_PARENT, 0);
    ui::SetPanelAttribute(companel, ui::ATTR_PANEL_FIXED_IN_PARENT, 0);

    // Needs the panel handles above; on any other bus it does nothing.
    load_sim_bench_panel();
    bench::map_simulated_ports();

    ui::SetCtrlVal(pnl_start, PNL_START_VERSION, vernum);
    ui::DisplayPanel(pnl_start);
    ui::HidePanel(pnl_cal);
}
