// Capture settings and sample buffers shared by capture and analysis.
#pragma once

#include <cstdint>

constexpr int kMaxSamples = 65536;

extern int number_of_bits;    // converter resolution
extern int range;             // full-scale code, 2^(number_of_bits - 1)
extern int samples;           // samples per channel of one capture
extern int samples_index;     // position of `samples` in the sample-count list
extern int channels;          // channels per capture (a register pair)
extern int data_delay;        // samples the board lets pass before a block starts
extern int checkmark[6];      // register pair chosen for capture: entry 0, 2 or 4 is 1
extern int test;              // selected test: 0 time, then the analysis tests
extern char buttonlabel1[64]; // captions of the data panel's channel buttons
extern char buttonlabel2[64];
extern char input_file[512]; // file chosen in the disk-source popup
extern char comm_type[512];  // data file the capture reads when the source is the disk
extern int convert_flag;     // 1 while a continuous conversion runs

// Words of a stream as received, interleaved first and second register;
// whole 20-word blocks, so up to 19 words beyond samples x channels.
constexpr int kCaptureBufferWords = 2 * kMaxSamples + 20;
extern int32_t capture_buffer[kCaptureBufferWords];
