/*
 * Defines the shared capture settings and buffers, starting at a 16-sample, two-channel, 24-bit
 * capture.
 */
#include "capture/capture.h"

int number_of_bits = 24;
int range = 0;
int samples = 16;
int samples_index = 0;
int channels = 2;
int data_delay = 1;
int checkmark[6];
int test = 0;
char buttonlabel1[64] = "No Data";
char buttonlabel2[64] = "No Data";
char input_file[512];
char comm_type[512];
int convert_flag = 0;
int32_t capture_buffer[kCaptureBufferWords];
