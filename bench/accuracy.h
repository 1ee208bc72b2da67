// Error curves from a sweep, as meter engineers read them: the error of
// the measured active power against what the generator was set to, over
// current, at the power factors the meter standards test, referred to a
// reference point as a meter's calibration does, against the limits of an
// accuracy class. Pure functions.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "bench/sweep_log_reader.h"

namespace bench {

// The classes whose limits can be drawn; the order is the panel's.
enum class AccuracyClass {
    Class02S,          // IEC 62053-22, 0.2 S
    Class05S,          // IEC 62053-22, 0.5 S
    Class1Direct,      // IEC 62053-21, class 1, direct connection (against Ib)
    Class1Transformer, // IEC 62053-21, class 1, transformer-operated (against In)
};
constexpr int kAccuracyClasses = 4;
std::string class_name(AccuracyClass c);

// The power factors the standards give limits at; the order is the panel's.
enum class PowerFactorCase { Unity, HalfInductive, EightTenthsCapacitive };
constexpr int kPowerFactorCases = 3;
std::string power_factor_name(PowerFactorCase pf);
// The current's lag that gives it, in degrees (current lag positive, so a
// capacitive load's current leads: a negative lag).
double nominal_lag(PowerFactorCase pf);

// The percentage error limit (+/-) of a class at a current given as a
// fraction of the reference current (In, or Ib for direct connection);
// nothing below the lowest current the class's table covers. The table
// stops at Imax, which a sweep log does not know: every current above the
// reference is taken to lie below it.
std::optional<double> error_limit(AccuracyClass c, PowerFactorCase pf, double current_ratio);
// Where the table starts and where its limit narrows, as fractions of the
// reference current.
double lowest_current(AccuracyClass c, PowerFactorCase pf);
double narrowing_current(AccuracyClass c, PowerFactorCase pf);

// What the generator plays for a panel setting, after its own rounding
// (bench/generator_commands.h, in single precision as the generator
// expects): the amplitude as a fraction of the table's peak, and the lag in
// degrees, in (-180, 180]. Settings outside the panel's ranges (0 to 4096,
// -360 to 360 degrees) are taken at the nearest end.
double played_amplitude(int setting);
double played_lag(int degrees);

struct ErrorPoint {
    int current_setting = 0;
    double current_percent = 0; // of the reference current
    double measured = 0;        // AVG_PWR, fraction of full-scale power
    double set = 0; // what the generator was set to: Ipk Vpk cos(lag) / 2 for a full-scale table
    double error_percent = 0; // referred to the reference point
    std::optional<double> limit;
    bool outside = false;
    int line = 0;
};

struct ErrorCurve {
    PowerFactorCase pf = PowerFactorCase::Unity;
    bool found = false;    // the log has a phase block near the power factor's lag
    int phase_degrees = 0; // that block's setting
    std::vector<ErrorPoint> points;
};

struct Reference {
    int phase_degrees = 0;
    int current_setting = 0;
};

struct AccuracyCurves {
    std::array<ErrorCurve, kPowerFactorCases> curves;
    std::string problem; // why no curve could be computed; empty when they were
};

// A phase block stands for a power factor when its played lag lies within
// this many degrees of the power factor's.
constexpr double kLagTolerance = 3.0;

// The curves of the log's blocks nearest each power factor, each point's
// ratio of measured to set power divided by the reference point's. The
// reference must be a step of the log with power: a lag whose cosine is at
// least 0.25 and a current above 0, measured above 0.
AccuracyCurves accuracy_curves(const SweepRun& run, const Reference& reference, AccuracyClass c);

// One line on a curve against its class: "within class 0.5 S from 5.0 % to
// 120 % of the reference current; largest error +0.12 % at 5.0 %", or where
// it leaves the limits.
std::string curve_summary(const ErrorCurve& curve, AccuracyClass c);

} // namespace bench
