// Register-settings files (".rsf"): a tag word, then the 24-bit values of
// seventeen registers as decimal integers, in the fixed order below.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace regs {

constexpr int kFileRegisters = 17;
constexpr std::array<int, kFileRegisters> kRegisterFileOrder{0,  1,  2,  3,  4,  5,  6,  13, 15,
                                                             16, 17, 18, 21, 23, 24, 26, 28};
using RegisterValues = std::array<int32_t, kFileRegisters>;

// Reads the tag and the seventeen values. Any word is taken as the tag.
// Returns 0, or -1 when the tag or any value is missing or malformed, a
// value does not fit 24 bits (signed or unsigned), or the stream reports a
// read error (*values is then incomplete).
int read_register_file(std::FILE* file, RegisterValues* values);

// Writes the tag and the values (their low 24 bits), one per line, as
// read_register_file reads them. 0, or -1 on a stream error.
int write_register_file(std::FILE* file, const std::string& tag, const RegisterValues& values);

} // namespace regs
