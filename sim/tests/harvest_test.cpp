// The Harvest+ board through a real serial device (the slave side of its
// pseudo-terminal), as the program's serial layer will reach it.
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/testing/eventually.h"
#include "sim/chip/qz4417.h"
#include "sim/harvest/harvest_board.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;

// Wraps the slave side of the board's pseudo-terminal; raw mode passes every byte through
// unchanged, with no echo or line editing by the terminal layer.
class Port {
  public:
    // O_NOCTTY keeps the device from becoming the test process's controlling terminal. If open
    // fails, fd_ is -1, the termios calls fail too, and ok() reports it.
    explicit Port(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) {
        termios raw{};
        tcgetattr(fd_, &raw);
        cfmakeraw(&raw);
        tcsetattr(fd_, TCSANOW, &raw);
    }
    ~Port() { close(fd_); }
    bool ok() const { return fd_ >= 0; }
    void send(const Bytes& bytes) {
        // The whole buffer must go out in one write; on failure the ASSERT returns from send, and
        // the test goes on failing.
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // A 24-bit word goes low byte first, and bits above 23 are dropped: 0x123456 is sent as 56 34
    // 12.
    void send_word(uint32_t w) { send({uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16)}); }
    // Up to n bytes, waiting at most `seconds`.
    Bytes receive(std::size_t n, double seconds = 1.0) {
        Bytes out;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // Stops at n bytes or at the deadline. The 20 ms poll timeout lets the deadline be checked
        // even when nothing arrives.
        while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                uint8_t b[64];
                // Reads no more than is still wanted, so bytes of a later answer stay queued for
                // the next receive.
                const ssize_t got = read(fd_, b, std::min<std::size_t>(sizeof b, n - out.size()));
                // A failed read (negative count) adds nothing.
                out.insert(out.end(), b, b + std::max<ssize_t>(got, 0));
            }
        }
        // May hold fewer than n bytes when time ran out; callers check the size.
        return out;
    }
    // Boots a program: count, header, words; returns the echoes.
    std::vector<uint32_t> boot(uint32_t header, const std::vector<uint32_t>& program) {
        std::vector<uint32_t> echoes;
        // The count and header are sent without waiting; echoes are collected only after program
        // words.
        send_word(static_cast<uint32_t>(program.size()));
        send_word(header);
        for (uint32_t w : program) {
            send_word(w);
            const Bytes e = receive(3);
            // A short answer is recorded as 0xFFFFFFFF, which no 24-bit echo can equal, so a lost
            // answer stands apart from any real word.
            echoes.push_back(e.size() == 3 ? e[0] | e[1] << 8 | e[2] << 16 : 0xFFFFFFFF);
        }
        return echoes;
    }

  private:
    int fd_;
};

using testing_support::eventually;

// The tests' boards take the line as fast as it comes.
struct FastBoard : HarvestBoard {
    FastBoard() { set_line_rate(0); }
};

TEST(HarvestBoard, TheLoaderEchoesTwoWordsBehind) {
    FastBoard board;
    ASSERT_FALSE(board.slave_path().empty());
    Port port(board.slave_path());
    ASSERT_TRUE(port.ok());
    const std::vector<uint32_t> program = {0x111111, 0x222222, 0x333333, 0x444444};
    const auto echoes = port.boot(kHeaderPortTest, program);
    // After word j (the count is word 0) comes word j-2.
    EXPECT_EQ(echoes, (std::vector<uint32_t>{4, kHeaderPortTest, 0x111111, 0x222222}));
    // The mode is polled rather than read once, since the board may reach Boot after the last echo
    // has arrived.
    EXPECT_TRUE(eventually([&] { return board.mode() == HarvestBoard::Mode::Boot; }));
    EXPECT_EQ(board.last_program_header(), kHeaderPortTest);
}

