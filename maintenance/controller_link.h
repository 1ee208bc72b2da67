// Maintenance packets straight to the board's controller, outside the
// register command exchange. Failures go to the standard-output window
// only, and the command goes on.
#pragma once

#include <cstdint>

namespace maint {

// The controller answers a memory or identification read within this many
// polls of the receive queue, or not at all.
constexpr int kPollLimit = 65535;

// False, with the message the register commands show, while a capture
// has the link: a maintenance packet would flush and break its stream.
bool link_free();
void flush();
// Sends wBuffer's first six bytes after setting its bytes 0..2; bytes 3..5
// keep what they hold (the boot-code and byte writes rely on no more).
// Returns the write's status.
int32_t send(uint8_t code, uint8_t b1, uint8_t b2);
// Sends a command with all five parameter bytes 0.
void send_command(uint8_t code);
// Polls for the ready bit; false after the poll limit or when the board no
// longer answers the poll, having printed "EPROM READ error", waited 4 s
// and hidden the standard-output window.
bool wait_for_reply();
// Reads a reply of count bytes into rBuffer, which it clears first so that
// a reply cut short leaves no earlier exchange's bytes behind. Returns the
// number of bytes that arrived.
uint32_t read_reply(uint32_t count);

} // namespace maint
