// The sample stream: the board's 60-byte blocks come from the fuzzer, cut
// short, split, overrun, failed or stalled, for small streams of any
// register pair. The receiver must end with the blocks it could store and
// a message, never a crash, an overrun of the capture buffer or a hang,
// and it must not report a complete stream the board never sent.
#include <cstddef>
#include <cstdint>

#include "link/fuzz/fuzz_board.h"
#include "link/fuzz/link_inputs.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpBoard();
    fuzz::ForgetMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzz::StreamOutcome out = fuzz::RunStream(data, size);
    if (!out.link_released) {
        __builtin_trap(); // the stream's receiver still holds the link
    }
    if (!out.reported && out.sent < out.needed) {
        __builtin_trap(); // a stream reported complete that the board never sent
    }
    fuzz::ForgetMessages();
    return 0;
}
