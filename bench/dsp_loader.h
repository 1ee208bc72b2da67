// Sending one DSP program to the Harvest+ boot loader, stop-and-wait: each
// word is queued, the queue drains, and (after the two header words) the
// board's three answering bytes are read, so a lost byte shows at the next
// word.
#pragma once

#include <cstdint>
#include <functional>

namespace bench {

enum class LoadCheck {
    Echo,     // the answer to word j must be word j-2 (the link test)
    Received, // three bytes must come back; their content is not checked
};

enum class LoadResult {
    Ok,
    FileUnreadable, // missing, or a word that is not hexadecimal
    SignalLost,     // a write fell short, or (Received) an answer was short
    EchoMismatch,   // (Echo) an answer differed from the word two before
};

// Sends program file `name` from the program's directory. `progress`, when
// given, is called with (N, 0) once N is known and then with the index of
// every fifth program word.
LoadResult send_program(const char* name, LoadCheck check,
                        const std::function<void(int total, int index)>& progress = nullptr);

} // namespace bench
