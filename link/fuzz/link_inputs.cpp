/*
 * Turns one fuzzer input into link exchanges against the scripted board. Each exchange reads its
 * fields, scripts the board's transfers, then calls Fun_USB so that the host's waits draw those
 * transfers. RunExchanges runs up to four exchanges. RunStream sets the capture globals from the
 * input, runs one stream and reports whether the link was let go and whether a short stream was
 * reported. Both reset the board first, so every input starts from the same state.
 */
#include "link/fuzz/link_inputs.h"

#include <algorithm>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "link/fuzz/fuzz_board.h"
#include "link/link.h"
#include "platform/ui/popup_script.h"
#include "platform/ui/userint.h"

namespace fuzz {

namespace {

std::vector<Transfer> transfers(Input& in, int count) {
    std::vector<Transfer> out;
    for (; count > 0; --count) {
        out.push_back(ReadTransfer(in));
    }
    return out;
}

void exchange(Input& in) {
    const uint8_t op = in.byte();
    const uint8_t b1 = in.byte(), b2 = in.byte(), b3 = in.byte();
    const uint8_t flags = in.byte();
    // Bits 2..4 give 0 to 7 transfers and bit 0 a burst: flags 0x1D gives (0x1D >> 2) & 7 = 7
    // transfers, sent all at once.
    Script(transfers(in, (flags >> 2) & 7), flags & 1);
    int result[3] = {-1, -1, -1};
    switch (op & 3) {
    case 0:
        // 2 * (b1 & 31) is an even code from 0 to 62, below 0x40, so Fun_USB reads a three-byte
        // reply.
        Fun_USB(2 * (b1 & 31), 0, 0, 0, 24, result);
        break;
    case 1:
        Fun_USB(0xF6, b1, b2, b3, 24, result);
        break;
    case 2: { // the stream has its own target
        const int code = (op & 0x80) ? -b1 : b1;
        // 0xF8 is the code RunStream uses for the stream, so it is moved to 0xF9 here.
        Fun_USB(code == 0xF8 ? 0xF9 : code, b2, b3, b1, 24, result);
        break;
    }
    case 3:
        Fun_USB(2 * (b1 & 31), 0, 0, 0, 24, nullptr);
        break;
    }
    if (flags & 2) {
        SendRest();
    }
}

} // namespace

void RunExchanges(const uint8_t* data, std::size_t size) {
    ResetBoard();
    Input in(data, size);
    for (int i = 0; i < 4 && !in.done(); ++i) {
        exchange(in);
    }
}

StreamOutcome RunStream(const uint8_t* data, std::size_t size) {
    ResetBoard();
    Input in(data, size);
    const int code = static_cast<signed char>(in.byte());
    samples = 1 + in.byte() % 32;
    channels = 1 + in.byte() % 2;
    samples_index = in.byte();
    data_delay = in.byte();
    const uint8_t flags = in.byte();
    Script(transfers(in, (flags >> 2) & 7), flags & 1);
    std::fill(capture_buffer, capture_buffer + 2 * 32 + 20, 0);

    StreamOutcome out;
    out.status = Fun_USB(0xF8, code, code + 2, 0, 24, nullptr);
    out.link_released = !link_busy && !receiver_running;
    out.reported = out.status != 0 || !ui::script::ShownPopups().empty() ||
                   ui::StdioWindowText().find("OverRun") != std::string::npos;
    const int words = samples * channels - 1;
    // Blocks of 20 words, 60 bytes each: 5 samples on 2 channels gives 9 words, (9 + 19) / 20 = 1
    // block, so 60 bytes; 1 sample on 1 channel needs none.
    out.needed = words <= 0 ? 0 : 60 * static_cast<std::size_t>((words + 19) / 20);
    out.sent = BytesSent();
    return out;
}

} // namespace fuzz