TEST(HarvestBoard, FaultyLoadersAnswerWrongly) {
    struct Case {
        HarvestBoard::Fault fault;
        std::vector<uint32_t> echoes;
    };
    const uint32_t lost = 0xFFFFFFFF; // no answer within the wait
    // EchoAtOnce answers each word as it arrives, with no two-word lag. Silent never answers, so
    // every wait runs out.
    const Case cases[] = {
        {HarvestBoard::Fault::EchoAtOnce, {0x111111, 0x222222, 0x333333}},
        {HarvestBoard::Fault::Silent, {lost, lost, lost}},
    };
    for (const auto& c : cases) {
        FastBoard board;
        board.set_fault(c.fault);
        Port port(board.slave_path());
        EXPECT_EQ(port.boot(kHeaderPortTest, {0x111111, 0x222222, 0x333333}), c.echoes);
    }
}

TEST(HarvestBoard, ResetReturnsToBootAndSilencesTheGenerator) {
    FastBoard board;
    Port port(board.slave_path());
    port.boot(kHeaderGenerator, {1, 2, 3});
    // The board enters Generator mode only after loading, so the check polls.
    ASSERT_TRUE(eventually([&] { return board.mode() == HarvestBoard::Mode::Generator; }));
    EXPECT_TRUE(board.generator().loaded);
    // After the reset, the next boot must see the loader's fresh two-word lag again, echoing the
    // count first.
    board.reset();
    EXPECT_EQ(board.resets(), 1);
    EXPECT_FALSE(board.generator().loaded);
    // The words of the next link test are boot words, not commands.
    EXPECT_EQ(port.boot(kHeaderPortTest, {5, 6, 7}),
              (std::vector<uint32_t>{3, kHeaderPortTest, 5}));
}

// The chip samples at 4 kHz on a running sum of its period; each of its
// samples must take the entry the 48 kHz generator plays at that instant.
// 50 Hz: 4096 x 50 / 48000 = 4.2666.. entries per output sample.
uint64_t step_of_50_hz() {
    // A fixed-point step: four whole entries scaled by kStepUnit, plus the fraction 0.2666..
    // scaled by the largest 24-bit signed value.
    return 4 * kStepUnit + static_cast<uint64_t>(8388607.0 * (4096 * 50.0 / 48000.0 - 4));
}

TEST(GeneratorSource, EverySampleIsTheLineBetweenItsTwoTableEntries) {
    GeneratorState state;
    state.loaded = state.running = true;
    for (int i = 0; i < kTableEntries; ++i) {
        // A repeating seven-level staircase from -3000 to 3000. Neighbours differ by 1000, except
        // at the wrap from 3000 to -3000, so the interpolation is exercised on both slopes.
        state.table[i] = (i % 7) * 1000 - 3000;
    }
    // Full-scale amplitude on channel 1, the voltage channel here, so the expected value is the
    // interpolated entry itself.
    state.amplitude[1] = 8388607;
    state.step_units[1] = step_of_50_hz();
    GeneratorSource source;
    source.set(state);
    double t = 0.0;
    int wrong = 0;
    for (uint64_t k = 0; k < 40000; ++k) {
        double current = 0, voltage = 0;
        source.sample(t, &current, &voltage);
        // Each 4 kHz chip sample falls on every twelfth generator sample: k = 1 gives n = 12.
        const uint64_t n = 12 * k; // 48 kHz / 4 kHz
        // Integer arithmetic modulo the table length in step units, so the reference does not
        // drift over 40000 samples.
        const uint64_t position = n * state.step_units[1] % (kTableEntries * kStepUnit);
        const uint64_t entry = position / kStepUnit;
        const double fraction = static_cast<double>(position % kStepUnit) / kStepUnit;
        const double below = state.table[entry];
        const double above = state.table[(entry + 1) % kTableEntries];
        // Rounded to a whole code, then scaled to full scale by 2^23. The 1e-12 tolerance demands
        // an exact match.
        const double expected = std::round(below + fraction * (above - below)) / 8388608.0;
        wrong += std::fabs(voltage - expected) > 1e-12 ? 1 : 0;
        t += 1.0 / 4000.0;
    }
    EXPECT_EQ(wrong, 0);
}

