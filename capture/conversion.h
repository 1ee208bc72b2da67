// Single and continuous conversions on the conversion panel.
#pragma once

extern double fs;      // computation-cycle rate in Hz, set by CC_START and the capture
extern char time_[32]; // the time stamp last shown on the conversion panel
// True while CC_START's loop runs: it ends the run itself (stop command,
// idle panel) once convert_flag is 0 at a block boundary.
extern bool continuous_run_active;
