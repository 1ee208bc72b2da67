// The command link to the EVK4417 board over USB.
#pragma once

#include <atomic>
#include <string>

#include "link/stream_receiver.h"
#include "lumolink/lumolink.h"

extern LUMO_HANDLE usbHandle;      // open device, null until the board is opened
extern unsigned char wBuffer[128]; // transmit buffer; command packets are its first 6 bytes
extern unsigned char rBuffer[64];  // receive buffer; the largest reply is 60 bytes
extern char DeviceString[256];     // product string of the opened board
extern int port_number;            // data source: 0 none, 5 disk file, 6 board
extern int lastStatus;             // status of the last link exchange

// True while a stream's receiver owns the link (buffers and handle), or
// while the chip calibrates and must not be talked to.
extern std::atomic<bool> link_busy;
// What holds it: "a capture" (a stream, a run of result frames) or "a
// calibration". The refusal every link user shows is LinkBusyMessage().
extern const char* link_busy_with;
std::string LinkBusyMessage();
// True while the board sends a result frame per conversion unasked (a
// continuous run, a sweep): it goes on until the power-up command (0xA0),
// so quitting sends that before it closes the handle.
extern bool board_sending_frames;
// True from the scheduling of a stream's receiver until it has returned.
extern std::atomic<bool> receiver_running;
// Set to end a running stream early (quitting during a capture).
extern std::atomic<bool> stream_cancel;

// Data sources of the capture functions.
enum { SOURCE_NONE = 0, SOURCE_DISK = 5, SOURCE_BOARD = 6 };

// Fun_USB answers 0, a LumoStatus of the failing call (positive), or one
// of its own codes below, which nothing else returns.
// A stream holds the link.
constexpr int LINK_BUSY = -1;
// The program is quitting and the link is closed.
constexpr int LINK_CLOSED = -2;
// The stream's receiver could not be run or waited for (the thread pool
// failed); the pool's message is in the standard-output window.
constexpr int LINK_RECEIVER_FAILED = -3;

// One command exchange: flush, send [cmd, b1, b2, b3, 0, 0] and take the
// reply. result receives a register read (one int) or a pulse count
// (three ints). Returns 0 or the failing call's status, after its message.
int Fun_USB(int cmd, int b1, int b2, int b3, int bits, int* result);

// The stream receiver, run on a pool worker: data addresses the signed
// read code of the pair's first register. Returns a ReceiverResult.
int Rcv_Pac(void* data);

// Ends a stream in progress, if any, and waits (bounded) for its receiver
// to let go of the link. True when no receiver runs any more.
bool EndStream();

void cbfUSB(int menuBar, int menuItem, void* callbackData, int panel);
void QUIT(int menuBar, int menuItem, void* callbackData, int panel);
int QUIT_YES(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int QUIT_NO(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int RESET_DUT(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2);
