// The board's command protocol in the controller's terms: the shared
// definitions (protocol/board_protocol.h) under the names the firmware
// uses.
#pragma once

#include "protocol/board_protocol.h"

namespace sim {

using board::GetWord;
using board::kFrameBytes;
using board::kGateSeconds;
using board::kIdentificationBytes;
using board::kMemoryReplyBytes;
using board::kPacketSize;
using board::kSampleCounts;
using board::kStreamBlockBytes;
using board::PutWord;

enum BoardCommand : uint8_t {
    kBoardPulseCount = board::kCmdPulseCount,
    kBoardStream = board::kCmdStream,
    kBoardContinuous = board::kCmdContinuous,
    kBoardSingle = board::kCmdSingle,
    kBoardReadMemory = board::kCmdReadMemory,
    kBoardIdentification = board::kCmdIdentification,
    kBoardWriteMemory = board::kCmdWriteMemory,
    kBoardWriteBoot = board::kCmdWriteBoot,
};

} // namespace sim
