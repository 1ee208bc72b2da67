// Accuracy curves from sweep logs: the log read back, the error referred
// to a reference point, the class limits at the tables' boundaries, the
// CSV file.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "bench/accuracy.h"
#include "bench/accuracy_csv.h"
#include "bench/sweep_log.h"
#include "bench/sweep_log_reader.h"

namespace {

using bench::AccuracyClass;
using bench::PowerFactorCase;

// A result frame as the chip sends it, holding the words the curves use.
std::vector<uint8_t> frame(double power, double irms, double vrms, double pf) {
    std::vector<uint8_t> f(bench::kFrameBytes, 0);
    auto put = [&](int word, double value, double scale) {
        const auto code = static_cast<uint32_t>(static_cast<int32_t>(std::lround(value * scale)));
        f[3 * word] = code & 0xFF;
        f[3 * word + 1] = (code >> 8) & 0xFF;
        f[3 * word + 2] = (code >> 16) & 0xFF;
    };
    put(0, power, 8388608.0);
    put(1, irms, 16777216.0);
    put(2, vrms, 16777216.0);
    put(7, pf, 8388608.0);
    return f;
}

double set_power(int phase, int current, int voltage) {
    return bench::played_amplitude(current) * bench::played_amplitude(voltage) *
           std::cos(bench::played_lag(phase) * std::numbers::pi / 180.0) / 2.0;
}

// A log as the sweep writes it, through the sweep's own line writers:
// each step's measured power is the set power times `gain` times
// (1 + error[phase][current] / 100).
struct LogSpec {
    int voltage = 2048;
    std::vector<int> phases;
    std::vector<int> currents;
    double gain = 0.98;
    std::map<std::pair<int, int>, double> error_percent;
};

std::string write_log(const LogSpec& spec) {
    std::string log = bench::voltage_line(spec.voltage);
    for (int phase : spec.phases) {
        log += bench::phase_header("12-13-2026", "14:30:00", phase);
        for (int current : spec.currents) {
            const auto e = spec.error_percent.find({phase, current});
            const double error = e == spec.error_percent.end() ? 0.0 : e->second;
            const double power =
                set_power(phase, current, spec.voltage) * spec.gain * (1 + error / 100.0);
            const auto f = frame(power, current / 4096.0 / std::sqrt(2.0), 0.35, 0.9);
            log += bench::result_line(current, f.data(), 12.5);
        }
    }
    return log;
}

const bench::ErrorCurve& curve(const bench::AccuracyCurves& c, PowerFactorCase pf) {
    return c.curves[static_cast<int>(pf)];
}

TEST(SweepLogReader, ReadsBackWhatTheSweepWrites) {
    LogSpec spec;
    spec.phases = {0, 60};
    spec.currents = {100, 2000};
    const std::string text =
        write_log(spec) + "\n Sweep stopped 12-13-2026 14:31:00 after step 4 of 6\n";
    const bench::SweepRun run = bench::parse_sweep_log(text);
    EXPECT_EQ(run.bad_lines, 0) << run.first_bad_line << ": " << run.first_bad_reason;
    ASSERT_TRUE(run.voltage_setting.has_value());
    EXPECT_EQ(*run.voltage_setting, 2048);
    ASSERT_EQ(run.phases.size(), 2u);
    EXPECT_EQ(run.phases[1].degrees, 60);
    ASSERT_EQ(run.phases[1].steps.size(), 2u);
    const bench::SweepStep& step = run.phases[1].steps[1];
    EXPECT_EQ(step.current_setting, 2000);
    EXPECT_NEAR(step.active_power, set_power(60, 2000, 2048) * 0.98, 1e-6);
    EXPECT_NEAR(step.rms_voltage, 0.35, 1e-6);
    EXPECT_NEAR(step.power_factor, 0.9, 1e-6);
    // Line 1 is empty, 2 the VOLTAGE line, 3 and 4 empty, 5 the phase
    // line, 6 the header, 7 and 8 the steps; then the next block.
    EXPECT_EQ(run.phases[0].steps[0].line, 7);
    EXPECT_EQ(run.steps(), 4);
}

// What cannot be read is skipped and the first such line named; what can
// is kept, before and after it.
TEST(SweepLogReader, NamesTheFirstLineItCouldNotRead) {
    LogSpec spec;
    spec.phases = {0};
    spec.currents = {1000, 2000, 3000};
    const std::string good = write_log(spec);
    std::vector<std::string> lines;
    std::istringstream in(good);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    auto join = [](const std::vector<std::string>& l) {
        std::string text;
        for (const auto& line : l) {
            text += line + "\n";
        }
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
        int first_bad, bad_lines, steps;
        const char* reason;
    };
    auto garbled = lines;
    garbled[7][8] = 'z'; // the second step's second column: line 8
    auto short_row = lines;
    std::size_t third_tab = 0;
    for (int tab = 0; tab < 3; ++tab) {
        third_tab = short_row[6].find('\t', third_tab + (tab > 0));
    }
    short_row[6].resize(third_tab); // line 7: Gen_I, RMS_I and RMS_V
    auto no_header = lines;
    no_header.erase(no_header.begin() + 5); // the steps now follow the phase line at once
    auto too_large = lines;
    too_large[8].replace(0, 4, "5000"); // line 9: a setting the panel cannot make
    auto far_phase = lines;
    far_phase[4].replace(far_phase[4].find("Phase 0 "), 8, "Phase 400 "); // line 5
    auto two_bad = garbled;
    two_bad[8] = "not a line of a sweep log"; // line 9
    const Case cases[] = {
        {"a garbled number", join(garbled), 8, 1, 2, "column 2 is not a number"},
        {"a row cut to three columns", join(short_row), 7, 1, 2, "14 columns expected, 3 found"},
        {"a log cut off in the middle of a line", good.substr(0, good.size() - 30), 9, 1, 2,
         "the line is cut short"},
        {"steps without their column header", join(no_header), 6, 3, 0,
         "a result line before its phase line and column header"},
        {"a current setting above full scale", join(too_large), 9, 1, 2,
         "Gen_I lies outside 0 to 4096"},
        {"a phase beyond a turn: its steps have no block", join(far_phase), 5, 5, 0,
         "the phase lies outside -360 to 360 degrees"},
        {"two bad lines: the first is named", join(two_bad), 8, 2, 1, "column 2 is not a number"},
        {"a log written through a Windows editor",
         [&] {
             std::string t;
             for (const auto& line : lines) {
                 t += line + "\r\n";
             }
             return t;
         }(),
         0, 0, 3, ""},
    };
    for (const Case& c : cases) {
        const bench::SweepRun run = bench::parse_sweep_log(c.text);
        EXPECT_EQ(run.first_bad_line, c.first_bad) << c.what;
        EXPECT_EQ(run.bad_lines, c.bad_lines) << c.what;
        EXPECT_EQ(run.steps(), c.steps) << c.what;
        EXPECT_EQ(run.first_bad_reason, c.reason) << c.what;
    }
}

TEST(SweepLogReader, AFileThatCannotBeReadSaysSoAndLeavesTheRunAsItWas) {
    bench::SweepRun run;
    run.voltage_setting = 7;
    std::string message;
    EXPECT_FALSE(bench::read_sweep_log("/nonexistent/sweep.dat", &run, &message));
    EXPECT_EQ(message, "The sweep log \"/nonexistent/sweep.dat\" is not a file that can be read.");
    EXPECT_FALSE(bench::read_sweep_log(::testing::TempDir(), &run, &message));
    EXPECT_NE(message.find("is not a file that can be read"), std::string::npos);
    EXPECT_EQ(run.voltage_setting, 7);

    const std::string path = ::testing::TempDir() + "accuracy_partial.dat";
    LogSpec spec;
    spec.phases = {0};
    spec.currents = {1000, 2000};
    const std::string text = write_log(spec);
    std::ofstream(path) << text.substr(0, text.size() - 10);
    ASSERT_TRUE(bench::read_sweep_log(path, &run, &message));
    EXPECT_EQ(run.steps(), 1) << "the step before the cut stays";
    EXPECT_EQ(run.first_bad_line, 8);
}

// The generator plays what its rounding leaves of a setting: 60 degrees
// is an offset of 682 entries, 59.94 degrees, whose cosine differs from
// 0.5 by 0.18 %, more than class 0.2 S allows. The set power must be the
// played one, or a perfect chip would read as out of class.
TEST(AccuracyCurves, ErrorIsMeasuredOverSetPowerReferredToTheReferencePoint) {
    EXPECT_NEAR(bench::played_lag(60), 682 * 360.0 / 4096, 1e-12);
    EXPECT_NEAR(bench::played_lag(-37), 3675 * 360.0 / 4096 - 360, 1e-12);
    EXPECT_NEAR(bench::played_amplitude(2048), 4194303 / 8388607.0, 1e-15);

    LogSpec spec;
    spec.phases = {-37, 0, 60};
    spec.currents = {41, 205, 410, 2048, 4096};
    spec.error_percent = {{{0, 2048}, 0.1},  {{0, 41}, 0.35},  {{0, 4096}, -0.05},
                          {{60, 2048}, 0.4}, {{60, 205}, 0.9}, {{-37, 410}, -0.2}};
    const bench::SweepRun run = bench::parse_sweep_log(write_log(spec));
    const auto curves = bench::accuracy_curves(run, {0, 2048}, AccuracyClass::Class02S);
    ASSERT_EQ(curves.problem, "");
    auto expected = [&](int phase, int current) {
        const auto e = spec.error_percent.find({phase, current});
        const double error = e == spec.error_percent.end() ? 0.0 : e->second;
        return 100.0 * ((1 + error / 100.0) / 1.001 - 1.0); // the reference read 0.1 % high
    };
    const std::pair<PowerFactorCase, int> blocks[] = {
        {PowerFactorCase::Unity, 0},
        {PowerFactorCase::HalfInductive, 60},
        {PowerFactorCase::EightTenthsCapacitive, -37}};
    for (const auto& [pf, phase] : blocks) {
        const bench::ErrorCurve& c = curve(curves, pf);
        ASSERT_TRUE(c.found) << bench::power_factor_name(pf);
        EXPECT_EQ(c.phase_degrees, phase);
        ASSERT_EQ(c.points.size(), spec.currents.size());
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            const bench::ErrorPoint& p = c.points[i];
            EXPECT_EQ(p.current_setting, spec.currents[i]);
            // The log holds the power to six decimals (and the frame to
            // 2^-23), the point's and the reference's: at 1 % of the
            // current that is 0.02 % of it, at the reference 0.0005 %.
            EXPECT_NEAR(p.error_percent, expected(phase, p.current_setting),
                        100.0 * 6e-7 / p.measured + 6e-4)
                << bench::power_factor_name(pf) << " at " << p.current_setting;
            EXPECT_NEAR(p.current_percent,
                        100.0 * bench::played_amplitude(p.current_setting) /
                            bench::played_amplitude(2048),
                        1e-9);
        }
    }
    EXPECT_NEAR(curve(curves, PowerFactorCase::Unity).points[3].error_percent, 0.0, 1e-4)
        << "the reference point itself";
}

