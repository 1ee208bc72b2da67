// The sample stream: the board's 60-byte blocks come from the fuzzer, cut
// short, split, overrun, failed or stalled, for small streams of any
// register pair. The receiver must end with the blocks it could store and
// a message, never a crash, an overrun of the capture buffer or a hang,
// and it must not report a complete stream the board never sent.
#include <cstddef>
#include <cstdint>
#include <string>

#include "capture/capture.h"
#include "link/fuzz/fuzz_board.h"
#include "link/link.h"
#include "platform/ui/popup_script.h"
#include "platform/ui/userint.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpBoard();
    return 0;
}

// [read code] [samples] [channels] [sample-count index] [delay] [flags]
// then the board's transfers. Flags: bit 0 sends them all at once, bits
// 2..5 the number of transfers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::ResetBoard();
    fuzz::Input in(data, size);
    const int code = static_cast<signed char>(in.byte());
    samples = 1 + in.byte() % 64;
    channels = 1 + in.byte() % 2;
    samples_index = in.byte();
    data_delay = in.byte();
    const uint8_t flags = in.byte();
    std::vector<fuzz::Transfer> transfers;
    for (int n = (flags >> 2) & 15; n > 0; --n) {
        transfers.push_back(fuzz::ReadTransfer(in));
    }
    fuzz::Script(std::move(transfers), flags & 1);
    std::fill(capture_buffer, capture_buffer + 2 * 64 + 20, 0);

    const int status = Fun_USB(0xF8, code, code + 2, 0, 24, nullptr);

    if (link_busy || receiver_running) {
        __builtin_trap(); // the stream's receiver still holds the link
    }
    const int words = samples * channels - 1;
    const std::size_t needed = words <= 0 ? 0 : 60 * static_cast<std::size_t>((words + 19) / 20);
    const bool reported = status != 0 || !ui::script::ShownPopups().empty() ||
                          ui::StdioWindowText().find("OverRun") != std::string::npos;
    if (!reported && fuzz::BytesSent() < needed) {
        __builtin_trap(); // a stream reported complete that the board never sent
    }
    return 0;
}
