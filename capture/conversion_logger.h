// The conversion panel's data logger and trend plot: during a continuous
// run every frame can go to a CSV file (frame_log.h), and the trend plot
// shows one chosen result over time with the block means (trend.h).
//
// The continuous run calls the four hooks below on the user-interface
// thread; the panel's Log switch and Trend selector are callbacks of their
// own (LOG_FRAMES, TREND_OF), which run between blocks. A write failure
// stops the logging with a line on the panel, never a modal box: a box
// would hold the run while nobody is there to close it.
#pragma once

#include "capture/conversion_frame.h"
#include "capture/trend.h"

namespace conv_logger {

// A run starts: the trend starts afresh.
void run_started();
// A frame of the run was read and shown.
void frame(const conv::ShownValues& values);
// A block ended with these means; the log's rows reach the disk.
void block_ended(const conv::ShownValues& means);
// The run ended (stopped, cut short by an error, or the program leaving):
// the log is written out and closed, and the Log switch goes off, so that
// the next run cannot overwrite this record unasked.
void run_ended();

// True while a log file is open.
bool logging();
// What the trend holds (tests read it).
const conv::Trend& trend();

} // namespace conv_logger
