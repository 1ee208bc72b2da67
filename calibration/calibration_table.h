// The calibration registers, the chip's calibration commands and the
// decodings the calibration panel shows: pure data and functions.
#pragma once

#include <array>
#include <vector>

namespace cal {

// How a calibration register's value reads.
enum class Format {
    Signed,   // DC and power offsets: two's-complement fraction, -1 .. 1
    Gain,     // gains: raw / 2^22, 0 .. 4
    AcOffset, // RMS offsets: raw / 2^24, 0 .. 1
};

enum Register {
    kCurrentDc,
    kCurrentGain,
    kVoltageDc,
    kVoltageGain,
    kPowerOffset,
    kCurrentAc,
    kVoltageAc,
    kRegisters
};

struct RegisterInfo {
    int address;
    Format format;
};
constexpr std::array<RegisterInfo, kRegisters> kRegisterInfo{{
    {1, Format::Signed},    // current DC offset
    {2, Format::Gain},      // current gain
    {3, Format::Signed},    // voltage DC offset
    {4, Format::Gain},      // voltage gain
    {14, Format::Signed},   // power offset
    {16, Format::AcOffset}, // current AC offset
    {17, Format::AcOffset}, // voltage AC offset
}};

// The decoded value of a register word (bits above 23 ignored).
double decode(Format format, int word);

// The chip's calibration code: 0xC0 + 0x10 voltage + 0x08 current + 0x04
// AC + 1 offset or 2 gain.
struct Calibration {
    int code;
    double wait_seconds;        // the chip needs this long with the default cycle
    std::vector<Register> read; // read back in this order, voltage first
};
Calibration calibration(bool voltage, bool current, bool ac, bool gain);

// REFRESH_CAL's order.
constexpr std::array<Register, kRegisters> kRefreshOrder{
    kVoltageDc, kCurrentDc, kVoltageAc, kCurrentAc, kVoltageGain, kCurrentGain, kPowerOffset};

// One trim step on a raw 24-bit code: +1 from 0xFFFFFF gives 0, -1 from 0
// gives 0xFFFFFF.
int trim_step(int raw, int step);

} // namespace cal
