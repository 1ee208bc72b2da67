// The board of the link's fuzz targets: a USB device whose IN data comes
// from the fuzzer, behind the real driver on the kernel stand-in, reached
// by the real link library. Time plays no part: the device has no bus
// latency, and the link's waits ask the board (through the library's wait
// hook) instead of the clock. Whenever the host waits and has nothing, the
// board delivers everything in flight, then sends its next scripted
// transfer, until the script is used up; then the wait ends as its
// time-out would. Every input sees the same board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

// The fuzzer's bytes, read front to back; 0 once they run out.
class Input {
  public:
    Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::vector<uint8_t> bytes(std::size_t n) {
        const std::size_t k = n < size_ - at_ ? n : size_ - at_;
        std::vector<uint8_t> out(data_ + at_, data_ + at_ + k);
        at_ += k;
        return out;
    }

  private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// One IN transfer of the board, or a fault in its place.
struct Transfer {
    enum Kind { Data, Failed, Stall } kind = Data;
    std::vector<uint8_t> bytes;
};

// A transfer from the input: a byte 0xFF is a failed transfer, 0xFE a
// stalled IN endpoint, anything else a length (modulo 65) and that many
// bytes.
Transfer ReadTransfer(Input& in);

// Once per process: the program's user-interface layer (headless), the
// driver loaded, the board plugged and the link opened (usbHandle).
void SetUpBoard();

// Before each input: no script, no faults, an empty receive side and the
// program's buffers and messages as at the start.
void ResetBoard();

// The board's transfers for the host's next waits: one at a time, or all
// at once (a burst, which can overrun the driver's two buffers).
void Script(std::vector<Transfer> transfers, bool burst);

// Sends what is left of the script now, and delivers it.
void SendRest();

// Drops the messages and diagnostics of an input once it has been judged,
// so that an input frees what it allocated.
void ForgetMessages();

// Bytes of data the board has sent since the input began.
std::size_t BytesSent();

} // namespace fuzz
