// The converter figures (SFDR, THD, the harmonic table, the noise density)
// on blocks whose content is known, on the panel, on the spectrum's
// markers and in the spectrum file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "analysis/converter_figures.h"
#include "analysis/tests/program_fixture.h"
#include "capture/data_file.h"
#include "platform/testing/file_lines.h"

namespace analysis_test {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// A line of the block: whole cycles over it, and its level relative to
// the fundamental.
struct Line {
    double cycles;
    double dbc;
};

// A half-scale tone of `cycles` whole cycles with further lines beside it
// and white noise of `noise_rms` codes, rounded to whole codes. Whole
// cycles put every line on a bin centre, where the window's main lobe
// lies wholly inside its band: each band then holds its line's power
// exactly.
void put_block(double cycles, const std::vector<Line>& others, double noise_rms = 0.0) {
    std::mt19937 random(4417);
    std::normal_distribution<double> noise(0.0, noise_rms > 0 ? noise_rms : 1.0);
    for (int i = 0; i < samples; ++i) {
        double v = std::sin(kTwoPi * cycles * i / samples + 0.3);
        double phase = 1.1;
        for (const Line& line : others) {
            v += std::pow(10.0, line.dbc / 20.0) *
                 std::sin(kTwoPi * line.cycles * i / samples + phase);
            phase += 0.7;
        }
        v *= 0.5 * range;
        if (noise_rms > 0) {
            v += noise(random);
        }
        work_samples[i] = static_cast<int32_t>(std::lround(v));
    }
}

std::string shown(int control) {
    std::string text;
    ui::GetCtrlVal(pnl_data, control, &text);
    return text;
}

const ConverterFigures& figures() {
    return last_converter_figures;
}

using ConverterFigureTest = ProgramTest;

// Harmonics of known level give the THD they add up to, 2nd to 9th, those
// above N/2 folded back as the FFT test folds them; the largest of them
// sets SFDR.
TEST_F(ConverterFigureTest, HarmonicsOfKnownLevelGiveTheirThdAndSfdr) {
    struct Case {
        const char* name;
        double cycles;
        std::vector<std::pair<int, double>> harmonics; // order, dBc
        double thd;
        const char* thd_shown;
    };
    const Case cases[] = {
        {"2nd at -70, 3rd at -80", 200, {{2, -70}, {3, -80}}, -69.586, "-69.59 dBc"},
        // 300 cycles: the 7th lies at 2100 cycles, above N/2, and shows at 1996.
        {"a folded 7th at -75 too", 300, {{2, -70}, {3, -80}, {7, -75}}, -68.488, "-68.49 dBc"},
        {"a 9th at -72 alone", 150, {{9, -72}}, -72.0, "-72.00 dBc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Line> lines;
        for (const auto& [order, dbc] : c.harmonics) {
            lines.push_back({order * c.cycles, dbc});
        }
        put_block(c.cycles, lines);
        freq_test(0);
        ASSERT_TRUE(figures().held);
        EXPECT_NEAR(figures().thd_dbc, c.thd, 0.005);
        EXPECT_EQ(shown(PNL_DATA_THD), c.thd_shown);

        // The largest harmonic is the largest spur.
        int largest = c.harmonics.front().first;
        double largest_dbc = c.harmonics.front().second;
        for (const auto& [order, dbc] : c.harmonics) {
            if (dbc > largest_dbc) {
                largest = order;
                largest_dbc = dbc;
            }
        }
        EXPECT_NEAR(figures().sfdr_dbc, -largest_dbc, 0.005);
        EXPECT_NEAR(figures().sfdr_dbfs, -largest_dbc + 20 * std::log10(2.0), 0.01);
        const int n = samples;
        const int folded = static_cast<int>(largest * c.cycles) % n;
        EXPECT_EQ(figures().spur_bin, folded > n / 2 ? n - folded : folded);

        // The table: every harmonic 2 to 9 at its folded bin, each planted
        // one at its level, the others far below.
        ASSERT_EQ(figures().harmonics.size(), 8u);
        for (const HarmonicRow& row : figures().harmonics) {
            SCOPED_TRACE(row.band.order);
            const int g = static_cast<int>(row.band.order * c.cycles) % n;
            EXPECT_EQ(row.bin, g > n / 2 ? n - g : g);
            EXPECT_DOUBLE_EQ(row.frequency, fs * row.bin / n);
            ASSERT_EQ(row.band.fate, HarmonicFate::Taken);
            EXPECT_TRUE(row.band.bins.holds(row.bin));
            EXPECT_EQ(row.band.bins.bins(), 2 * ndt + 2);
            double planted = -200;
            for (const auto& [order, dbc] : c.harmonics) {
                planted = order == row.band.order ? dbc : planted;
            }
            if (planted > -200) {
                EXPECT_NEAR(row.level_dbc, planted, 0.005);
            } else {
                EXPECT_LT(row.level_dbc, -120);
            }
        }
    }
}

// A spur that is no harmonic sets SFDR when it is the largest line, and
// adds nothing to THD.
TEST_F(ConverterFigureTest, ASpurThatIsNoHarmonicSetsTheSfdr) {
    put_block(200, {{400, -70}, {1234, -65}});
    freq_test(0);
    EXPECT_NEAR(figures().sfdr_dbc, 65.0, 0.005);
    EXPECT_EQ(figures().spur_bin, 1234);
    EXPECT_DOUBLE_EQ(figures().spur_frequency, fs * 1234 / samples);
    EXPECT_NEAR(figures().spur_dbc, -65.0, 0.005);
    EXPECT_NEAR(figures().thd_dbc, -70.0, 0.005);
    EXPECT_EQ(shown(PNL_DATA_SFDR_DBC), "65.00 dBc");
    EXPECT_EQ(shown(PNL_DATA_SFDR_DBFS), "71.02 dBFS");
    EXPECT_NE(harmonic_table(figures()).find("bin 1234"), std::string::npos)
        << harmonic_table(figures());

    // Marked "S" on its line; each harmonic by its order, at its bin.
    const auto texts = ui::GetGraphTexts(pnl_data, PNL_DATA_GRAPH);
    ASSERT_EQ(texts.size(), 10u);
    EXPECT_EQ(texts.front().text, "F");
    for (int order = 2; order <= 9; ++order) {
        EXPECT_EQ(texts[order - 1].text, std::to_string(order));
        EXPECT_DOUBLE_EQ(texts[order - 1].x, fs * (order * 200) / samples);
    }
    EXPECT_EQ(texts.back().text, "S");
    EXPECT_DOUBLE_EQ(texts.back().x, fs * 1234 / samples);
}

// The figures agree with the FFT test's own, whatever the block: they are
// computed from the same bands.
TEST_F(ConverterFigureTest, FiguresAgreeWithTheTestsOwn) {
    for (double cycles : {200.0, 401.37, 1000.5}) {
        SCOPED_TRACE(cycles);
        put_block(cycles, {{2 * cycles, -62}, {3 * cycles, -75}}, 30.0);
        freq_test(0);
        EXPECT_DOUBLE_EQ(figures().sfdr_dbc, last_figures.spn);
        EXPECT_DOUBLE_EQ(figures().sfdr_dbfs, last_figures.spn + last_figures.fs_pdb);
        // THD goes to the 9th harmonic, S/D to the 5th; 6 to 9 hold noise.
        EXPECT_NEAR(figures().thd_dbc, -last_figures.sd, 0.05);
        EXPECT_NEAR(figures().noise_density,
                    -last_figures.snr - last_figures.fs_pdb - 10 * std::log10(fs / 2), 1e-9);
    }
}

// White noise of known power gives its density: the noise's power over a
// full-scale sine's, spread over fs/2.
TEST_F(ConverterFigureTest, WhiteNoiseOfKnownPowerGivesItsDensity) {
    for (double rms : {30.0, 1000.0}) {
        SCOPED_TRACE(rms);
        put_block(200, {}, rms);
        freq_test(0);
        const double full_scale_power = 0.5 * static_cast<double>(range) * range;
        const double expected =
            10 * std::log10(rms * rms / full_scale_power) - 10 * std::log10(fs / 2);
        EXPECT_NEAR(figures().noise_density, expected, 0.3);
        EXPECT_NE(shown(PNL_DATA_NOISE_DENSITY).find(" dBFS/Hz"), std::string::npos);
    }
}

// A fundamental at N/3 puts every harmonic on itself or on DC: no
// harmonic has a band of its own, and THD is no number but "–".
TEST_F(ConverterFigureTest, NoHarmonicInTheBandShowsADashForThd) {
    put_block(1365, {}, 30.0);
    freq_test(0);
    ASSERT_TRUE(figures().held);
    EXPECT_TRUE(std::isnan(figures().thd_dbc));
    EXPECT_EQ(shown(PNL_DATA_THD), "–");
    for (const HarmonicRow& row : figures().harmonics) {
        EXPECT_EQ(row.band.fate, HarmonicFate::Refused) << row.band.order;
        EXPECT_TRUE(std::isnan(row.level_dbc));
    }
    EXPECT_TRUE(std::isfinite(figures().sfdr_dbc)) << "the spur is there all the same";
    EXPECT_NE(shown(PNL_DATA_SFDR_DBC).find(" dBc"), std::string::npos);
}

// Blocks that give no figure: an all-zero block (nothing in the
// fundamental's band) and a tone whose band reaches N/2 (no region above
// it, so the test's spur lies past N/2, outside the spectrum). A number
// shown there would be a ratio to the test's floors.
TEST_F(ConverterFigureTest, ABlockWithoutSignalOrSpurShowsDashes) {
    struct Case {
        const char* what;
        double cycles; // 0: all zero
        bool any_figure;
    };
    for (const Case& c : {Case{"all zero", 0, false}, Case{"tone at N/2", 2047, true}}) {
        if (c.cycles > 0) {
            put_block(c.cycles, {}, 30.0);
        } else {
            std::fill(work_samples, work_samples + samples, 0);
        }
        freq_test(0);
        ASSERT_TRUE(figures().held) << c.what;
        EXPECT_EQ(shown(PNL_DATA_SFDR_DBC), "–") << c.what;
        EXPECT_EQ(shown(PNL_DATA_SFDR_DBFS), "–") << c.what;
        EXPECT_EQ(figures().spur_bin, -1) << c.what;
        EXPECT_NE(harmonic_table(figures()).find("  none"), std::string::npos) << c.what;
        EXPECT_EQ(spectrum_file_figure_lines(figures())[2], "# Largest spur (Hz)\t–") << c.what;
        EXPECT_EQ(shown(PNL_DATA_NOISE_DENSITY) != "–", c.any_figure) << c.what;
    }
}

// A tone at 819 of 4096 bins: its 3rd harmonic folds into the 2nd's band
// (counted there once) and its 4th onto the fundamental (refused). The
// table says so instead of giving them levels of their own.
TEST_F(ConverterFigureTest, TheTableSaysWhereABandWentInstead) {
    put_block(819, {{2 * 819, -70}}, 30.0);
    freq_test(0);
    ASSERT_EQ(figures().harmonics.size(), 8u);
    const HarmonicRow& third = figures().harmonics[1];
    const HarmonicRow& fourth = figures().harmonics[2];
    EXPECT_EQ(third.band.fate, HarmonicFate::Shared);
    EXPECT_EQ(third.band.shared_with, 2);
    EXPECT_TRUE(std::isnan(third.level_dbc));
    EXPECT_EQ(fourth.band.fate, HarmonicFate::Refused);
    EXPECT_NEAR(figures().thd_dbc, -70.0, 0.01) << "the 2nd's band counted once";

    const std::string table = harmonic_table(figures());
    EXPECT_NE(table.find(" with 2\n"), std::string::npos) << table;
    EXPECT_NE(table.find(" none\n"), std::string::npos) << table;
    const auto lines = spectrum_file_figure_lines(figures());
    char third_line[80];
    std::snprintf(third_line, sizeof third_line, "# 3\t%.6f\t–\twith 2", third.frequency);
    EXPECT_EQ(lines[7], third_line);
}

// A data file of a slow rate puts its bins a fraction of a microhertz
// apart: the table and the file still tell the harmonics apart, where two
// or six decimals would show each of them at 0.00 Hz.
TEST_F(ConverterFigureTest, ASlowRateKeepsTheHarmonicsApart) {
    fs = 0.001;
    put_block(200, {{400, -70}, {600, -80}});
    freq_test(0);
    ASSERT_TRUE(figures().held);
    const double second = figures().harmonics[0].frequency;
    char text[32];
    std::snprintf(text, sizeof text, " %.7f Hz ", second);
    EXPECT_NE(harmonic_table(figures()).find(text), std::string::npos) << harmonic_table(figures());
    const auto lines = spectrum_file_figure_lines(figures());
    ASSERT_GT(lines.size(), 6u);
    EXPECT_NEAR(std::stod(lines[6].substr(4)), second, 0.5 * fs / samples) << "within half a bin\n"
                                                                           << lines[6];
}

using testing_support::file_lines;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The spectrum file carries the figures as "#" lines after its header; its
// header and rows are as before, so a reader of the header and rows that
// passes over "#" lines reads the same spectrum.
TEST_F(ConverterFigureTest, SpectrumFileCarriesTheFiguresAfterItsHeader) {
    const std::string dir = "/tmp/evk_converter_figures_" + std::to_string(getpid());
    const std::string with = dir + "-with.fft", without = dir + "-without.fft";
    put_block(200, {{400, -70}, {600, -80}});
    freq_test(0);
    ASSERT_EQ(write_spectrum_file(with), 0);
    const ConverterFigures held = last_converter_figures;
    last_converter_figures = ConverterFigures{};
    ASSERT_EQ(write_spectrum_file(without), 0);

    const auto lines = file_lines(with);
    ASSERT_GT(lines.size(), 5u + 14u);
    EXPECT_EQ(lines[0], "QZ4417");
    EXPECT_EQ(lines[4], "Frequency \tMagnitude");
    const std::vector<std::string> figure_lines(lines.begin() + 5, lines.begin() + 5 + 14);
    EXPECT_EQ(figure_lines, spectrum_file_figure_lines(held));
    EXPECT_EQ(figure_lines[0], "# SFDR (dBc)\t70.00");
    EXPECT_EQ(figure_lines[1], "# SFDR (dBFS)\t76.02");
    EXPECT_EQ(figure_lines[3], "# THD, 2nd to 9th (dBc)\t-69.59");
    EXPECT_EQ(figure_lines[5], "# Harmonic\tFrequency (Hz)\tLevel (dBc)\tBins");
    const BinRange second = held.harmonics[0].band.bins;
    EXPECT_EQ(figure_lines[6], "# 2\t390.625000\t-70.00\t" + std::to_string(second.lo) + ".." +
                                   std::to_string(second.hi));
    EXPECT_EQ(figure_lines[13].rfind("# 9\t", 0), 0u);

    // Without the "#" lines the file is the one written with no figures.
    std::string stripped;
    std::istringstream in(slurp(with));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("#", 0) != 0) {
            stripped += line + "\n";
        }
    }
    EXPECT_EQ(stripped, slurp(without));

