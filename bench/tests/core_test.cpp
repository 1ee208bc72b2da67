// The bench's byte and number work: generator commands, waveform tables,
// sweep log lines.
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "bench/generator_commands.h"
#include "bench/harmonics_entry.h"
#include "bench/program_file.h"
#include "bench/sweep_log.h"
#include "bench/sweep_timing.h"
#include "bench/waveform_table.h"
#include "platform/textio/testing/failing_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

template <typename Command> Bytes bytes(const Command& c) {
    return Bytes(c.begin(), c.end());
}

TEST(GeneratorCommands, EdgeCasesAreByteExact) {
    struct Case {
        const char* what;
        Bytes got, expected;
    };
    const Case cases[] = {
        {"48000 Hz: a whole table per sample",
         bytes(bench::frequency_command(48000.0, 0)),
         {0x08, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"11.71875 Hz: one entry per sample",
         bytes(bench::frequency_command(11.71875, 1)),
         {0x08, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},
        // 4096 x 50 / 48000 in single precision is 4.2666669; its fraction
        // times 8388607, truncated, is 2236963 (0x222223).
        {"50 Hz",
         bytes(bench::frequency_command(50.0, 0)),
         {0x08, 0x04, 0x00, 0x00, 0x23, 0x22, 0x22, 0x00}},
        {"phase -90 is 270", bytes(bench::phase_command(-90)), {0x03, 0x00, 0x0C, 0x00}},
        {"phase 360 wraps to 0", bytes(bench::phase_command(360)), {0x03, 0x00, 0x00, 0x00}},
        {"phase 90", bytes(bench::phase_command(90)), {0x03, 0x00, 0x04, 0x00}},
        {"amplitude 2048 is half scale",
         bytes(bench::amplitude_command(2048, 0)),
         {0x05, 0xFF, 0xFF, 0x3F, 0x00}},
        {"amplitude 4096 is full scale",
         bytes(bench::amplitude_command(4096, 1)),
         {0x05, 0xFF, 0xFF, 0x7F, 0x01}},
        {"run", bytes(bench::run_command(true)), {0x02, 0x01}},
        {"stop", bytes(bench::run_command(false)), {0x02, 0x00}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.what;
    }
}

// "... 0A 0B" may have been "... 0A 0BCDEF" on the disk: a read that
// fails ends the words, and the last one it gave is not taken.
TEST(ProgramFileReader, AReadThatFailsEndsTheWords) {
    const struct {
        bench::ProgramFile::Kind kind;
        const char* text;
        std::vector<uint32_t> words;
    } cases[] = {
        {bench::ProgramFile::Kind::DspProgram, "title of 16 byte0002 0001 0A 0B", {2, 1, 0x0A}},
        {bench::ProgramFile::Kind::FpgaConfiguration, "12 34 56", {12, 34}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        textio::testing::FailingStream source(c.text);
        bench::ProgramFile file(source.open(), c.kind);
        ASSERT_TRUE(file.is_open());
        std::vector<uint32_t> words;
        for (uint32_t w = 0; file.next(&w);) {
            words.push_back(w);
        }
        EXPECT_EQ(words, c.words);
    }
}

TEST(WaveformTable, MagnitudesCountCommasPlusOne) {
    EXPECT_EQ(bench::parse_magnitudes("0.5,0.5"), (std::vector<double>{0.5, 0.5}));
    EXPECT_EQ(bench::parse_magnitudes("1"), (std::vector<double>{1.0}));
    EXPECT_EQ(bench::parse_magnitudes("1,"), (std::vector<double>{1.0, 0.0})); // trailing comma
    EXPECT_EQ(bench::parse_magnitudes(" 0.25 ,0.75"), (std::vector<double>{0.25, 0.75}));
}

TEST(HarmonicsEntry, TheLineIsCheckedAsItIsKept) {
    using bench::HarmonicsEntry;
    struct Case {
        int count;
        std::string text;
        HarmonicsEntry entry;
        std::vector<double> magnitudes;
    };
    const std::string longest(15, '0');
    const Case cases[] = {
        {1, "1.0", HarmonicsEntry::Accepted, {1.0}},
        {2, "0.5,0.5", HarmonicsEntry::Accepted, {0.5, 0.5}},
        {3, "0.5,0.5,", HarmonicsEntry::Accepted, {0.5, 0.5, 0.0}},
        {2, "0.5,0.4", HarmonicsEntry::SumNotOne, {}},
        {3, "0.5,0.5", HarmonicsEntry::CountMismatch, {}},
        {0, "", HarmonicsEntry::CountMismatch, {}},
        {-1, "1", HarmonicsEntry::CountMismatch, {}},
        {1, "nan", HarmonicsEntry::NotANumber, {}},
        // Each entry is a number as a whole, and no larger than full scale.
        {3, "0.5,abc,0.5", HarmonicsEntry::NotANumber, {}},
        {1, "1.0abc", HarmonicsEntry::NotANumber, {}},
        {3, "1e308,-1e308,1", HarmonicsEntry::OutOfRange, {}},
        // Each entry in range and the sum 1, but the waveform peaks at 2.19
        // times full scale; in phase, 0.5 + 0.5 peaks at 0.88 and is kept.
        {3, "1,1,-1", HarmonicsEntry::Clipped, {}},
        {2, "0.5,0.5", HarmonicsEntry::Accepted, {0.5, 0.5}},
        {2, " 0.25 , 0.75 ", HarmonicsEntry::Accepted, {0.25, 0.75}},
        // Only the first line counts.
        {1, "1\n0.5,0.5", HarmonicsEntry::Accepted, {1.0}},
        // A NUL ends the line as it is kept: what follows is not checked
        // and not computed.
        {1, std::string("1\0,0.5", 5), HarmonicsEntry::Accepted, {1.0}},
        // 15 characters and the terminator fill a 16-byte line; one more is
        // refused, not cut short.
        {1, longest, HarmonicsEntry::SumNotOne, {}},
        {1, longest + "1", HarmonicsEntry::LineTooLong, {}},
        {1, longest + "1\n1", HarmonicsEntry::LineTooLong, {}},
    };
    for (const auto& c : cases) {
        const auto verdict = bench::check_harmonics_entry(c.text, c.count, 16);
        EXPECT_EQ(verdict.entry, c.entry) << c.text;
        EXPECT_EQ(verdict.magnitudes, c.magnitudes) << c.text;
    }
    // The refusal names the entry.
    const auto bad = bench::check_harmonics_entry("0.5,abc,0.5", 3, 64);
    EXPECT_EQ(bad.bad_entry, 2);
    EXPECT_EQ(bad.bad_text, "abc");
    EXPECT_NEAR(bench::check_harmonics_entry("1,1,-1", 3, 64).peak, 2.19, 0.01);
}

TEST(WaveformTable, PureSinePeaksAtFullScaleAndCrossesZero) {
    std::vector<int32_t> table(4096);
    bench::generate_table({1.0}, table.data(), 4096);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[1024], 8388607);
    EXPECT_EQ(table[2048], 0);
    EXPECT_EQ(table[3072], -8388607);
}

TEST(WaveformTable, SumsAboveOneAreClampedNotWrapped) {
    std::vector<int32_t> table(4096);
    // 1.001 is within the accepted tolerance and drives the peaks past
    // full scale.
    bench::generate_table({1.001}, table.data(), 4096);
    EXPECT_EQ(table[1024], 8388607);
    EXPECT_EQ(table[3072], -8388608);
}

TEST(WaveformTable, EveryEntryStaysInRangeWhateverTheMagnitudes) {
    // The last two sum to exactly 1 and pass the entry check, yet overflow
    // to infinity, and infinity times a zero sine has no value.
    const std::vector<double> cases[] = {{1.001}, {-1.001}, {1e308, -1e308, 1.0}, {1e300, 1.0}};
    for (const auto& magnitudes : cases) {
        std::vector<int32_t> table(4096);
        bench::generate_table(magnitudes, table.data(), 4096);
        for (int i = 0; i < 4096; ++i) {
            ASSERT_GE(table[i], -8388608) << magnitudes[0] << " entry " << i;
            ASSERT_LE(table[i], 8388607) << magnitudes[0] << " entry " << i;
        }
    }
}

TEST(WaveformTable, HarmonicsAddInSinePhase) {
    std::vector<int32_t> table(4096);
    bench::generate_table({0.5, 0.5}, table.data(), 4096);
    // At a quarter period the second harmonic is at zero: half scale.
    EXPECT_EQ(table[1024], 4194303);
    // At an eighth: 0.5 sin(pi/4) + 0.5 sin(pi/2).
    const double eighth = 8388607.0 * 0.5 * std::sin(3.14159265358979323846 / 4) + 8388607.0 * 0.5;
    EXPECT_EQ(table[512], static_cast<int32_t>(eighth));
}

TEST(SweepLog, LinesAreCharacterExact) {
    EXPECT_EQ(bench::voltage_line(2048), "\n VOLTAGE command during this test is 2048\n\n");
    EXPECT_EQ(bench::phase_header("12-12-2026", "21:05:09", 45),
              "\n 12-12-2026    21:05:09   Generator Phase 45 degrees (Curr Lag is positive)\n"
              "Gen_I\tRMS_I\tRMS_V\tAVG_PWR\tPF\tTemp\tIpk\tVpk\tE_reac\tE_appar\tE_har\t"
              "E_fd_rl\tE_fd_reac\tEpsilon \n");
    uint8_t frame[bench::kFrameBytes] = {};
    auto put = [&](int j, uint32_t w) {
        frame[3 * j] = uint8_t(w);
        frame[3 * j + 1] = uint8_t(w >> 8);
        frame[3 * j + 2] = uint8_t(w >> 16);
    };
    put(0, 0xC00000);  // average power -0.5
    put(1, 0x400000);  // RMS current 0.25 (unsigned)
    put(2, 0x800000);  // RMS voltage 0.5 (unsigned)
    put(3, 0x190000);  // temperature 25
    put(4, 0x400000);  // Ipk +0.5
    put(5, 0xE00000);  // Vpk -0.25
    put(7, 0x7FFFFF);  // PF nearly 1
    put(9, 0xF00000);  // harmonic energy -0.125
    put(12, 0x000001); // epsilon: one LSB
    EXPECT_EQ(bench::result_line(1000, frame, 1.0),
              "1000\t0.250000\t0.500000\t-0.500000\t1.000000\t25.000\t+0.500000\t-0.250000\t"
              "0.000000\t0.000000\t-0.125000\t0.000000\t+0.000000\t00.000\n");
    EXPECT_EQ(bench::result_line(7, frame, 8388.608).substr(0, 5), "0007\t");
    EXPECT_NE(bench::result_line(7, frame, 8388.608).find("\t04.000\n"), std::string::npos);
}

// The sweep waits for each frame as long as a computation cycle lasts:
// 4000 words of K x 1024 clock periods at 4.096 MHz.
TEST(SweepTiming, TheWaitFollowsTheFramePeriod) {
    struct Case {
        int cycles, divider;
        double period;
    };
    const Case cases[] = {{4000, 1, 1.0},   {4000, 6, 6.0},
                          {4000, 15, 15.0}, {4000, 0, 1.0}, // a divider of 0 runs as 1
                          {400, 1, 0.1},    {0, 1, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cycles) + " cycles, K " + std::to_string(c.divider));
        EXPECT_NEAR(bench::frame_period(c.cycles, c.divider, 4.096), c.period, 1e-12);
        EXPECT_GT(bench::frame_wait_bound(bench::frame_period(c.cycles, c.divider, 4.096)),
                  c.period + 1.0);
        if (c.period > 0) {
            EXPECT_NEAR(bench::cycle_rate(c.cycles, c.divider, 4.096), 1.0 / c.period, 1e-9);
        }
    }
}

TEST(SweepTiming, StepAndTimeLeftRead) {
    EXPECT_EQ(bench::duration_text(45.4), "45 s");
    EXPECT_EQ(bench::duration_text(200), "3 min 20 s");
    EXPECT_EQ(bench::duration_text(3725), "1 h 02 min 05 s");
    EXPECT_EQ(bench::duration_text(-3), "0 s");
    EXPECT_EQ(bench::step_text(45, 2000, 4, 9),
              "Phase 45 deg, current amplitude 2000 /4096: step 4 of 9");
}

} // namespace