// Signal to noise and distortion of samples of a tone of known frequency:
// the best-fitting sine (with offset) against what is left.
double sinad_db(const std::vector<double>& x, double cycles_per_sample) {
    // The 3x3 normal equations of the least-squares fit, with the right-hand side in column 3.
    double a[3][4] = {};
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 2 * M_PI * cycles_per_sample * static_cast<double>(i);
        const double basis[3] = {std::sin(w), std::cos(w), 1.0};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                a[r][c] += basis[r] * basis[c];
            }
            a[r][3] += basis[r] * x[i];
        }
    }
    // Elimination above and below each pivot leaves only the diagonal, so each coefficient is its
    // right-hand side divided by its diagonal.
    for (int p = 0; p < 3; ++p) { // Gauss-Jordan; the matrix is well conditioned
        for (int r = 0; r < 3; ++r) {
            if (r != p) {
                const double f = a[r][p] / a[p][p];
                for (int c = p; c < 4; ++c) {
                    a[r][c] -= f * a[p][c];
                }
            }
        }
    }
    const double s = a[0][3] / a[0][0], c = a[1][3] / a[1][1], dc = a[2][3] / a[2][2];
    double residual = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 2 * M_PI * cycles_per_sample * static_cast<double>(i);
        const double e = x[i] - (s * std::sin(w) + c * std::cos(w) + dc);
        residual += e * e;
    }
    // The fitted sine's mean power (s² + c²)/2, times the sample count, is its energy. 80 dB means
    // the residual energy is 1e-8 of that.
    const double signal = (s * s + c * c) / 2 * static_cast<double>(x.size());
    return 10 * std::log10(signal / residual);
}

// The generator must be cleaner than the converter it tests: a full-scale
// table played at 0.855 of full scale, as the chip samples it.
TEST(GeneratorSource, AToneThroughTheTableIsCleanerThanTheConverter) {
    GeneratorState state;
    state.loaded = state.running = true;
    for (int i = 0; i < kTableEntries; ++i) {
        // One full sine period at full 24-bit scale; test 655 expects the peak at entry 1024.
        state.table[i] = static_cast<int32_t>(8388607.0 * std::sin(2 * M_PI * i / kTableEntries));
    }
    state.amplitude[1] = static_cast<uint32_t>(8388607.0 * 0.855);
    state.step_units[1] = step_of_50_hz();
    GeneratorSource source;
    source.set(state);
    // 32768 samples at 4 kHz, about 8.2 s of signal.
    std::vector<double> samples(32768);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        double current = 0;
        source.sample(static_cast<double>(k) / 4000.0, &current, &samples[k]);
    }
    // Twelve generator samples per chip sample times entries per step; divided by the table
    // length, this gives cycles per sample, about 50/4000 = 0.0125.
    const double entries_per_sample =
        12.0 * static_cast<double>(state.step_units[1]) / static_cast<double>(kStepUnit);
    EXPECT_GE(sinad_db(samples, entries_per_sample / kTableEntries), 80.0);
}

TEST(HarvestBoard, FpgaLoaderTakesTheConfigurationThenTheGenerator) {
    FastBoard board;
    Port port(board.slave_path());
    // The FPGA loader must take exactly kFpgaBytes raw bytes before the board returns to Boot.
    // Only then can the generator be booted.
    port.boot(kHeaderFpgaLoader, {1, 2});
    ASSERT_TRUE(eventually([&] { return board.mode() == HarvestBoard::Mode::Fpga; }));
    port.send(Bytes(kFpgaBytes, 0x5A));
    EXPECT_TRUE(eventually([&] { return board.fpga_bytes_received() == kFpgaBytes; }));
    EXPECT_TRUE(eventually([&] { return board.mode() == HarvestBoard::Mode::Boot; }));
    port.boot(kHeaderGeneratorFpga, {7, 8, 9});
    EXPECT_TRUE(eventually([&] { return board.mode() == HarvestBoard::Mode::Generator; }));
}

