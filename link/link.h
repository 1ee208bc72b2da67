// The command link to the EVK4417 board over USB.
#pragma once

#include "lumolink/lumolink.h"

extern LUMO_HANDLE usbHandle;      // open device, null until the board is opened
extern unsigned char wBuffer[128]; // transmit buffer; command packets are its first 6 bytes
extern unsigned char rBuffer[64];  // receive buffer; the largest reply is 60 bytes
extern char DeviceString[256];     // product string of the opened board
extern int port_number;            // data source: 0 none, 5 disk file, 6 board
extern int lastStatus;             // status of the last link exchange

// Data sources of the capture functions.
enum { SOURCE_NONE = 0, SOURCE_DISK = 5, SOURCE_BOARD = 6 };

void cbfUSB(int menuBar, int menuItem, void* callbackData, int panel);
void QUIT(int menuBar, int menuItem, void* callbackData, int panel);
int QUIT_YES(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int QUIT_NO(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
