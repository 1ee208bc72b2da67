// The number formats and word layouts, against the chip's documented
// edge cases.
#include <cmath>
#include <gtest/gtest.h>

#include "registers/decode.h"

namespace {

// One row of the table: a decoder, a word to feed it and the double it must return exactly; format
// only labels the failure message.
struct FormatCase {
    const char* format;
    double (*decode)(int);
    int word;
    double expected;
};

// The three namespaced decoders are wrapped as plain functions of int, so that they fit the decode
// pointer beside DECODE_SIGNED, DECODE_UNSIGNED and DECODE_TEMP.
double gain(int w) {
    return regs::decode_gain(w);
}
double pulse_rate(int w) {
    return regs::decode_pulse_rate(w);
}
double time_base(int w) {
    return regs::decode_time_base(w);
}

// The expected values fix each scale. Signed moves 2^-23 a step, with 0x800000 as -1. Unsigned
// moves 2^-24 a step. Temperature is 1.0 per 0x010000, signed, so 0xFF0000 is -1. Gain is 0x400000
// per unit, so 0xFFFFFF is 4 - 2^-22. Pulse rate is 32 steps per unit, so 0xC80 = 3200 gives 100.
// Time base is 0x800000 per unit. Every expected value is a sum of powers of two, so the exact
// comparison holds.
const FormatCase kFormats[] = {
    {"signed", DECODE_SIGNED, 0x800000, -1.0},
    {"signed", DECODE_SIGNED, 0x7FFFFF, 0.9999998807907104},
    {"signed", DECODE_SIGNED, 0x000001, std::ldexp(1.0, -23)},
    {"signed", DECODE_SIGNED, 0xFFFFFF, -std::ldexp(1.0, -23)},
    {"signed", DECODE_SIGNED, 0xC00000, -0.5},
    {"unsigned", DECODE_UNSIGNED, 0xFFFFFF, 0.9999999403953552},
    {"unsigned", DECODE_UNSIGNED, 0x800000, 0.5},
    {"unsigned", DECODE_UNSIGNED, 0x000001, std::ldexp(1.0, -24)},
    {"temperature", DECODE_TEMP, 0x190000, 25.0},
    {"temperature", DECODE_TEMP, 0xFF0000, -1.0},
    {"temperature", DECODE_TEMP, 0x800000, -128.0},
    {"gain", gain, 0x400000, 1.0},
    {"gain", gain, 0xFFFFFF, 3.999999761581421},
    {"pulse rate", pulse_rate, 0x000C80, 100.0},
    {"pulse rate", pulse_rate, 0xFFFFFF, 524287.96875},
    {"time base", time_base, 0x800000, 1.0},
    {"time base", time_base, 0xFFFFFF, 2.0 - std::ldexp(1.0, -23)},
};

// Each row is decoded three times: as given, with bits 24 to 31 all set, and with a mixed pattern
// there. A decoder must therefore look only at the low 24 bits, whether it sign-extends or not.
TEST(Formats, EdgeCasesAndBitsAbove23Ignored) {
    for (const auto& c : kFormats) {
        EXPECT_EQ(c.decode(c.word), c.expected) << c.format << " " << std::hex << c.word;
        // Whatever the bits above 23 hold (a sign extension, garbage).
        EXPECT_EQ(c.decode(c.word | static_cast<int>(0xFF000000u)), c.expected)
            << c.format << " with high bits " << std::hex << c.word;
        EXPECT_EQ(c.decode(c.word | 0x5A000000), c.expected) << c.format;
    }
}

struct EncodeCase {
    double value;
    double scale;
    int word;
};

// 100.03 × 32 = 3200.96 truncates to 3200 = 0xC80. -0.5 × 2^23 = -4194304 keeps its low 24 bits,
// 0xC00000. 2.0 × 2^23 = 0x1000000 keeps none of its set bits and gives 0, while 1e30 stops at
// 0xFFFFFF instead. NaN encodes as 0.
TEST(Formats, EncodingTruncatesTowardZeroAndKeeps24Bits) {
    const EncodeCase cases[] = {
        {1.0, 8388608.0, 0x800000},  // time base 1.0
        {0.5, 8388608.0, 0x400000},  // sag level 0.5
        {-0.5, 8388608.0, 0xC00000}, // sag level -0.5: two's complement
        {100.03, 32.0, 0x000C80},    // pulse rate: trunc(3200.96)
        {-0.00000001, 8388608.0, 0}, // toward zero, not down
        {2.0, 8388608.0, 0x000000},  // 0x1000000 loses its upper bit
        {1e30, 32.0, 0xFFFFFF},      // saturates, no overflow
        {std::nan(""), 32.0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(regs::encode_scaled(c.value, c.scale), c.word) << c.value;
    }
}

// Field 0 is the seven-bit signed field in bits 23..17: -1 is 1111111 there, -64 is 1000000
// (0x800000) and 63 is 0111111 (0x7E0000).
TEST(ConfigWord, SignedFieldAndPacking) {
    EXPECT_EQ(regs::unpack_config(0xFE0000)[0], -1);
    regs::ConfigFields minus_one{};
    minus_one[0] = -1;
    EXPECT_EQ(regs::pack_config(minus_one), 0xFE0000) << "bits 23..17 = 1111111";
    minus_one[0] = -64;
    EXPECT_EQ(regs::pack_config(minus_one), 0x800000);
    minus_one[0] = 63;
    EXPECT_EQ(regs::pack_config(minus_one), 0x7E0000);

    // Each field on its own lands on its bits.
    const int all_ones[] = {0x7F, 1, 1, 3, 3, 1, 3, 1, 1, 1, 15};
    // The eleven fields, in index order, sit in bits 23..17, 16, 15, 14..13, 12..11, 10, 9..8, 6,
    // 5, 4 and 3..0; bit 7 belongs to none of them.
    const int words[] = {0xFE0000, 0x010000, 0x008000, 0x006000, 0x001800, 0x000400,
                         0x000300, 0x000040, 0x000020, 0x000010, 0x00000F};
    for (int i = 0; i < regs::kConfigFields; ++i) {
        regs::ConfigFields f{};
        f[i] = all_ones[i];
        EXPECT_EQ(regs::pack_config(f), words[i]) << "field " << i;
    }
    // Every word without bit 7 survives unpacking and packing.
    for (int word : {0x000000, 0xFFFF7F, 0x123456 & ~0x80, 0xA5A525, 0x800001}) {
        EXPECT_EQ(regs::pack_config(regs::unpack_config(word)), word) << std::hex << word;
    }
    // Bit 7 has no field, so it is dropped on the way through: 0xFFFFFF comes back as 0xFFFF7F.
    EXPECT_EQ(regs::pack_config(regs::unpack_config(0xFFFFFF)), 0xFFFF7F) << "bit 7 is 0";
}

// The fifteen switches stand for bits 23, 22, 21, 20, 17, 16, 15, 14, 13, 11, 4, 3, 2, 1 and 0,
// giving 0xF3E81F when all are set. 0x0C17E0 is exactly the other nine bits, so it packs back to
// 0. In 0x820001, bits 23, 17 and 0 are switches 0, 4 and 14.
TEST(StatusWord, FifteenSwitches) {
    regs::StatusSwitches all{};
    all.fill(1);
    EXPECT_EQ(regs::pack_status(all), 0xF3E81F);
    EXPECT_EQ(regs::unpack_status(0xFFFFFF), all);
    EXPECT_EQ(regs::pack_status(regs::unpack_status(0x0C17E0)), 0) << "bits without a switch";
    const auto some = regs::unpack_status(0x820001);
    EXPECT_EQ(some[0], 1);  // bit 23
    EXPECT_EQ(some[4], 1);  // bit 17
    EXPECT_EQ(some[14], 1); // bit 0
    EXPECT_EQ(regs::pack_status(some), 0x820001);
}

// The eight switches stand for bits 10, 9, 8, 6, 4, 2, 1 and 0, which make 0x757 together;
// 0xFFF8A8 is every other bit of the 24.
TEST(ControlWord, EightSwitches) {
    regs::ControlSwitches all{};
    all.fill(1);
    EXPECT_EQ(regs::pack_control(all), 0x757);
    const int weights[] = {0x400, 0x200, 0x100, 0x40, 0x10, 0x04, 0x02, 0x01};
    for (int i = 0; i < regs::kControlSwitches; ++i) {
        regs::ControlSwitches one{};
        one[i] = 1;
        EXPECT_EQ(regs::pack_control(one), weights[i]);
        EXPECT_EQ(regs::unpack_control(weights[i]), one);
    }
    EXPECT_EQ(regs::pack_control(regs::unpack_control(0xFFF8A8)), 0) << "unused bits";
}

} // namespace
