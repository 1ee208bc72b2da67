#include "bench/dsp_loader.h"

#include <vector>

#include "bench/bench.h"
#include "bench/program_file.h"
#include "bench/serial_port.h"
#include "platform/rs232/rs232.h"
#include "protocol/board_protocol.h"

namespace bench {

LoadResult send_program(const char* name, LoadCheck check,
                        const std::function<void(int total, int index)>& progress) {
    ProgramFile file(program_path(name), ProgramFile::Kind::DspProgram);
    if (!file.is_open()) {
        return LoadResult::FileUnreadable;
    }
    rs232::FlushOutQ(com_port);
    if (check == LoadCheck::Echo) {
        rs232::FlushInQ(com_port);
    }
    // The two header words: the count N and the program's header. The board
    // answers neither.
    std::vector<uint32_t> words(2);
    for (uint32_t& w : words) {
        if (!file.next(&w)) {
            return LoadResult::FileUnreadable;
        }
        if (!send_word(w) || !wait_queue_at_most(0)) {
            return LoadResult::SignalLost;
        }
    }
    const int count = static_cast<int>(words[0] & 0xFFFFFF);
    if (progress) {
        progress(count, 0);
    }
    for (int k = 0; k < count; ++k) {
        uint32_t w = 0;
        if (!file.next(&w)) {
            return LoadResult::FileUnreadable;
        }
        words.push_back(w);
        if (!send_word(w) || !wait_queue_at_most(0)) {
            return LoadResult::SignalLost;
        }
        unsigned char answer[3] = {};
        const int got = rs232::ComRd(com_port, answer, 3);
        if (check == LoadCheck::Echo) {
            // Program word k is word k+2 of the file; the loader answers it
            // with word k.
            const uint32_t expected = words[static_cast<std::size_t>(k)] & 0xFFFFFF;
            // The loader's words travel as the board's do.
            const uint32_t echoed = board::GetWord(answer);
            if (got != 3 || echoed != expected) {
                return LoadResult::EchoMismatch;
            }
        } else if (got != 3) {
            return LoadResult::SignalLost;
        }
        if (progress && k % 5 == 0) {
            progress(count, k);
        }
    }
    return LoadResult::Ok;
}

} // namespace bench
