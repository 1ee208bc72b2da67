// The Harvest+ test bench on its serial port: the port and link test, the
// loading of DSP programs and the FPGA configuration, waveform tables, and
// the generator commands and sweeps. Everything runs on the user-interface
// thread; every serial call is synchronous.
#pragma once

#include <cstdint>

// The port in use: number (1 or 2), name ("COM1"), open flag, status of
// the last open (0, or a negative rs232 error).
extern int com_port;
extern char comname[20];
extern int com_open;
extern int rs232_status;
// The generator program ProgramDSP loads, set by the program choice.
extern char DSPfile[256];

// One period of the generator's waveform: signed 24-bit entries.
constexpr int table_size = 4096;
extern int32_t gen_table[table_size];
extern int number_harm;
// The magnitudes line: room for all 63 harmonics written to full double
// precision.
constexpr int kHarmonicsLineBytes = 2048;
extern char harmstr[kHarmonicsLineBytes];

// The generator's output sample rate (single precision, as the conversions
// of frequency to table step are computed).
constexpr float Fs = 48000.0f;

// The line: 9600 baud, 8 data bits, no parity, 1 stop bit, 512-byte
// queues, 2 s time-out.
constexpr long kBaud = 9600;
constexpr int kQueueSize = 512;
constexpr double kComTimeout = 2.0;
// Streamed bytes (FPGA configuration, table) wait until no more than this
// stands in the output queue.
constexpr int kQueueThrottle = 400;

void TestRS232();
int ProgramDSP();
void Altera();
void DisplayRS232Error();
void GenerateTable();
// Downloads gen_table; 0, or -1 after "RS-232 Signal Lost." when a byte
// could not be written.
int dltable();

// The sweep's Epsilon column scales by the computation-cycle rate last
// computed by the conversions; the capture's sample table writes the
// channel buffers. Both belong to the capture; the bench only reads them.
extern double fs;
extern int chan1_data[];
extern int chan2_data[];
