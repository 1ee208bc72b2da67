/*
 * Holds the panel handles, project directory and version string; the menu bar is the start
 * panel's.
 */
#include "app/panel_handles.h"

#include "platform/ui/userint.h"

int pnl_start, pnl_setup, pnl_conv, pnl_data, pnl_cal, pnl_pulse, pnl_engr;
int main_panel, companel, DSPpanel, harm_pn, con_pn;
int pnl_test;
int pnl_sim;
int pnl_accuracy;

char projectDir[512];
const char vernum[] = "1.3";

int menu_bar() {
    return ui::GetPanelMenuBar(pnl_start);
}
