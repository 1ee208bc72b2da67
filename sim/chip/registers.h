// The QZ4417's register map and the bits the chip sets, as the simulated
// chip implements them.
#pragma once

#include <cstdint>

namespace sim {

constexpr int kRegisterCount = 32;
constexpr uint32_t kWordMask = 0xFFFFFF;

enum Register : int {
    kConfig = 0,        // bits 3..0 clock divider K
    kCurrentOffset = 1, // signed fraction, added to the current samples
    kCurrentGain = 2,   // gain, raw / 2^22
    kVoltageOffset = 3,
    kVoltageGain = 4,
    kCycleCount = 5,       // output words per computation cycle N
    kPulseRateE = 6,       // raw / 32: E pulses per second at full-scale power
    kInstCurrent = 7,      // read-only: last current sample
    kInstVoltage = 8,      // read-only: last voltage sample
    kInstPower = 9,        // read-only: last current x voltage
    kAveragePower = 10,    // read-only: average power of the last cycle
    kRmsCurrent = 11,      // read-only: unsigned fraction
    kRmsVoltage = 12,      // read-only: unsigned fraction
    kTimeBase = 13,        // raw / 2^23: scales both pulse outputs
    kPowerOffset = 14,     // signed fraction, added to the average power
    kStatus = 15,          // bits set by the chip; writing ones clears them
    kCurrentAcOffset = 16, // unsigned fraction of full scale squared, subtracted from I^2
    kVoltageAcOffset = 17,
    kPulseRateF = 18,  // raw / 32: F pulses per second at full-scale reactive power
    kPulseWidth = 21,  // pulse width in output words
    kSagLevel = 23,    // signed fraction: peak voltage below it is a sag
    kSagDuration = 24, // half line cycles of sag before it is flagged
    kMask = 26,
    kControl = 28,
};

// The bits each word implements; the others read back as 0.
constexpr uint32_t kConfigBits = 0xFFFF7F;     // bit 7 is not implemented
constexpr uint32_t kStatusMaskBits = 0xF3E81F; // the fifteen Status and Mask bits
constexpr uint32_t kControlBits = 0x000757;    // bits 10, 9, 8, 6, 4, 2, 1, 0

// Status (and Mask) bits.
enum StatusBit : uint32_t {
    kStatusDataReady = 1u << 23,    // a computation cycle has ended
    kStatusSag = 1u << 22,          // voltage sag
    kStatusCurrentRange = 1u << 21, // current input beyond full scale
    kStatusVoltageRange = 1u << 20, // voltage input beyond full scale
    kStatusCalibrated = 1u << 17,   // a calibration has finished
    kStatusReset = 1u << 0,         // the chip has been reset
};

// Chip commands (first byte of the board's command packet).
enum ChipCommand : uint8_t {
    kCmdStandby = 0x88,
    kCmdSleep = 0x90,
    kCmdPowerUp = 0xA0,
    kCmdReset = 0xF4,
};

} // namespace sim
