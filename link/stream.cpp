// The stream receiver: blocks of 20 words into the capture buffer.
#include <chrono>
#include <thread>

#include "capture/capture.h"
#include "link/link.h"
#include "link/reply_wait.h"
#include "platform/ui/userint.h"
#include "platform/util/utility.h"

namespace {

constexpr int kBlockWords = 20;

// Slowest block: 10 sample pairs at the lowest output word rate (clock
// divider 15), after up to 255 samples of settling.
constexpr double kSlowestBlockSeconds = (255 + 10) * 15 * 1024 / 4.096e6;

} // namespace

int Rcv_Pac(void* data) {
    // However it ends, the link is free again afterwards.
    struct Running {
        ~Running() { receiver_running = false; }
    } running;
    if (stream_cancel) {
        return -3;
    }
    const signed char r = *static_cast<signed char*>(data);
    wBuffer[0] = 0xF8;
    wBuffer[1] = static_cast<unsigned char>(r);
    wBuffer[2] = static_cast<unsigned char>(r + 2);
    wBuffer[3] = 0;
    wBuffer[4] = static_cast<unsigned char>(samples_index);
    wBuffer[5] = static_cast<unsigned char>(data_delay);
    uint32_t written = 0;
    Lumo_Write(usbHandle, wBuffer, 6, &written);

    // Pairs 7/8 and 9/10 are signed; the RMS pair 11/12 is not.
    const bool sign_extend = r < 21;
    int k = 0;
    while (k < samples * channels - 1) {
        bool overrun = false;
        if (!WaitForReplyQuietly(kSlowestBlockSeconds, &overrun, &stream_cancel)) {
            return stream_cancel ? -3 : -2;
        }
        uint32_t got = 0;
        const int read = Lumo_Read(usbHandle, rBuffer, 60, &got);
        if (overrun) {
            // The block just read follows a lost one: it is dropped too.
            ui::Printf("Packet OverRun at PC\n");
            util::Delay(4.0);
            ui::SetStdioWindowVisibility(false);
            return -1;
        }
        if (read != 0 || got != 60) {
            // The board stopped in the middle of a block: the rest of
            // rBuffer still holds the block before, which must not be
            // stored as samples.
            return -2;
        }
        for (int w = 0; w < kBlockWords && k < kCaptureBufferWords; ++w) {
            const int32_t word =
                rBuffer[3 * w] | rBuffer[3 * w + 1] << 8 | rBuffer[3 * w + 2] << 16;
            capture_buffer[k++] =
                sign_extend ? static_cast<int32_t>(static_cast<uint32_t>(word) << 8) >> 8 : word;
        }
    }
    return 0;
}

bool EndStream() {
    if (!receiver_running) {
        return true;
    }
    stream_cancel = true;
    // The receiver checks the flag at every poll of the queue.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (receiver_running && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !receiver_running;
}
