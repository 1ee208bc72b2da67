// The board's replies to the link's exchanges: register reads, pulse
// counts and commands without a reply, answered with whatever the fuzzer
// makes the board send (cut short, split, too long, overrun, failed,
// stalled, or left over for the next exchange). Each exchange must end
// with its value or a message, never a crash, an overrun or a hang.
#include <cstddef>
#include <cstdint>

#include "link/fuzz/fuzz_board.h"
#include "link/link.h"

namespace {

// One exchange: [kind and code] [b1] [b2] [b3] [flags] then the board's
// transfers. Flags: bit 0 sends them all at once; bit 1 sends what the
// host did not wait for before the next exchange; bits 2..4 the number of
// transfers.
void exchange(fuzz::Input& in) {
    const uint8_t op = in.byte();
    const uint8_t b1 = in.byte(), b2 = in.byte(), b3 = in.byte();
    const uint8_t flags = in.byte();
    std::vector<fuzz::Transfer> transfers;
    for (int n = (flags >> 2) & 7; n > 0; --n) {
        transfers.push_back(fuzz::ReadTransfer(in));
    }
    fuzz::Script(std::move(transfers), flags & 1);
    int result[3] = {-1, -1, -1};
    switch (op & 3) {
    case 0: // a register read
        Fun_USB(2 * (b1 & 31), 0, 0, 0, 24, result);
        break;
    case 1: // a pulse count over a gate of b1..b3
        Fun_USB(0xF6, b1, b2, b3, 24, result);
        break;
    case 2: { // any other code, refused ones too; the stream has its own target
        const int code = (op & 0x80) ? -b1 : b1;
        Fun_USB(code == 0xF8 ? 0xF9 : code, b2, b3, b1, 24, result);
        break;
    }
    case 3: // a register read whose caller wants no value
        Fun_USB(2 * (b1 & 31), 0, 0, 0, 24, nullptr);
        break;
    }
    if (flags & 2) {
        fuzz::SendRest();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpBoard();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::ResetBoard();
    fuzz::Input in(data, size);
    for (int i = 0; i < 16 && !in.done(); ++i) {
        exchange(in);
    }
    if (link_busy) {
        __builtin_trap(); // the link was left to a stream that has ended
    }
    return 0;
}
