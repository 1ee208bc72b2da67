// The calibration codes, waits, read-back orders, decodings and trims.
#include <gtest/gtest.h>

#include "calibration/calibration_table.h"

namespace {

using cal::Format;

// All twelve flag combinations, each with its code, its wait and its read-back list; the wait
// depends only on AC and on whether both channels run (2, 4 or 7 s).
TEST(CalibrationTable, CodesWaitsAndReadBackOrder) {
    using R = std::vector<cal::Register>;
    struct Case {
        bool v, i, ac, gain;
        int code;
        double wait;
        R read;
    } cases[] = {
        {false, true, false, false, 0xC9, 2.0, {cal::kCurrentDc}},
        {false, true, false, true, 0xCA, 2.0, {cal::kCurrentGain}},
        {true, false, false, false, 0xD1, 2.0, {cal::kVoltageDc}},
        {true, false, false, true, 0xD2, 2.0, {cal::kVoltageGain}},
        {true, true, false, false, 0xD9, 2.0, {cal::kVoltageDc, cal::kCurrentDc}},
        {true, true, false, true, 0xDA, 2.0, {cal::kVoltageGain, cal::kCurrentGain}},
        {false, true, true, false, 0xCD, 4.0, {cal::kCurrentAc}},
        {false, true, true, true, 0xCE, 4.0, {cal::kCurrentGain}},
        {true, false, true, false, 0xD5, 4.0, {cal::kVoltageAc}},
        {true, false, true, true, 0xD6, 4.0, {cal::kVoltageGain}},
        {true, true, true, false, 0xDD, 7.0, {cal::kVoltageAc, cal::kCurrentAc}},
        {true, true, true, true, 0xDE, 7.0, {cal::kVoltageGain, cal::kCurrentGain}},
    };
    // The hexadecimal code printed with a failure tells which combination broke.
    for (const auto& c : cases) {
        const cal::Calibration got = cal::calibration(c.v, c.i, c.ac, c.gain);
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.wait_seconds, c.wait) << std::hex << c.code;
        EXPECT_EQ(got.read, c.read) << std::hex << c.code;
    }
}

// The edges of each range: zero, all bits set, the sign bit alone, and the largest positive signed
// word.
TEST(CalibrationTable, Decodings) {
    struct Case {
        Format format;
        int word;
        double value;
    } cases[] = {
        {Format::Gain, 0x400000, 1.0},
        {Format::Gain, 0xFFFFFF, 4.0 - 1.0 / 4194304},
        {Format::Gain, 0, 0.0},
        {Format::AcOffset, 0x800000, 0.5},
        {Format::AcOffset, 0xFFFFFF, 1.0 - 1.0 / 16777216},
        {Format::Signed, 0xFFFFFF, -1.0 / 8388608},
        {Format::Signed, 0x800000, -1.0},
        {Format::Signed, 0x7FFFFF, 1.0 - 1.0 / 8388608},
        {Format::Gain, 0x7F400000, 1.0}, // bits above 23 do not count
    };
    // EXPECT_DOUBLE_EQ allows a few units in the last place, although the fixed-point sums are
    // exact.
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(cal::decode(c.format, c.word), c.value) << std::hex << c.word;
    }
}

// Both ends of the 24-bit range wrap, and 0x7FFFFF + 1 crosses into the sign bit, where the signed
// decoding reads -1.
TEST(CalibrationTable, TrimsWrapAt24Bits) {
    EXPECT_EQ(cal::trim_step(0xFFFFFF, +1), 0);
    EXPECT_EQ(cal::trim_step(0, -1), 0xFFFFFF);
    EXPECT_EQ(cal::trim_step(0x7FFFFF, +1), 0x800000);
    EXPECT_EQ(cal::trim_step(0x123456, -1), 0x123455);
}

// kRefreshOrder holds kRegisters entries, so a count of one for each register means it is a
// permutation: none skipped, none read twice.
TEST(CalibrationTable, RefreshReadsEveryRegisterOnce) {
    std::array<int, cal::kRegisters> seen{};
    for (cal::Register r : cal::kRefreshOrder) {
        ++seen[r];
    }
    for (int n : seen) {
        EXPECT_EQ(n, 1);
    }
}

} // namespace
