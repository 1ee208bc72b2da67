/*
 * Link state shared across files: the board handle, the packet buffers, the chosen data source,
 * and the flags that hold the link during streams and runs.
 */
#include "link/link.h"

LUMO_HANDLE usbHandle = nullptr;
unsigned char wBuffer[128];
unsigned char rBuffer[64];
char DeviceString[256];
int port_number = SOURCE_NONE;
int lastStatus = 0;
std::atomic<bool> link_busy{false};
const char* link_busy_with = "a capture";
bool board_sending_frames = false;

std::string LinkBusyMessage() {
    return std::string("The board is busy with ") + link_busy_with + ".";
}
std::atomic<bool> receiver_running{false};
std::atomic<bool> stream_cancel{false};
