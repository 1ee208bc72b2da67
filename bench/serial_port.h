// The bench's side of the port: writes of words and bytes, the bounded wait
// for the output queue, and the common way back to port selection.
#pragma once

#include <cstdint>

namespace bench {

// The low 24 bits of `word`, least significant byte first; true when all
// three bytes were queued.
bool send_word(uint32_t word);
// Waits until the output queue holds at most `limit` bytes; false when it
// does not drain in time (the line is dead) or the port is not open.
bool wait_queue_at_most(int limit);

// Returns the bench to its first state: main panel dimmed, port selection
// shown, default cursor.
void back_to_port_selection();
// "RS-232 Signal Lost.  Check your setup.\n", then back to port selection.
void signal_lost();
// A program file that is missing or unreadable: a message naming it, then
// back to port selection.
void file_unreadable(const char* name);

} // namespace bench
