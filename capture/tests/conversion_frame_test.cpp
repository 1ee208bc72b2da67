// Result frames, the conversion rate and block statistics, on small byte
// fixtures.
#include <cmath>
#include <gtest/gtest.h>

#include "capture/conversion_frame.h"

namespace {

TEST(ConversionFrame, WordsAreLeastSignificantByteFirstAndFiveAreDecoded) {
    unsigned char bytes[conv::kFrameBytes] = {};
    auto put = [&](int word, int value) {
        bytes[3 * word] = value & 0xFF;
        bytes[3 * word + 1] = (value >> 8) & 0xFF;
        bytes[3 * word + 2] = (value >> 16) & 0xFF;
    };
    put(0, 0xC00000);  // -0.5 signed
    put(1, 0x400000);  // 0.25 unsigned
    put(2, 0x800000);  // 0.5 unsigned
    put(3, 0xFF8000);  // -0.5 degrees
    put(10, 0x123456); // not shown
    put(11, 0xC00000); // -0.5 signed: a current that leads
    put(12, 0xABCDEF);
    const conv::FrameWords words = conv::unpack_frame(bytes);
    EXPECT_EQ(words[10], 0x123456);
    EXPECT_EQ(words[12], 0xABCDEF);
    const conv::ShownValues shown = conv::decode_shown(words);
    EXPECT_DOUBLE_EQ(shown[0], -0.5);
    EXPECT_DOUBLE_EQ(shown[1], 0.25);
    EXPECT_DOUBLE_EQ(shown[2], 0.5);
    EXPECT_DOUBLE_EQ(shown[3], -0.5);
    EXPECT_DOUBLE_EQ(shown[4], -0.5);
}

TEST(ConversionFrame, RateFromClockDividerAndCycleCount) {
    struct Case {
        double xtal;
        int config, cycles;
        double fs;
    } cases[] = {
        {4.096, 0x000001, 4000, 1.0},      // the documented example
        {4.096, 0xFFFFF2, 400, 5.0},       // K from bits 3..0 only
        {4.096, 0x000001, 0x1000FA0, 1.0}, // N from bits 23..0 only
        {4.096, 0x000000, 4000, 1.0},      // divider 0 runs as 1, as the chip runs it
        {4.096, 0x000001, 0, 0.0},
        // K x 1024 x N beyond 32 bits stays exact in 64.
        {4.096, 0x00000F, 0xFFFFFF, 4.096e6 / (15.0 * 1024 * 16777215.0)},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(conv::conversion_rate(c.xtal, c.config, c.cycles), c.fs)
            << c.config << " " << c.cycles;
    }
}

TEST(BlockStatistics, PopulationMeanAndDeviation) {
    conv::BlockStatistics block;
    EXPECT_EQ(block.means(), conv::ShownValues{}) << "no reading yet: zeros, no 0/0";
    EXPECT_EQ(block.deviations(), conv::ShownValues{});
    block.add({1, 2, 0.1, 25, 0});
    block.add({3, 2, 0.1, 27, 0});
    const auto mean = block.means();
    const auto sdev = block.deviations();
    EXPECT_DOUBLE_EQ(mean[0], 2.0);
    EXPECT_DOUBLE_EQ(sdev[0], 1.0) << "population, not sample deviation";
    EXPECT_DOUBLE_EQ(mean[3], 26.0);
    EXPECT_DOUBLE_EQ(sdev[3], 1.0);
    // A constant reading whose squares round: the variance is clamped, the
    // deviation is a number.
    EXPECT_EQ(sdev[1], 0.0);
    EXPECT_FALSE(std::isnan(sdev[2]));
    EXPECT_GE(sdev[2], 0.0);
    block.clear();
    EXPECT_EQ(block.count(), 0);
}

TEST(BlockStatistics, RoundingNeverGivesANegativeVariance) {
    conv::BlockStatistics block;
    for (int i = 0; i < 7; ++i) {
        block.add({0.1, 0.7, 1e-8, 33.3333, 0.3});
    }
    for (double d : block.deviations()) {
        EXPECT_FALSE(std::isnan(d));
        EXPECT_LT(d, 1e-7);
    }
}

} // namespace
