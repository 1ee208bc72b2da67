#include "bench/accuracy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "bench/bench.h"
#include "bench/generator_commands.h"

namespace bench {

namespace {

// A class's limits at one power factor: none below `lowest`, `wide` from
// there up to `narrow`, `limit` from `narrow` on (up to Imax).
struct LimitRow {
    double lowest, narrow, wide, limit;
};

// Percentage error limits for single-phase meters (and polyphase meters
// with balanced loads):
//   classes 0.2 S and 0.5 S: IEC 62053-22:2003, Table 4 (currents as
//     fractions of In);
//   class 1: IEC 62053-21:2003, Table 6 (direct connection against Ib,
//     transformer operation against In).
// The first row of each pair is power factor 1, the second 0.5 inductive
// and 0.8 capacitive, which the tables give the same limits.
constexpr LimitRow kUnity[kAccuracyClasses] = {
    {0.01, 0.05, 0.4, 0.2}, // 0.2 S: 0.01 In <= I < 0.05 In +/-0.4; 0.05 In <= I <= Imax +/-0.2
    {0.01, 0.05, 1.0, 0.5}, // 0.5 S
    {0.05, 0.10, 1.5, 1.0}, // 1, direct: 0.05 Ib <= I < 0.1 Ib +/-1.5; 0.1 Ib <= I <= Imax +/-1.0
    {0.02, 0.05, 1.5, 1.0}, // 1, transformer-operated
};
constexpr LimitRow kReactive[kAccuracyClasses] = {
    {0.02, 0.10, 0.5, 0.3}, // 0.2 S: 0.02 In <= I < 0.1 In +/-0.5; 0.1 In <= I <= Imax +/-0.3
    {0.02, 0.10, 1.0, 0.6}, // 0.5 S
    {0.10, 0.20, 1.5, 1.0}, // 1, direct: 0.1 Ib <= I < 0.2 Ib +/-1.5; 0.2 Ib <= I <= Imax +/-1.0
    {0.05, 0.10, 1.5, 1.0}, // 1, transformer-operated
};

const LimitRow& row(AccuracyClass c, PowerFactorCase pf) {
    const int i = std::clamp(static_cast<int>(c), 0, kAccuracyClasses - 1);
    return pf == PowerFactorCase::Unity ? kUnity[i] : kReactive[i];
}

// The generator truncates each amplitude, so a setting of exactly 5 % of
// the reference plays a few parts per million below 5 % (the smallest
// settings up to 1/2048 of themselves low): a current within 0.1 % of a
// boundary counts as at it (settings lie 1/4096 of full scale apart, so
// one meant to lie below a boundary is seldom that close to it).
constexpr double kBoundarySlack = 1e-3;

bool at_or_above(double ratio, double boundary) {
    return ratio >= boundary * (1.0 - kBoundarySlack);
}

uint32_t field24(const uint8_t* bytes) {
    return bytes[0] | (bytes[1] << 8) | (static_cast<uint32_t>(bytes[2]) << 16);
}

std::string percent_text(double percent) {
    char text[32];
    std::snprintf(text, sizeof text, percent < 9.95 ? "%.1f %%" : "%.0f %%", percent);
    return text;
}

std::string signed_percent(double percent) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.3f %%", percent);
    return text;
}

} // namespace

std::string class_name(AccuracyClass c) {
    switch (c) {
    case AccuracyClass::Class02S:
        return "0.2 S";
    case AccuracyClass::Class05S:
        return "0.5 S";
    case AccuracyClass::Class1Direct:
        return "1 (direct connection)";
    case AccuracyClass::Class1Transformer:
        return "1 (transformer-operated)";
    }
    return "?";
}

std::string power_factor_name(PowerFactorCase pf) {
    switch (pf) {
    case PowerFactorCase::Unity:
        return "PF 1";
    case PowerFactorCase::HalfInductive:
        return "PF 0.5 inductive";
    case PowerFactorCase::EightTenthsCapacitive:
        return "PF 0.8 capacitive";
    }
    return "?";
}

double nominal_lag(PowerFactorCase pf) {
    switch (pf) {
    case PowerFactorCase::Unity:
        return 0.0;
    case PowerFactorCase::HalfInductive:
        return 60.0;
    case PowerFactorCase::EightTenthsCapacitive:
        return -std::acos(0.8) * 180.0 / std::numbers::pi;
    }
    return 0.0;
}

std::optional<double> error_limit(AccuracyClass c, PowerFactorCase pf, double current_ratio) {
    const LimitRow& r = row(c, pf);
    if (!at_or_above(current_ratio, r.lowest)) {
        return std::nullopt;
    }
    return at_or_above(current_ratio, r.narrow) ? r.limit : r.wide;
}

double lowest_current(AccuracyClass c, PowerFactorCase pf) {
    return row(c, pf).lowest;
}

double narrowing_current(AccuracyClass c, PowerFactorCase pf) {
    return row(c, pf).narrow;
}

double played_amplitude(int setting) {
    const AmplitudeCommand command = amplitude_command(std::clamp(setting, 0, 4096), 0);
    return field24(command.data() + 1) / 8388607.0;
}

