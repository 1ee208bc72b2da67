// The serial ports COM1 .. COM8 on POSIX terminals: open with fixed line
// settings, buffered writes with an output queue whose length the caller can
// watch, reads with a time-out, the RTS line, flushes.
//
// COMn is the device named by the environment variable EVK_COMn, else
// /dev/ttyS(n-1); MapPort overrides both. Every call is synchronous and
// returns a count (>= 0) or a negative Rs232Error.
#pragma once

#include <functional>
#include <string>

namespace rs232 {

// Errors. When one is added, give it a text in ErrorText.
enum Rs232Error {
    kRs232Ok = 0,
    kInvalidPort = -2, // port number outside 1 .. 8
    kPortNotOpen = -3, // no port open under that number
    kCannotOpen = -6,  // the device could not be opened or set up
    kWriteFailed = -8, // the device refused the bytes
    kReadFailed = -9,  // the device reported a read error
    kTimeout = -99,    // the output queue did not drain within the time-out
};
const char* ErrorText(int error);

constexpr int kMaxPort = 8;

enum Parity { kNoParity = 0, kOddParity = 1, kEvenParity = 2 };

// The device COMn stands for, and an override. on_open, when given, runs
// after every successful open of the port (the simulated board uses it as
// its reset line).
std::string DeviceOf(int port);
void MapPort(int port, const std::string& device, std::function<void()> on_open = nullptr);

// Opens `port` at `baud` (9600, 19200, ...), raw bytes, with an output queue
// of `output_queue` bytes (the input queue is the device's own). Opening an
// open port closes it first. Returns 0 or an error.
int OpenComConfig(int port, long baud, int parity, int data_bits, int stop_bits, int input_queue,
                  int output_queue);
int CloseCom(int port);

// CTS hardware handshake on (1) or off (0).
int SetCTSMode(int port, int mode);
// Time-out of reads and of writes waiting for room in the output queue.
int SetComTime(int port, double seconds);
// Sets (1) or clears (0) RTS. A line without modem control (a
// pseudo-terminal) keeps the setting for RtsOf and is not an error.
int SetRTS(int port, int on);
// The last RTS setting (1 or 0), or an error.
int RtsOf(int port);

// Queues `count` bytes; returns the number queued (count, or fewer when
// the time-out passed first), or an error.
int ComWrt(int port, const void* buffer, int count);
// Queues one byte; returns 1, or an error.
int ComWrtByte(int port, int byte);
// Reads `count` bytes; returns the number read (fewer when the time-out
// passed first), or an error.
int ComRd(int port, void* buffer, int count);

// Bytes written but not yet on the line; bytes received and not yet read.
int GetOutQLen(int port);
int GetInQLen(int port);
// Drop what waits in the output or input queue. (On a line without a UART
// the written bytes have left already: the output flush only empties the
// modelled queue.)
int FlushOutQ(int port);
int FlushInQ(int port);

// A pseudo-terminal carries bytes at once; to behave like a UART the layer
// lets a modelled output queue drain at the baud rate. Tests speed the line
// up by `scale` (1: real rate).
void SetLineTimeScale(double scale);

} // namespace rs232
