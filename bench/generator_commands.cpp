/*
 * Builds the generator's command packets: an opcode byte (0x02 run, 0x03 phase, 0x05 amplitude,
 * 0x08 frequency) followed by 24-bit little-endian fields, plus a trailing channel byte for
 * amplitude and frequency. Values are scaled to the 4096-entry waveform table: phase becomes a
 * table offset, amplitude a fraction of full scale 8388607, and frequency a whole and fractional
 * table step.
 */
#include "bench/generator_commands.h"

#include "bench/bench.h"

namespace bench {

namespace {
void put24(uint8_t* at, int32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
}
} // namespace

RunCommand run_command(bool run) {
    return {0x02, static_cast<uint8_t>(run ? 1 : 0)};
}

PhaseCommand phase_command(int degrees) {
    // Example: -90 becomes 270, giving offset 4096*270/360 = 3072.
    if (degrees < 0) {
        degrees += 360;
    }
    int offset =
        static_cast<int>(static_cast<float>(table_size) * static_cast<float>(degrees) / 360.0f);
    // 360 degrees would give 4096, which wraps to offset 0.
    if (offset > table_size - 1) {
        offset -= table_size;
    }
    PhaseCommand c{0x03};
    put24(&c[1], offset);
    return c;
}

AmplitudeCommand amplitude_command(int setting, int channel) {
    // Setting 4096 gives full scale 8388607; 2048 gives about half.
    const auto value = static_cast<int32_t>(8388607.0f * static_cast<float>(setting) / 4096.0f);
    AmplitudeCommand c{0x05};
    put24(&c[1], value);
    c[4] = static_cast<uint8_t>(channel);
    return c;
}

FrequencyCommand frequency_command(double hertz, int channel) {
    // At 50 Hz the step is 4096*50/48000 ≈ 4.2667, so the whole part is 4 and the fraction is
    // about 0.2667*8388607 ≈ 2236962.
    const float step = static_cast<float>(table_size) * (static_cast<float>(hertz) / Fs);
    const auto whole = static_cast<int32_t>(step);
    const auto fraction = static_cast<int32_t>(8388607.0f * (step - static_cast<float>(whole)));
    FrequencyCommand c{0x08};
    put24(&c[1], whole);
    put24(&c[4], fraction);
    c[7] = static_cast<uint8_t>(channel);
    return c;
}

} // namespace bench