TEST(AccuracyCurves, SaysWhereACurveLeavesTheClass) {
    LogSpec spec;
    spec.phases = {0, 60};
    spec.currents = {41, 205, 410, 2048, 4096};
    // Referred to 4096 the steps are 1, 5, 10, 50 and 100 % of In. Class
    // 0.2 S at PF 1: from 1 % +/-0.4, from 5 % +/-0.2; at PF 0.5
    // inductive: from 2 % +/-0.5, from 10 % +/-0.3.
    spec.error_percent = {
        {{0, 41}, 0.45}, {{0, 2048}, -0.25}, {{60, 205}, 0.45}, {{60, 410}, 0.33}};
    const auto run = bench::parse_sweep_log(write_log(spec));
    const auto curves = bench::accuracy_curves(run, {0, 4096}, AccuracyClass::Class02S);
    const auto& unity = curve(curves, PowerFactorCase::Unity);
    ASSERT_EQ(unity.points.size(), 5u);
    const bool unity_outside[] = {true, false, false, true, false};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(unity.points[i].outside, unity_outside[i]) << unity.points[i].current_setting;
    }
    // The log holds the power to six decimals: at 1 % of the current
    // that is +/-0.02 % of it.
    EXPECT_NEAR(unity.points[0].error_percent, 0.45, 0.03);
    const std::string leaves = "leaves class 0.2 S at 1.0 %, 50 % of the reference current; "
                               "largest error +0.4";
    EXPECT_EQ(bench::curve_summary(unity, AccuracyClass::Class02S).substr(0, leaves.size()),
              leaves);
    const auto& inductive = curve(curves, PowerFactorCase::HalfInductive);
    ASSERT_EQ(inductive.points.size(), 5u);
    EXPECT_FALSE(inductive.points[0].limit.has_value()) << "1 % lies below the table at PF 0.5";
    EXPECT_EQ(inductive.points[1].limit, 0.5);
    EXPECT_FALSE(inductive.points[1].outside);
    EXPECT_EQ(inductive.points[2].limit, 0.3);
    EXPECT_TRUE(inductive.points[2].outside);
    EXPECT_EQ(bench::curve_summary(curve(curves, PowerFactorCase::EightTenthsCapacitive),
                                   AccuracyClass::Class02S),
              "no phase block within 3 deg of -36.9 deg lag");

    const auto wider = bench::accuracy_curves(run, {0, 4096}, AccuracyClass::Class05S);
    const std::string within = "within class 0.5 S from 1.0 % to 100 % of the reference "
                               "current; largest error +0.4";
    EXPECT_EQ(bench::curve_summary(curve(wider, PowerFactorCase::Unity), AccuracyClass::Class05S)
                  .substr(0, within.size()),
              within);
}

