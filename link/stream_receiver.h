// The stream receiver's core: sends the stream packet and stores the
// board's blocks of 20 words as they arrive, until the stream is whole, the
// host has fallen behind (an overrun), the board stops answering or the
// program cancels. No user interface: it runs on a time-critical worker,
// and the program's receiver (Rcv_Pac) reports what it returns.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "lumolink/lumolink.h"

// How the stream receiver ended.
enum ReceiverResult {
    kReceiverComplete = 0,
    kReceiverOverrun = -1,     // blocks were lost: the host fell behind
    kReceiverBoardSilent = -2, // the board stopped answering mid-stream
    kReceiverCancelled = -3,   // the program is quitting
};

struct StreamReception {
    const uint8_t* packet; // the six-byte stream packet
    int words;             // samples x channels: the stream ends past words - 1
    bool sign_extend;      // two's-complement codes (not the RMS pair)
    int32_t* out;          // where the words go
    std::size_t room;      // words `out` can take
    uint8_t* block;        // a buffer for one block, 60 bytes at least
    const std::atomic<bool>* cancel = nullptr;
};

// Receives one stream on `handle`. *stored (when given) gets the words
// stored, whole blocks only.
ReceiverResult ReceiveStream(LUMO_HANDLE handle, const StreamReception& stream,
                             int* stored = nullptr);