// Loads the generator, a sine table, 50 Hz on both channels, amplitudes and
// a phase offset, and runs it.
void start_generator(Port& port, uint32_t current_amplitude, uint32_t offset) {
    port.boot(kHeaderGenerator, {1, 2, 3});
    // Command 0x04, followed by every table entry as three bytes, low byte first.
    Bytes table{0x04};
    for (int i = 0; i < kTableEntries; ++i) {
        const auto v = static_cast<int32_t>(8388607.0 * std::sin(2 * M_PI * i / kTableEntries));
        table.push_back(uint8_t(v));
        table.push_back(uint8_t(v >> 8));
        table.push_back(uint8_t(v >> 16));
    }
    port.send(table);
    // Entries per 48 kHz sample, sent as a whole part and a fraction scaled to 23 bits. At 50 Hz
    // that is 4 and 0.2666.
    const double step = kTableEntries * 50.0 / kGeneratorRate;
    const auto whole = static_cast<uint32_t>(step);
    const auto fraction = static_cast<uint32_t>(8388607.0 * (step - whole));
    for (uint8_t channel : {0, 1}) {
        // Command 0x08: three bytes of whole part, three of fraction, then the channel.
        port.send({0x08, uint8_t(whole), uint8_t(whole >> 8), uint8_t(whole >> 16),
                   uint8_t(fraction), uint8_t(fraction >> 8), uint8_t(fraction >> 16), channel});
    }
    auto amplitude = [&](uint32_t a, uint8_t channel) {
        // Command 0x05: a three-byte amplitude, then the channel (0 current, 1 voltage).
        port.send({0x05, uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16), channel});
    };
    amplitude(current_amplitude, 0);
    // The voltage is fixed at half scale, so its RMS should read 0.5/sqrt(2).
    amplitude(8388607 / 2, 1);
    // Command 0x03 sets the phase offset in table entries. Command 0x02 with 1 starts the
    // generator, and with 0 (as at 671) stops it.
    port.send({0x03, uint8_t(offset), uint8_t(offset >> 8), uint8_t(offset >> 16)});
    port.send({0x02, 0x01});
}

ResultFrame measure(HarvestBoard& board) {
    // A fresh chip with reset defaults reads the board's source. It runs until two cycles end, so
    // each measurement starts settled and independent of earlier ones.
    Qz4417 chip(board.source());
    for (int ended = 0; ended < 2;) {
        ended += chip.step() ? 1 : 0;
    }
    return chip.last_frame();
}

TEST(HarvestBoard, TheGeneratorDrivesTheChip) {
    FastBoard board;
    Port port(board.slave_path());
    start_generator(port, 8388607 / 4, 0);
    ASSERT_TRUE(eventually([&] { return board.generator().running; }));
    const GeneratorState g = board.generator();
    EXPECT_EQ(g.table[1024], 8388607);
    // The step is kept as a fraction of entries: 4096 x 50 / 48000 = 4.2666.
    EXPECT_NEAR(g.step[0], 4096 * 50.0 / 48000.0, 1e-6);

    ResultFrame f = measure(board);
    EXPECT_NEAR(DecodeUnsignedWord(f.words[1]), 0.25 / std::sqrt(2.0), 2e-3) << "RMS current";
    EXPECT_NEAR(DecodeUnsignedWord(f.words[2]), 0.5 / std::sqrt(2.0), 2e-3) << "RMS voltage";
    EXPECT_NEAR(DecodeSignedWord(f.words[7]), 1.0, 5e-3) << "in phase";

    // RMS current follows the amplitude; the power factor follows the lag.
    port.send({0x05, 0xFF, 0xFF, 0x3F, 0x00}); // current amplitude 0x3FFFFF: half scale
    port.send({0x03, 0x00, 0x04, 0x00});       // 1024 entries: 90 degrees
    // The test waits for the new offset to land before measuring; otherwise the chip could see the
    // old settings.
    ASSERT_TRUE(eventually([&] { return board.generator().phase_offset == 1024; }));
    f = measure(board);
    EXPECT_NEAR(DecodeUnsignedWord(f.words[1]), 0.5 / std::sqrt(2.0), 2e-3);
    // A 90 degree lag gives a power factor of zero.
    EXPECT_NEAR(DecodeSignedWord(f.words[7]), 0.0, 5e-3);

    port.send({0x02, 0x00});
    ASSERT_TRUE(eventually([&] { return !board.generator().running; }));
    f = measure(board);
    // With the generator stopped, the source gives silence, and the RMS current falls under 1e-3.
    EXPECT_LT(DecodeUnsignedWord(f.words[1]), 1e-3) << "stopped: silence";
    board.reset();
    EXPECT_EQ(board.mode(), HarvestBoard::Mode::Boot);
}

} // namespace
} // namespace sim