// A sweep with a fine phase step has several blocks near each power
// factor: the curve is the nearest one's; none lies beyond 3 degrees.
TEST(AccuracyCurves, EachPowerFactorTakesItsNearestPhaseBlock) {
    LogSpec spec;
    spec.phases = {-39, -37, -35, -2, 1, 58, 60, 62};
    spec.currents = {2048};
    const auto run = bench::parse_sweep_log(write_log(spec));
    const auto curves = bench::accuracy_curves(run, {1, 2048}, AccuracyClass::Class05S);
    EXPECT_EQ(curve(curves, PowerFactorCase::Unity).phase_degrees, 1);
    EXPECT_EQ(curve(curves, PowerFactorCase::HalfInductive).phase_degrees, 60);
    EXPECT_EQ(curve(curves, PowerFactorCase::EightTenthsCapacitive).phase_degrees, -37);

    // A log cut short just after a phase line: that empty block is not
    // taken over a nearby one that holds steps.
    spec.phases = {0, 59};
    const auto cut = bench::accuracy_curves(
        bench::parse_sweep_log(write_log(spec) + bench::phase_header("12-13-2026", "14:31:00", 60)),
        {0, 2048}, AccuracyClass::Class05S);
    EXPECT_EQ(curve(cut, PowerFactorCase::HalfInductive).phase_degrees, 59);
    EXPECT_EQ(curve(cut, PowerFactorCase::HalfInductive).points.size(), 1u);

    spec.phases = {4, 64, -41};
    const auto far = bench::accuracy_curves(bench::parse_sweep_log(write_log(spec)), {4, 2048},
                                            AccuracyClass::Class05S);
    for (const auto& c : far.curves) {
        EXPECT_FALSE(c.found) << bench::power_factor_name(c.pf);
    }
}

