// What the link's fuzz targets do with one input, shared with the ordinary
// tests that replay the inputs the fuzzer found. The scripted board
// (fuzz_board.h) must be set up, and is reset here for each input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Up to 4 exchanges, each [kind and code] [b1] [b2] [b3] [flags] then the
// board's transfers (ReadTransfer). Kinds: 0 a register read, 1 a pulse
// count over a gate of b1..b3, 2 any other code (negative with bit 7 of
// the kind byte), 3 a register read whose caller wants no value. Flags:
// bit 0 sends the transfers all at once; bit 1 sends what the host did not
// wait for before the next exchange; bits 2..4 the number of transfers.
void RunExchanges(const uint8_t* data, std::size_t size);

struct StreamOutcome {
    int status = 0;            // Fun_USB's
    bool reported = false;     // a message box, a non-zero status or the overrun line
    std::size_t sent = 0;      // bytes of data the board sent
    std::size_t needed = 0;    // bytes the stored blocks take
    bool link_released = true; // no receiver holds the link afterwards
};

// [read code] [samples] [channels] [sample-count index] [delay] [flags]
// then the board's transfers; samples 1 to 32 (modulo), channels 1 or 2.
// Flags: bit 0 sends the transfers all at once, bits 2..4 their number.
StreamOutcome RunStream(const uint8_t* data, std::size_t size);

} // namespace fuzz
