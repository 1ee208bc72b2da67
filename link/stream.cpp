// The stream receiver: blocks of 20 words into the capture buffer.
#include <chrono>
#include <thread>

#include "capture/capture.h"
#include "link/link.h"
#include "link/stream_receiver.h"
#include "platform/ui/userint.h"
#include "platform/util/utility.h"
#include "protocol/board_protocol.h"

int Rcv_Pac(void* data) {
    // However it ends, the link is free again afterwards.
    struct Running {
        ~Running() { receiver_running = false; }
    } running;
    const signed char r = *static_cast<signed char*>(data);
    wBuffer[0] = board::kCmdStream;
    wBuffer[1] = static_cast<unsigned char>(r);
    wBuffer[2] = static_cast<unsigned char>(r + 2);
    wBuffer[3] = 0;
    wBuffer[4] = static_cast<unsigned char>(samples_index);
    wBuffer[5] = static_cast<unsigned char>(data_delay);
    StreamReception stream{};
    stream.packet = wBuffer;
    stream.words = samples * channels;
    // Pairs 7/8 and 9/10 are signed; the RMS pair 11/12 is not.
    stream.sign_extend = r < 21;
    stream.out = capture_buffer;
    stream.room = kCaptureBufferWords;
    stream.block = rBuffer;
    stream.cancel = &stream_cancel;
    const ReceiverResult result = ReceiveStream(usbHandle, stream);
    if (result == kReceiverOverrun) {
        ui::Printf("Packet OverRun at PC\n");
        util::Delay(4.0);
        ui::SetStdioWindowVisibility(false);
    }
    return result;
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
