// The board's replies to the link's exchanges: register reads, pulse
// counts and commands without a reply, answered with whatever the fuzzer
// makes the board send (cut short, split, too long, overrun, failed,
// stalled, or left over for the next exchange). Each exchange must end
// with its value or a message, never a crash, an overrun or a hang.
#include <cstddef>
#include <cstdint>

#include "link/fuzz/fuzz_board.h"
#include "link/fuzz/link_inputs.h"
#include "link/link.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpBoard();
    fuzz::ForgetMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::RunExchanges(data, size);
    if (link_busy) {
        __builtin_trap(); // the link was left to a stream that has ended
    }
    fuzz::ForgetMessages();
    return 0;
}
