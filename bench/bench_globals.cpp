#include "bench/bench.h"

#include "capture/capture.h"

int com_port = 1;
char comname[20] = "COM1";
int com_open = 0;
int rs232_status = 0;
char DSPfile[256] = "fib24.lod";

int32_t gen_table[table_size];
int number_harm = 1;
char harmstr[kHarmonicsLineBytes];

// Weak, so that the capture's own definitions take their place once it
// defines them.
__attribute__((weak)) double fs = 0.0;
__attribute__((weak)) int chan1_data[kMaxSamples];
__attribute__((weak)) int chan2_data[kMaxSamples];
