// Panel handles and the program's start-up globals.
#pragma once

extern int pnl_start;  // start panel
extern int pnl_setup;  // register setup
extern int pnl_conv;   // conversions
extern int pnl_data;   // data collection and analysis
extern int pnl_cal;    // calibration
extern int pnl_pulse;  // pulse counter
extern int pnl_engr;   // engineering (raw register access)
extern int main_panel; // test bench
extern int companel;   // test bench: serial port
extern int DSPpanel;   // test bench: generator program
extern int harm_pn;    // test bench: harmonics
extern int con_pn;     // test bench: generator control
extern int pnl_test;   // declared for the test bench, never loaded
extern int pnl_sim;    // simulated bench; 0 unless the program runs on it
// Accuracy curves from sweep logs.
extern int pnl_accuracy;

extern char projectDir[512];
extern const char vernum[];

// The menu bar shown by the program's panels.
int menu_bar();
