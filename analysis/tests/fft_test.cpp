// The FFT test's figures of merit on blocks whose answer is known.
#include <cmath>

#include "analysis/tests/program_fixture.h"
#include "numeric/fft_engine.h"
#include "numeric/fft_tables.h"

namespace analysis_test {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// A sine of `cycles` cycles over the block at `amplitude` full scales,
// rounded to whole codes of a `bits`-bit converter held in 24-bit codes.
void put_sine(double cycles, double amplitude, int bits, double phase = 0.3) {
    const double step = std::ldexp(1.0, 24 - bits);
    for (int i = 0; i < samples; ++i) {
        const double v = amplitude * range * std::sin(kTwoPi * cycles * i / samples + phase);
        work_samples[i] = static_cast<int32_t>(std::lround(v / step) * step);
    }
}

using FftFigureTest = ProgramTest;

// An ideally quantised full-scale sine of b bits: SINAD near 6.02 b + 1.76.
TEST_F(FftFigureTest, QuantisedSineGivesTheTheoreticalSinad) {
    for (int bits : {8, 12, 16}) {
        SCOPED_TRACE(bits);
        samples = 8192;
        // A prime number of cycles spreads the quantisation error as noise.
        put_sine(401.37, 0.999, bits);
        freq_test(0);
        EXPECT_NEAR(last_figures.sinad, 6.02 * bits + 1.76, 1.5);
        EXPECT_NEAR(enob(last_figures.sinad), bits, 0.25);
        EXPECT_NEAR(field(PNL_DATA_FIG2), last_figures.sinad, 1e-9);
        EXPECT_NEAR(field(PNL_DATA_ENOB), enob(last_figures.sinad), 1e-9);
        EXPECT_FALSE(last_figures.flagged);
        EXPECT_EQ(text_colour(PNL_DATA_FIG2), ui::PaletteColor(11));
    }
    EXPECT_EQ(label(PNL_DATA_FIG1), "S/PN");
    EXPECT_EQ(label(PNL_DATA_FIG2), "SINAD");
    EXPECT_EQ(label(PNL_DATA_FIG3), "S/D");
    EXPECT_EQ(label(PNL_DATA_FIG4), "SNR");
    EXPECT_EQ(label(PNL_DATA_FIG5), "FS-PdB");
    EXPECT_TRUE(messages().empty());
}

// The reference sine itself lies just below full scale, for every window.
TEST_F(FftFigureTest, ReferenceSineIsJustBelowFullScale) {
    for (int w = 0; w <= 4; ++w) {
        SCOPED_TRACE(w);
        window = w;
        perfect_sinewave();
        for (int i = 0; i < samples; ++i) {
            work_samples[i] = static_cast<int32_t>(analysis_data[i]);
        }
        freq_test(0);
        EXPECT_EQ(maxf, 16);
        EXPECT_LE(sig2fs, 1e-9); // the band holds one bin more than the reference
        EXPECT_GT(sig2fs, -0.01);
        EXPECT_NEAR(field(PNL_DATA_FIG5), sig2fs, 1e-9);
    }
}

// Harmonics of known level give the S/D they add up to.
TEST_F(FftFigureTest, HarmonicsOfKnownLevelGiveTheirDistortion) {
    const double h2 = 1e-3, h3 = 5e-4; // -60 dB and -66 dB
    const double cycles = 200.41;
    for (int i = 0; i < samples; ++i) {
        const double t = kTwoPi * cycles * i / samples;
        const double v = 0.5 * range * (std::sin(t) + h2 * std::sin(2 * t) + h3 * std::sin(3 * t));
        work_samples[i] = static_cast<int32_t>(std::lround(v));
    }
    freq_test(0);
    EXPECT_NEAR(last_figures.sd, -10 * std::log10(h2 * h2 + h3 * h3), 0.3);
    EXPECT_NEAR(last_figures.spn, 60.0, 0.3); // the 2nd harmonic is the largest spur
    EXPECT_NEAR(sig2fs, 6.02, 0.1);           // half scale
    EXPECT_FALSE(last_figures.flagged);
}

// A tone next to the DC zone lowers it and turns the figures yellow with no
// message; one next to N/2 says "Fundamental too high".
TEST_F(FftFigureTest, FundamentalAtTheEdgesRaisesTheFlag) {
    struct Case {
        double cycles;
        const char* message;
    };
    for (const Case& c : {Case{14.6, nullptr}, Case{samples / 2 - 3.4, "Fundamental too high"}}) {
        SCOPED_TRACE(c.cycles);
        ui::script::ClearShownPopups();
        put_sine(c.cycles, 0.5, 24);
        freq_test(0);
        EXPECT_TRUE(last_figures.flagged);
        EXPECT_EQ(text_colour(PNL_DATA_FIG1), ui::PaletteColor(14));
        EXPECT_EQ(text_colour(PNL_DATA_FIG5), ui::PaletteColor(14));
        if (c.message == nullptr) {
            EXPECT_TRUE(messages().empty());
            EXPECT_LT(dclim, 13);
        } else {
            EXPECT_EQ(messages(), std::vector<std::string>{c.message});
        }
    }
}

TEST_F(FftFigureTest, RefusedBlocksSayWhy) {
    for (int i = 0; i < samples; ++i) {
        work_samples[i] = 0;
    }
    freq_test(0);
    EXPECT_EQ(messages(), std::vector<std::string>{"Plotting Error"});
    EXPECT_EQ(ui::GraphPlotCount(pnl_data, PNL_DATA_GRAPH), 0);

    ui::script::ClearShownPopups();
    samples = 32;
    freq_test(0);
    EXPECT_EQ(messages(),
              std::vector<std::string>{"Sample Size too Small, Increase it using CONFIG button"});
    EXPECT_EQ(label(PNL_DATA_CURSOR_X), "FREQUENCY");
}

TEST_F(FftFigureTest, NoMemoryForTheTransformIsSaidNotAnalysed) {
    put_sine(101.3, 0.5, 24);
    last_figures.sinad = -1.0;
    // Every allocation of the engine fails, its tables included.
    FFTTableCacheClear();
    auto* saved = fft_malloc;
    fft_malloc = [](std::size_t) -> void* { return nullptr; };
    freq_test(0);
    fft_malloc = saved;
    EXPECT_EQ(messages(), std::vector<std::string>{"Not enough memory for the FFT."});
    EXPECT_EQ(last_figures.sinad, -1.0) << "no figures from an untransformed block";
}

} // namespace
} // namespace analysis_test
