// The QZ4417's number formats and the bit layouts of its Config,
// Mask/Status and Control words. Pure functions: every input is a register
// word whose bits 23..0 count; bits above 23 are ignored.
#pragma once

#include <array>

constexpr int kWordMask = 0xFFFFFF;

// Unsigned fraction: raw / 2^24, 0 .. 1 - 2^-24.
double DECODE_UNSIGNED(int word);
// Signed fraction: 24-bit two's complement / 2^23, -1 .. 1 - 2^-23.
double DECODE_SIGNED(int word);
// Temperature: 24-bit two's complement / 2^16, -128 .. 128 - 2^-16.
double DECODE_TEMP(int word);

namespace regs {

double decode_gain(int word);       // raw / 2^22 (gain registers 2 and 4)
double decode_pulse_rate(int word); // raw / 32 (pulse-rate registers 6 and 18)
double decode_time_base(int word);  // raw / 2^23 (time-base register 13)

// The register word of an engineering value: trunc(value x scale), low 24
// bits (a negative value becomes its two's complement). Values beyond the
// int range saturate before the mask, so they never invoke undefined
// behaviour.
int encode_scaled(double value, double scale);

// The eleven Config field controls, in the order of the word from bit 23:
// the signed 7-bit field (-64..63), bit 16, bit 15, bits 14..13, bits 12..11,
// bit 10, bits 9..8, bit 6, bit 5, bit 4, bits 3..0 (the clock divider).
constexpr int kConfigFields = 11;
using ConfigFields = std::array<int, kConfigFields>;
struct ConfigField {
    int shift; // position of the field's lowest bit
    int width;
};
constexpr std::array<ConfigField, kConfigFields> kConfigLayout{
    {{17, 7}, {16, 1}, {15, 1}, {13, 2}, {11, 2}, {10, 1}, {8, 2}, {6, 1}, {5, 1}, {4, 1}, {0, 4}}};

int pack_config(const ConfigFields& fields); // bit 7 is always 0
ConfigFields unpack_config(int word);

// The fifteen bits the Mask and Status words share, switch by switch.
constexpr int kStatusSwitches = 15;
using StatusSwitches = std::array<int, kStatusSwitches>;
constexpr std::array<int, kStatusSwitches> kStatusBits{23, 22, 21, 20, 17, 16, 15, 14,
                                                       13, 11, 4,  3,  2,  1,  0};
int pack_status(const StatusSwitches& on); // the bits without a switch are 0
StatusSwitches unpack_status(int word);

// The eight Control switches.
constexpr int kControlSwitches = 8;
using ControlSwitches = std::array<int, kControlSwitches>;
constexpr std::array<int, kControlSwitches> kControlBits{10, 9, 8, 6, 4, 2, 1, 0};
int pack_control(const ControlSwitches& on);
ControlSwitches unpack_control(int word);

} // namespace regs