double played_lag(int degrees) {
    const PhaseCommand command = phase_command(std::clamp(degrees, -360, 360));
    const double lag = field24(command.data() + 1) * 360.0 / table_size;
    return lag > 180.0 ? lag - 360.0 : lag;
}

AccuracyCurves accuracy_curves(const SweepRun& run, const Reference& reference, AccuracyClass c) {
    AccuracyCurves result;
    // The voltage is the same in every step, so the referred error does
    // not depend on it; without the VOLTAGE line the set power is given
    // for a full-scale voltage.
    const double voltage = run.voltage_setting ? played_amplitude(*run.voltage_setting) : 1.0;
    auto set_power = [&](int phase_degrees, int current_setting) {
        const double lag = played_lag(phase_degrees) * std::numbers::pi / 180.0;
        return played_amplitude(current_setting) * voltage * std::cos(lag) / 2.0;
    };

    const SweepStep* ref = nullptr;
    for (const auto& phase : run.phases) {
        if (phase.degrees != reference.phase_degrees) {
            continue;
        }
        for (const auto& step : phase.steps) {
            if (step.current_setting == reference.current_setting) {
                ref = &step;
                break;
            }
        }
        if (ref != nullptr) {
            break;
        }
    }
    if (ref == nullptr) {
        result.problem = "The log has no step at the reference point.";
        return result;
    }
    const double ref_set = set_power(reference.phase_degrees, reference.current_setting);
    if (std::cos(played_lag(reference.phase_degrees) * std::numbers::pi / 180.0) < 0.25 ||
        reference.current_setting <= 0 || ref_set <= 0 || ref->active_power <= 0) {
        result.problem = "The reference point must carry power: a current above 0 and a power "
                         "factor of at least 0.25.";
        return result;
    }
    const double ref_ratio = ref->active_power / ref_set;
    const double ref_amplitude = played_amplitude(reference.current_setting);

    for (int i = 0; i < kPowerFactorCases; ++i) {
        ErrorCurve& curve = result.curves[i];
        curve.pf = static_cast<PowerFactorCase>(i);
        const SweepPhase* best = nullptr;
        double best_distance = kLagTolerance;
        for (const auto& phase : run.phases) {
            if (phase.steps.empty()) {
                continue; // a log cut short after a phase line: the block has nothing to show
            }
            const double distance = std::fabs(played_lag(phase.degrees) - nominal_lag(curve.pf));
            if (distance <= best_distance && (best == nullptr || distance < best_distance)) {
                best = &phase;
                best_distance = distance;
            }
        }
        if (best == nullptr) {
            continue;
        }
        curve.found = true;
        curve.phase_degrees = best->degrees;
        for (const auto& step : best->steps) {
            const double set = set_power(best->degrees, step.current_setting);
            if (step.current_setting <= 0 || set <= 0) {
                continue; // no power set: no error to give
            }
            ErrorPoint p;
            p.current_setting = step.current_setting;
            const double ratio = played_amplitude(step.current_setting) / ref_amplitude;
            p.current_percent = 100.0 * ratio;
            p.measured = step.active_power;
            p.set = set;
            p.error_percent = 100.0 * (step.active_power / set / ref_ratio - 1.0);
            p.limit = error_limit(c, curve.pf, ratio);
            p.outside = p.limit && std::fabs(p.error_percent) > *p.limit;
            p.line = step.line;
            curve.points.push_back(p);
        }
        std::stable_sort(curve.points.begin(), curve.points.end(),
                         [](const ErrorPoint& a, const ErrorPoint& b) {
                             return a.current_percent < b.current_percent;
                         });
    }
    return result;
}

std::string curve_summary(const ErrorCurve& curve, AccuracyClass c) {
    if (!curve.found) {
        char text[128];
        std::snprintf(text, sizeof text, "no phase block within %.0f deg of %.1f deg lag",
                      kLagTolerance, nominal_lag(curve.pf));
        return text;
    }
    const std::string name = "class " + class_name(c);
    std::vector<const ErrorPoint*> covered, outside;
    for (const auto& p : curve.points) {
        if (p.limit) {
            covered.push_back(&p);
        }
        if (p.outside) {
            outside.push_back(&p);
        }
    }
    if (covered.empty()) {
        return "no step at a current the limits of " + name + " cover";
    }
    const ErrorPoint* worst = *std::max_element(
        covered.begin(), covered.end(), [](const ErrorPoint* a, const ErrorPoint* b) {
            return std::fabs(a->error_percent) < std::fabs(b->error_percent);
        });
    const std::string largest = "largest error " + signed_percent(worst->error_percent) + " at " +
                                percent_text(worst->current_percent);
    if (outside.empty()) {
        return "within " + name + " from " + percent_text(covered.front()->current_percent) +
               " to " + percent_text(covered.back()->current_percent) +
               " of the reference current; " + largest;
    }
    std::string where;
    for (const ErrorPoint* p : outside) {
        where += (where.empty() ? "" : ", ") + percent_text(p->current_percent);
    }
    return "leaves " + name + " at " + where + " of the reference current; " + largest;
}

} // namespace bench
