// The generator's commands as bytes on the line. Every 3-byte field is the
// low 24 bits of its value, least significant byte first; channel 0 is the
// current channel, 1 the voltage channel. The conversions are in single
// precision, as the generator program expects its steps rounded.
#pragma once

#include <array>
#include <cstdint>

namespace bench {

using RunCommand = std::array<uint8_t, 2>;       // 0x02, 1 run / 0 stop
using PhaseCommand = std::array<uint8_t, 4>;     // 0x03, table offset
using AmplitudeCommand = std::array<uint8_t, 5>; // 0x05, scale, channel
using FrequencyCommand = std::array<uint8_t, 8>; // 0x08, integer and fractional step, channel

RunCommand run_command(bool run);
// Lag in degrees, current lag positive: offset = trunc(4096 p / 360) after
// one turn is added to a negative lag; 4096 wraps to 0.
PhaseCommand phase_command(int degrees);
// Setting in 1/4096 of full scale: trunc(8388607 a / 4096).
AmplitudeCommand amplitude_command(int setting, int channel);
// Table step per 48 kHz output sample: 4096 f / Fs, its integer part and
// its fraction in units of 1/8388607 of an entry.
FrequencyCommand frequency_command(double hertz, int channel);

} // namespace bench
