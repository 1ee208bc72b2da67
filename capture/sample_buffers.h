// The captured block and the settings of the capture dialog, shared by
// capture, analysis and the file outputs.
#pragma once

#include <cstdint>

#include "capture/capture.h"

extern int32_t chan1_data[kMaxSamples];   // first register of the pair, de-interleaved
extern int32_t chan2_data[kMaxSamples];   // second register of the pair
extern int32_t work_samples[kMaxSamples]; // the channel being analysed
extern double analysis_data[kMaxSamples]; // work_samples as doubles
extern int32_t index_data[kMaxSamples];   // x values of sample plots; histogram counts

extern int average;       // spectra averaged by the FFT test
extern int window;        // FFT window type 0..4
extern int window_index;  // position of `window` in the dialog's list
extern int bin_width;     // histogram bin width in codes
extern int seconds_delay; // seconds to wait before a board capture
extern int chan1_type;    // pair code 0, 2 or 4 of the block; 11 after a disk load
extern int chan2_type;
extern int curv_color;          // palette index of the analysed channel's curve
extern double fs;               // sample rate in Hz
extern char part[20];           // tag word at the head of data and result files
extern int last_capture_status; // status of the last board capture: 0 whole block
extern bool block_held;         // a block came from the board or a data file

// Palette indices of the two channels' curves.
constexpr int kFirstChannelColor = 13;
constexpr int kSecondChannelColor = 9;

// Fills the buffers from the board (SOURCE_BOARD) or the data file named by
// input_file (SOURCE_DISK); any other source does nothing. Returns 0 or a
// negative status.
int collect_data(int count, int source);
// Whether collect_data's status says the source gave no block at all (a
// data file that could not be opened or was refused): the test must not
// run on the block from before as though it were new.
bool gave_no_block(int status, int source);

// Copies all of work_samples into analysis_data.
void refresh_analysis_data();
