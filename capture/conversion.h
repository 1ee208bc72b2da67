// Single and continuous conversions on the conversion panel.
#pragma once

extern double fs;      // computation-cycle rate in Hz, set by CC_START and the capture
extern char time_[32]; // the time stamp last shown on the conversion panel
