/*
 * Defines the shared capture buffers and dialog settings with their starting values;
 * refresh_analysis_data turns the working block into doubles for analysis.
 */
#include "capture/sample_buffers.h"

int32_t chan1_data[kMaxSamples];
int32_t chan2_data[kMaxSamples];
int32_t work_samples[kMaxSamples];
double analysis_data[kMaxSamples];
int32_t index_data[kMaxSamples];

int average = 1;
int window = 4;
int window_index = 4;
int bin_width = 256;
int seconds_delay = 0;
int chan1_type = 0;
int chan2_type = 1;
int curv_color = kFirstChannelColor;
double fs = 0.0;
char part[20] = "QZ4417";
int last_capture_status = 0;
bool block_held = false;

void refresh_analysis_data() {
    // Converts all kMaxSamples entries, whatever samples holds, so entries beyond the current
    // block are refreshed too.
    for (int i = 0; i < kMaxSamples; ++i) {
        analysis_data[i] = work_samples[i];
    }
}
