// One register write or read through the command link. Each stores the
// link's status in lastStatus and returns it; a failed exchange has
// already shown the link's message box.
#pragma once

namespace regs {

// False, after one "The board is busy with a capture." box, while a stream
// has the link: an action of many exchanges asks once, before the first,
// rather than collecting a refusal per register.
bool link_free();

// Sends the low 24 bits of value, bits 7..0 first.
int write_register(int address, int value);

// Reads the register into *value, masked to 24 bits. On a failed read
// *value keeps what it held.
int read_register(int address, int* value);

// The write-then-read-back of every register field: writes value, reads
// the register back and returns what the chip holds, or `before` when the
// read fails.
int write_read_back(int address, int value, int before);

} // namespace regs
