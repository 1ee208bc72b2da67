// The simulated-bench panel, loaded only when the program runs on the
// simulated bench.
#pragma once

bool on_simulated_bench();
// Loads the panel and enables its menu; does nothing on other buses.
void load_sim_bench_panel();
