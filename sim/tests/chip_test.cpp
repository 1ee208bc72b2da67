// The chip model's physics, stepped word by word without the board's clock.
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "sim/chip/input_signal.h"
#include "sim/chip/qz4417.h"

namespace sim {
namespace {

std::shared_ptr<LineSource> clean_line(double current_peak, double voltage_peak, double lag) {
    LineSource::Settings s;
    s.current_peak = current_peak;
    s.voltage_peak = voltage_peak;
    s.current_lag_deg = lag;
    s.current_harmonics.fill(0);
    s.voltage_harmonics.fill(0);
    return std::make_shared<LineSource>(s);
}

// Runs until n cycles have ended; returns the last frame.
ResultFrame run_cycles(Qz4417& chip, int n) {
    for (int ended = 0; ended < n;) {
        ended += chip.step() ? 1 : 0;
    }
    return chip.last_frame();
}

TEST(Qz4417, ResetValuesAndRegisterRules) {
    Qz4417 chip(clean_line(0.5, 0.7, 0));
    EXPECT_EQ(chip.read(kCurrentGain), 0x400000u);
    EXPECT_EQ(chip.read(kVoltageGain), 0x400000u);
    EXPECT_EQ(chip.read(kCycleCount), 4000u);
    EXPECT_EQ(chip.read(kTimeBase), 0x800000u);
    EXPECT_EQ(chip.read(kConfig) & 0xF, 1u);
    EXPECT_DOUBLE_EQ(chip.output_word_rate(), 4000.0);

    chip.write(kRmsCurrent, 0x123456); // results are read-only
    EXPECT_EQ(chip.read(kRmsCurrent), 0u);
    chip.write(kCycleCount, 0x1234567); // 24 bits kept
    EXPECT_EQ(chip.read(kCycleCount), 0x234567u);

    chip.write(kCycleCount, 10);
    run_cycles(chip, 1);
    EXPECT_TRUE(chip.read(kStatus) & kStatusDataReady);
    chip.write(kStatus, kStatusDataReady); // writing ones clears
    EXPECT_FALSE(chip.read(kStatus) & kStatusDataReady);
}

TEST(Qz4417, RmsPowerFactorAndLineFrequencyOfAKnownLine) {
    Qz4417 chip(clean_line(0.5, 0.7, 30.0));
    const ResultFrame f = run_cycles(chip, 2); // two 1-second cycles
    EXPECT_NEAR(DecodeUnsignedWord(f.words[1]), 0.5 / std::sqrt(2.0), 1e-3);
    EXPECT_NEAR(DecodeUnsignedWord(f.words[2]), 0.7 / std::sqrt(2.0), 1e-3);
    EXPECT_NEAR(DecodeSignedWord(f.words[0]), 0.5 * 0.7 / 2 * std::cos(M_PI / 6), 1e-3);
    EXPECT_NEAR(DecodeSignedWord(f.words[7]), std::cos(M_PI / 6), 2e-3);
    EXPECT_NEAR(DecodeSignedWord(f.words[12]) * 4000.0, 50.0, 0.05);
    EXPECT_NEAR(DecodeSignedWord(f.words[4]), 0.5, 2e-3); // current peak
    const double temperature = static_cast<int32_t>(f.words[3] << 8) / 256.0 / 65536.0;
    EXPECT_NEAR(temperature, 25.0, 1.0);
}

// The fundamental's energies come from a DFT bin whose reference must stay
// on the signal however long the chip has run: after hours of uptime a
// pure sine still has all its power in the fundamental.
TEST(Qz4417, FundamentalPowerHoldsAfterHoursOfUptime) {
    Qz4417 chip(clean_line(0.5, 0.7, 30.0));
    // The slowest clock divider keeps 10^4 s to fewer words; a cycle of
    // 800 words lasts 3 s.
    chip.write(kConfig, (chip.read(kConfig) & ~0xFu) | 15);
    chip.write(kCycleCount, 800);
    while (chip.time() < 1e4) {
        chip.step();
    }
    for (int cycle = 0; cycle < 5; ++cycle) {
        const ResultFrame f = run_cycles(chip, 1);
        const double p = DecodeSignedWord(f.words[0]);
        ASSERT_GT(p, 0.1);
        EXPECT_NEAR(DecodeSignedWord(f.words[10]) / p, 1.0, 2e-3) << "E_fd_rl / P, cycle " << cycle;
        EXPECT_NEAR(DecodeSignedWord(f.words[9]) / p, 0.0, 2e-3) << "E_har / P, cycle " << cycle;
        EXPECT_NEAR(DecodeSignedWord(f.words[11]), 0.5 * 0.7 / 2 * std::sin(M_PI / 6), 2e-3)
            << "E_fd_reac, cycle " << cycle;
    }
}

TEST(Qz4417, PulseRateFollowsPower) {
    auto count_pulses = [](double current_peak) {
        Qz4417 chip(clean_line(current_peak, 0.7, 0));
        for (int i = 0; i < 40000; ++i) { // 10 s
            chip.step();
        }
        return static_cast<double>(chip.pulses_e());
    };
    const double low = count_pulses(0.2), high = count_pulses(0.6);
    // 100 pulses/s at full-scale power; P = 0.7 x peak / 2.
    EXPECT_NEAR(high, 10 * 100 * 0.7 * 0.6 / 2, 3);
    EXPECT_NEAR(high / low, 3.0, 0.1);
}

// The E output counts active energy: a reactive load's power flows in and
// back out each half cycle and makes no pulses.
TEST(Qz4417, EPulsesCountActiveEnergy) {
    struct Case {
        double lag_deg;
        double expected; // 10 s x 100 pulses/s x |P|
    };
    const Case cases[] = {{0, 175}, {60, 87.5}, {90, 0}, {180, 175}};
    for (const auto& c : cases) {
        Qz4417 chip(clean_line(0.5, 0.7, c.lag_deg));
        for (int i = 0; i < 40000; ++i) { // 10 s
            chip.step();
        }
        EXPECT_NEAR(static_cast<double>(chip.pulses_e()), c.expected, 3) << c.lag_deg << " deg";
    }
}

TEST(Qz4417, UnimplementedBitsReadZero) {
    Qz4417 chip(clean_line(0.5, 0.7, 0));
    const std::pair<int, uint32_t> cases[] = {
        {kConfig, 0xFFFF7F}, {kMask, 0xF3E81F}, {kControl, 0x000757}, {kCycleCount, 0xFFFFFF}};
    for (auto [address, readable] : cases) {
        chip.write(address, 0xFFFFFF);
        EXPECT_EQ(chip.read(address), readable) << address;
    }
}

TEST(Qz4417, VoltageSagIsFlagged) {
    auto line = clean_line(0.5, 0.7, 0);
    Qz4417 chip(line);
    for (int i = 0; i < 4000; ++i) {
        chip.step();
    }
    EXPECT_FALSE(chip.read(kStatus) & kStatusSag);
    auto s = line->settings();
    s.voltage_peak = 0.1; // below the sag level 0.2
    line->set(s);
    for (int i = 0; i < 400; ++i) {
        chip.step();
    }
    EXPECT_TRUE(chip.read(kStatus) & kStatusSag);
    EXPECT_EQ(chip.sag_events(), 1u);
}

TEST(Qz4417, CalibrationsConvergeOnTheirTargets) {
    // DC offset with the inputs at zero: the current then reads zero.
    Qz4417 chip(std::make_shared<DcSource>(0.0, 0.0));
    chip.command(0xC9);
    while (chip.calibrating()) {
        chip.step();
    }
    EXPECT_TRUE(chip.read(kStatus) & kStatusCalibrated);
    double sum = 0;
    for (int i = 0; i < 4000; ++i) {
        chip.step();
        sum += DecodeSignedWord(chip.read(kInstCurrent));
    }
    EXPECT_NEAR(sum / 4000, 0.0, 2e-6);

    // DC gain with +0.5 of full scale applied: the voltage reads 0.5.
    chip.set_source(std::make_shared<DcSource>(0.0, 0.4));
    chip.command(0xD2);
    while (chip.calibrating()) {
        chip.step();
    }
    chip.step();
    EXPECT_NEAR(DecodeSignedWord(chip.read(kInstVoltage)), 0.5, 1e-3);

    // AC gain with a sine of peak 0.45: its RMS then reads 0.5/sqrt(2).
    Qz4417 ac(clean_line(0.45, 0.7, 0));
    ac.command(0xCE);
    while (ac.calibrating()) {
        ac.step();
    }
    const ResultFrame f = run_cycles(ac, 2);
    EXPECT_NEAR(DecodeUnsignedWord(f.words[1]), 0.5 / std::sqrt(2.0), 1e-3);
}

// AC offset at zero input: the register takes the RMS of the noise, and
// the RMS then reads the noise floor, well below the noise itself (4e-5).
TEST(Qz4417, AcOffsetCalibrationTakesTheNoiseAway) {
    Qz4417 chip(std::make_shared<DcSource>(0.0, 0.0));
    auto calibrate = [&](uint8_t code) {
        chip.command(code);
        while (chip.calibrating()) {
            chip.step();
        }
    };
    calibrate(0xD9); // the DC offsets of both inputs first
    const ResultFrame before = run_cycles(chip, 1);
    EXPECT_NEAR(DecodeUnsignedWord(before.words[1]), 4e-5, 1e-5);
    calibrate(0xDD);
    EXPECT_NEAR(DecodeUnsignedWord(chip.read(kCurrentAcOffset)), 4e-5, 1e-5);
    EXPECT_NEAR(DecodeUnsignedWord(chip.read(kVoltageAcOffset)), 4e-5, 1e-5);
    const ResultFrame after = run_cycles(chip, 1);
    EXPECT_LT(DecodeUnsignedWord(after.words[1]), 2e-5);
    EXPECT_LT(DecodeUnsignedWord(after.words[2]), 2e-5);
}

// simboard's options for the line's harmonics: each one of each input,
// and a pure line.
TEST(InputOptions, HarmonicsOfEachInputAndAPureLine) {
    struct Case {
        const char* option;
        const char* value;
        bool accepted;
        int index; // the harmonic set (N - 2), or -1
        bool current;
    } cases[] = {
        {"--current-harmonic2", "0.1", true, 0, true},
        {"--voltage-harmonic7", "0.2", true, 5, false},
        {"--current-harmonic5", "0.3", true, 3, true},
        {"--current-harmonic8", "0.1", false, -1, true},
        {"--voltage-harmonic1", "0.1", false, -1, false},
        {"--current-harmonic3", "1.5", false, -1, true},
    };
    for (const auto& c : cases) {
        InputSettings s;
        EXPECT_EQ(ApplyInputOption(c.option, c.value, &s), c.accepted) << c.option;
        if (c.accepted) {
            const auto& levels = c.current ? s.line.current_harmonics : s.line.voltage_harmonics;
            EXPECT_EQ(levels[c.index], std::stod(c.value)) << c.option;
        }
    }
    InputSettings s;
    ASSERT_TRUE(ApplyInputOption("--harmonics", "none", &s));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(s.line.current_harmonics[i], 0.0);
        EXPECT_EQ(s.line.voltage_harmonics[i], 0.0);
    }
    EXPECT_FALSE(ApplyInputOption("--harmonics", "some", &s));
}

TEST(Qz4417, SleepStopsConversionsAndResetRestoresDefaults) {
    Qz4417 chip(clean_line(0.5, 0.7, 0));
    chip.command(kCmdSleep);
    EXPECT_FALSE(chip.step());
    EXPECT_EQ(chip.words_produced(), 0u);
    chip.command(kCmdPowerUp);
    chip.step();
    EXPECT_EQ(chip.words_produced(), 1u);
    chip.write(kCurrentGain, 0x123456);
    chip.command(kCmdReset);
    EXPECT_EQ(chip.read(kCurrentGain), 0x400000u);
    EXPECT_TRUE(chip.read(kStatus) & kStatusReset);
    EXPECT_FALSE(chip.command(0xCB)); // not a calibration code: T = 3
}

// Each channel has its own offset, and the filter settles after power-up
// and after a change of divider before its words hold the input.
TEST(Qz4417, OffsetsPerChannelAndFilterSettling) {
    auto dc = std::make_shared<DcSource>(0.25, 0.25);
    Qz4417 chip(dc);
    chip.command(kCmdPowerUp);
    std::vector<double> current, voltage;
    for (int k = 0; k < 200; ++k) {
        chip.step();
        current.push_back(DecodeSignedWord(chip.read(kInstCurrent)));
        voltage.push_back(DecodeSignedWord(chip.read(kInstVoltage)));
    }
    EXPECT_LT(current[0], 0.25 * 0.5) << "the first word is far from settled";
    EXPECT_NEAR(current[100], current[199], 3e-4)
        << "settled after the filter's length (noise aside)";
    EXPECT_GT(std::fabs(current[150] - voltage[150]), 4e-4) << "the channels' offsets differ";

    chip.write(kConfig, 0x000002);
    chip.step();
    EXPECT_LT(DecodeSignedWord(chip.read(kInstCurrent)), 0.2) << "a new divider settles anew";
    chip.write(kConfig, 0x000002); // the same value: nothing to settle
    for (int k = 0; k < 100; ++k) {
        chip.step();
    }
    const double settled = DecodeSignedWord(chip.read(kInstCurrent));
    chip.write(kConfig, 0x000002);
    chip.step();
    EXPECT_NEAR(DecodeSignedWord(chip.read(kInstCurrent)), settled, 3e-4);
}

} // namespace
} // namespace sim

namespace sim {
namespace {

// A calibration lasts whole computation cycles, so a long cycle count
// makes it outlast the host's fixed wait.
TEST(Qz4417, CalibrationLastsWholeCycles) {
    struct Case {
        uint8_t code;
        uint32_t cycle_count;
        long words;
    } cases[] = {
        {0xC9, 4000, 4000}, {0xDA, 4000, 4000},  {0xC9, 40000, 40000}, {0xCD, 4000, 8000},
        {0xD6, 1000, 2000}, {0xDD, 4000, 20000}, {0xDE, 400, 2000},
    };
    for (const auto& c : cases) {
        Qz4417 chip(std::make_shared<DcSource>(0.0, 0.0));
        chip.write(kCycleCount, c.cycle_count);
        ASSERT_TRUE(chip.command(c.code));
        for (long i = 1; i < c.words; ++i) {
            chip.step();
        }
        EXPECT_TRUE(chip.calibrating()) << std::hex << int(c.code) << " " << c.cycle_count;
        chip.step();
        EXPECT_FALSE(chip.calibrating()) << std::hex << int(c.code) << " " << c.cycle_count;
    }
}

} // namespace
} // namespace sim