    // A reader of the header and the rows reads the whole spectrum.
    std::ifstream file(with);
    std::string tag, word;
    double rate = 0;
    int count = 0, full_scale = 0;
    file >> tag >> rate >> word >> word >> count >> word >> full_scale >> word >> word >> word;
    EXPECT_EQ(rate, fs);
    EXPECT_EQ(count, samples);
    EXPECT_EQ(full_scale, range);
    int rows = 0;
    for (std::string line; std::getline(file, line);) {
        double x = 0, y = 0;
        if (line.rfind("#", 0) == 0 || std::sscanf(line.c_str(), "%lf\t%lf", &x, &y) != 2) {
            continue;
        }
        EXPECT_NEAR(x, plot_x[rows], 1e-6);
        EXPECT_DOUBLE_EQ(y, plot_y[rows]);
        ++rows;
    }
    EXPECT_EQ(rows, samples / 2 + 1);
    std::remove(with.c_str());
    std::remove(without.c_str());
}

// No FFT test, no figures: a test that shows no spectrum hides them, and
// the next FFT test that cannot run leaves nothing for the file.
TEST_F(ConverterFigureTest, FiguresComeOnlyWithASpectrum) {
    put_block(200, {{400, -70}});
    freq_test(0);
    ASSERT_TRUE(figures().held);
    int visible = 0;
    ui::GetCtrlAttribute(pnl_data, PNL_DATA_THD, ui::ATTR_VISIBLE, &visible);
    EXPECT_EQ(visible, 1);
    test = 0;
    run_test();
    ui::GetCtrlAttribute(pnl_data, PNL_DATA_THD, ui::ATTR_VISIBLE, &visible);
    EXPECT_EQ(visible, 0);
    ui::GetCtrlAttribute(pnl_data, PNL_DATA_HARMONICS, ui::ATTR_VISIBLE, &visible);
    EXPECT_EQ(visible, 0);

    samples = 32; // refused as too short
    freq_test(0);
    EXPECT_FALSE(figures().held);
    EXPECT_TRUE(spectrum_file_figure_lines(figures()).empty());
    EXPECT_EQ(shown(PNL_DATA_THD), "");
}

} // namespace
} // namespace analysis_test
