// The QZ4417 register addresses the program names, and their commands:
// read 2 x address, write 0x40 + 2 x address.
#pragma once

namespace reg {

enum Address : int {
    CONFIG_REG = 0,
    CURRENT_OFFSET = 1,
    CURRENT_GAIN = 2,
    VOLTAGE_OFFSET = 3,
    VOLTAGE_GAIN = 4,
    CY_COUNT = 5,
    PULSE_RATE_E = 6,
    CURRENT = 7, // read-only results, 7 to 12
    VOLTAGE = 8,
    POWER = 9,
    AVG_POWER = 10,
    RMS_CURRENT = 11,
    RMS_VOLTAGE = 12,
    TIME_BASE = 13,
    POWER_OFFSET = 14,
    STATUS = 15,
    IRMS_OFFSET = 16,
    VRMS_OFFSET = 17,
    PULSE_RATE_F = 18,
    PULSE_WIDTH = 21,
    VSAG_LEVEL = 23,
    VSAG_DURATION = 24,
    MASK = 26,
    CONTROL = 28,
};

constexpr int kAddresses = 32;

constexpr int read_command(int address) {
    return 2 * address;
}
constexpr int write_command(int address) {
    return 0x40 + 2 * address;
}

// Chip commands.
constexpr int kCmdStandby = 0x88;
constexpr int kCmdSleep = 0x90;
constexpr int kCmdPowerUp = 0xA0;
constexpr int kCmdPulseCount = 0xF6;

} // namespace reg
