// The command exchange with the board.

#include "capture/capture.h"
#include "link/link.h"
#include "link/reply_wait.h"
#include "platform/ui/userint.h"
#include "platform/util/thread_pool.h"
#include "platform/util/utility.h"
#include "protocol/board_protocol.h"

namespace {

bool accepted(int cmd) {
    if (cmd >= 0x00 && cmd <= 0x7E) {
        return cmd % 2 == 0; // register reads and writes
    }
    switch (cmd) {
    case 0x88:
    case 0x90:
    case 0x98:
    case 0xA0:
    case 0xE8:
    case 0xF6:
    case board::kCmdStream:
        return true;
    default:
        break;
    }
    // Calibration: 0xC0 + V 0x10 + I 0x08 + AC 0x04 + T, with V or I set
    // and T 1 (offset) or 2 (gain).
    const int t = cmd & 0x03;
    return (cmd & 0xE0) == 0xC0 && (cmd & 0x18) != 0 && (t == 1 || t == 2);
}

int send_packet(int cmd, int b1, int b2, int b3) {
    wBuffer[0] = static_cast<unsigned char>(cmd);
    wBuffer[1] = static_cast<unsigned char>(b1);
    wBuffer[2] = static_cast<unsigned char>(b2);
    wBuffer[3] = static_cast<unsigned char>(b3);
    wBuffer[4] = 0;
    wBuffer[5] = 0;
    uint32_t written = 0;
    const int status = Lumo_Write(usbHandle, wBuffer, 6, &written);
    if (status != 0) {
        ui::MessagePopup("Error Message.", "USB Write error.");
    }
    return status;
}

int read_reply(uint32_t count) {
    uint32_t got = 0;
    const int status = Lumo_Read(usbHandle, rBuffer, count, &got);
    if (status != 0) {
        ui::MessagePopup("Error Message.", "USB Read error.");
    }
    return status;
}

int reply_word(int i) {
    return static_cast<int>(board::GetWord(rBuffer + board::kWordBytes * i));
}

// The stream runs on a pool worker while this thread keeps the user
// interface alive; the link is the worker's until it ends.
int run_stream(int* b1) {
    link_busy = true;
    stream_cancel = false;
    receiver_running = true;
    int id = 0;
    int receiver = kReceiverComplete;
    // The first pool failure is the one reported; the pool's codes are its
    // own and never leave as Fun_USB's.
    int pool = util::ScheduleThreadFunction(Rcv_Pac, b1, util::kPriorityTimeCritical, &id);
    if (pool != util::kPoolOk) {
        receiver_running = false;
        ui::Printf("%s\n", util::GetThreadPoolErrorString(pool));
    } else {
        pool = util::WaitForThreadFunctionCompletion(id, true);
        if (pool == util::kPoolOk) {
            util::GetThreadFunctionReturnValue(id, &receiver);
        } else {
            ui::Printf("%s\n", util::GetThreadPoolErrorString(pool));
        }
        const int released = util::ReleaseThreadFunctionID(id);
        if (released != util::kPoolOk) {
            ui::Printf("%s\n", util::GetThreadPoolErrorString(released));
            pool = pool == util::kPoolOk ? released : pool;
        }
    }
    if (receiver == kReceiverOverrun || receiver == kReceiverBoardSilent) {
        // The board goes on with the rest of a stream that ended early, and
        // a later exchange would take part of it for its reply. The
        // power-up command ends the board's sending state, as it ends a run
        // of result frames; the chip is converting already.
        const unsigned char end_stream[6] = {0xA0, 0, 0, 0, 0, 0};
        uint32_t written = 0;
        if (Lumo_Write(usbHandle, end_stream, 6, &written) == LUMO_OK) {
            DiscardUntilQuiet(); // a board that is gone needs no stop
        }
    }
    link_busy = false;
    if (pool != util::kPoolOk) {
        ui::MessagePopup("Error Message.", "The capture could not be run.");
        return LINK_RECEIVER_FAILED;
    }
    if (receiver == kReceiverCancelled) {
        return LINK_CLOSED; // the program is quitting: nothing to report
    }
    if (receiver == kReceiverBoardSilent) {
        // The board stopped answering in the middle of the stream.
        ReportReplyTimeout();
        return LUMO_TIMEOUT;
    }
    // An overrun is reported by the receiver's own line; the stream
    // exchange itself succeeded.
    return 0;
}

} // namespace

int Fun_USB(int cmd, int b1, int b2, int b3, int bits, int* result) {
    lastStatus = 0;
    if (ui::QuitRequested()) {
        // The engineer chose to quit during a capture: the capture's code
        // runs to its end, quietly, on a link that is closed.
        return LINK_CLOSED;
    }
    if (link_busy) {
        ui::MessagePopup("Error Message.", LinkBusyMessage());
        return LINK_BUSY;
    }
    int status = Lumo_FlushBuffers(usbHandle);
    if (status != 0) {
        ui::MessagePopup("Error Message.", "USB communication error.");
        return status;
    }
    if (!accepted(cmd)) {
        ui::MessagePopup("Error, Command Not Valid!!!!", "The command is not supported");
        return 0;
    }
    if (cmd < 0x40) {
        status = send_packet(cmd, 0, 0, 0);
        if (status == 0) {
            status = read_reply(3);
        }
        if (status == 0 && result != nullptr) {
            *result = reply_word(0);
        }
        return status;
    }
    if (cmd < 0x80) {
        return send_packet(cmd, b1 & 0xFF, b2 & 0xFF, b3 & 0xFF);
    }
    if (cmd == 0xF6) {
        result[0] = result[1] = 0;
        status = send_packet(cmd, b1 & 0xFF, b2 & 0xFF, b3 & 0xFF);
        if (status != 0) {
            return status;
        }
        // The board answers after the gate: g units of 20 ms.
        const int gate = (b1 & 0xFF) | (b2 & 0xFF) << 8 | (b3 & 0xFF) << 16;
        status = WaitForReply(gate * 0.020);
        if (status == 0) {
            status = read_reply(9);
        }
        if (status == 0) {
            result[1] = reply_word(0);
            result[0] = reply_word(1);
            result[2] = reply_word(2);
        }
        return status;
    }
    if (cmd == board::kCmdStream) {
        return run_stream(&b1);
    }
    return send_packet(cmd, 0, 0, 0);
}