TEST(AccuracyCurves, TheReferenceMustBeAStepThatCarriesPower) {
    LogSpec spec;
    spec.phases = {0, 90};
    spec.currents = {0, 1000};
    const auto run = bench::parse_sweep_log(write_log(spec));
    EXPECT_EQ(bench::accuracy_curves(run, {0, 1500}, AccuracyClass::Class1Direct).problem,
              "The log has no step at the reference point.");
    for (const bench::Reference& r : {bench::Reference{90, 1000}, bench::Reference{0, 0}}) {
        EXPECT_EQ(bench::accuracy_curves(run, r, AccuracyClass::Class1Direct).problem,
                  "The reference point must carry power: a current above 0 and a power factor "
                  "of at least 0.25.");
    }
    const auto curves = bench::accuracy_curves(run, {0, 1000}, AccuracyClass::Class1Direct);
    EXPECT_EQ(curve(curves, PowerFactorCase::Unity).points.size(), 1u)
        << "a step of no current has no error to give";
}

// The limits of each class at its table's boundary currents: the lowest
// current (just below: none), where it narrows (just below: the wider).
TEST(AccuracyClassLimits, AtTheTablesBoundaries) {
    struct Case {
        AccuracyClass c;
        PowerFactorCase pf;
        double ratio;
        std::optional<double> limit;
    };
    const auto none = std::nullopt;
    const auto U = PowerFactorCase::Unity, L = PowerFactorCase::HalfInductive,
               C = PowerFactorCase::EightTenthsCapacitive;
    const Case cases[] = {
        {AccuracyClass::Class02S, U, 0.0099, none},
        {AccuracyClass::Class02S, U, 0.01, 0.4},
        {AccuracyClass::Class02S, U, 0.0499, 0.4},
        {AccuracyClass::Class02S, U, 0.05, 0.2},
        {AccuracyClass::Class02S, U, 1.2, 0.2},
        {AccuracyClass::Class02S, L, 0.0199, none},
        {AccuracyClass::Class02S, L, 0.02, 0.5},
        {AccuracyClass::Class02S, C, 0.099, 0.5},
        {AccuracyClass::Class02S, C, 0.1, 0.3},
        {AccuracyClass::Class05S, U, 0.01, 1.0},
        {AccuracyClass::Class05S, U, 0.05, 0.5},
        {AccuracyClass::Class05S, L, 0.02, 1.0},
        {AccuracyClass::Class05S, C, 0.1, 0.6},
        {AccuracyClass::Class1Direct, U, 0.0499, none},
        {AccuracyClass::Class1Direct, U, 0.05, 1.5},
        {AccuracyClass::Class1Direct, U, 0.1, 1.0},
        {AccuracyClass::Class1Direct, L, 0.099, none},
        {AccuracyClass::Class1Direct, L, 0.1, 1.5},
        {AccuracyClass::Class1Direct, C, 0.199, 1.5},
        {AccuracyClass::Class1Direct, C, 0.2, 1.0},
        {AccuracyClass::Class1Transformer, U, 0.02, 1.5},
        {AccuracyClass::Class1Transformer, U, 0.05, 1.0},
        {AccuracyClass::Class1Transformer, L, 0.0499, none},
        {AccuracyClass::Class1Transformer, C, 0.05, 1.5},
        {AccuracyClass::Class1Transformer, C, 0.1, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bench::error_limit(c.c, c.pf, c.ratio), c.limit)
            << bench::class_name(c.c) << ", " << bench::power_factor_name(c.pf) << " at "
            << c.ratio;
    }
    // A setting of 5 % of the reference plays a few parts per million
    // below 5 %: it still meets the narrower limit, as the person who set
    // it meant.
    const double five_percent = bench::played_amplitude(100) / bench::played_amplitude(2000);
    ASSERT_LT(five_percent, 0.05);
    EXPECT_EQ(bench::error_limit(AccuracyClass::Class02S, U, five_percent), 0.2);
}

