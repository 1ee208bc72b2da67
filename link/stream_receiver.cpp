#include "link/stream_receiver.h"

#include "link/queue_poll.h"
#include "protocol/board_protocol.h"

namespace {

// Slowest block: 10 sample pairs at the lowest output word rate (clock
// divider 15), after up to 255 samples of settling.
constexpr double kSlowestBlockSeconds = (255 + 10) * 15 * 1024 / 4.096e6;

} // namespace

ReceiverResult ReceiveStream(LUMO_HANDLE handle, const StreamReception& stream, int* stored) {
    int k = 0;
    struct Count {
        int& k;
        int* stored;
        ~Count() {
            if (stored != nullptr) {
                *stored = k;
            }
        }
    } count{k, stored};
    if (stream.cancel != nullptr && *stream.cancel) {
        return kReceiverCancelled;
    }
    uint32_t written = 0;
    Lumo_Write(handle, stream.packet, board::kPacketSize, &written);
    while (k < stream.words - 1) {
        bool ready = false, overrun = false;
        PollForReply(handle, kSlowestBlockSeconds, &ready, &overrun, stream.cancel);
        if (!ready) {
            const bool cancelled = stream.cancel != nullptr && *stream.cancel;
            return cancelled ? kReceiverCancelled : kReceiverBoardSilent;
        }
        uint32_t got = 0;
        const int read = Lumo_Read(handle, stream.block, board::kStreamBlockBytes, &got);
        if (overrun) {
            // The block just read follows a lost one: it is dropped too.
            return kReceiverOverrun;
        }
        if (read != 0 || got != board::kStreamBlockBytes) {
            // The board stopped in the middle of a block: the rest of the
            // buffer still holds the block before, which must not be
            // stored as samples.
            return kReceiverBoardSilent;
        }
        k += board::DecodeStreamBlock(stream.block, stream.sign_extend, stream.out + k,
                                      stream.room - static_cast<std::size_t>(k));
        if (static_cast<std::size_t>(k) >= stream.room) {
            break;
        }
    }
    return kReceiverComplete;
}