TEST(AccuracyCsv, WritesAHeaderWithUnitsAndOneRowPerPoint) {
    LogSpec spec;
    spec.phases = {0, 60};
    spec.currents = {20, 205, 2048};
    const auto run = bench::parse_sweep_log(write_log(spec));
    const auto curves = bench::accuracy_curves(run, {0, 2048}, AccuracyClass::Class05S);
    const std::string path = ::testing::TempDir() + "accuracy.csv";
    std::string message;
    ASSERT_TRUE(bench::write_accuracy_csv(path, curves, AccuracyClass::Class05S, &message))
        << message;
    std::ifstream in(path);
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);) {
        rows.push_back(line);
    }
    ASSERT_EQ(rows.size(), 1u + 6u);
    EXPECT_EQ(rows[0], "power factor,phase set (deg),lag played (deg),Gen_I (/4096),current (% "
                       "of reference),measured power (of full scale),set power (of full "
                       "scale),error (%),class 0.5 S limit (+/- %),within limit");
    EXPECT_EQ(rows[1].substr(0, 12), "PF 1,0,0.000");
    EXPECT_NE(rows[1].find(",not covered"), std::string::npos) << "20 is below 1 % of 2048";
    EXPECT_NE(rows[3].find(",0.50,yes"), std::string::npos) << rows[3];
    EXPECT_EQ(rows[4].substr(0, 21), "PF 0.5 inductive,60,5");
}

TEST(AccuracyCsv, APathThatCannotBeWrittenGivesAMessage) {
    bench::AccuracyCurves curves;
    curves.curves[0].found = true;
    curves.curves[0].points.resize(3);
    for (const std::string& path :
         {std::string("/nonexistent/curves.csv"), ::testing::TempDir(), std::string("/dev/full")}) {
        std::string message;
        EXPECT_FALSE(bench::write_accuracy_csv(path, curves, AccuracyClass::Class02S, &message))
            << path;
        EXPECT_EQ(message, "The curves could not be written to \"" + path + "\".");
    }
}

} // namespace
