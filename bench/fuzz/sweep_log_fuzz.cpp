// A sweep log read back, as the accuracy panel reads one: every step kept
// must come from a line of the input, a skipped line must be named, and
// the curves computed from whatever was kept must be numbers.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bench/accuracy.h"
#include "bench/sweep_log_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bench::SweepRun run = bench::parse_sweep_log(text);
    const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    if ((run.bad_lines > 0) != (run.first_bad_line > 0) || run.first_bad_line > lines) {
        __builtin_trap();
    }
    for (const auto& phase : run.phases) {
        for (const auto& step : phase.steps) {
            if (step.line < 1 || step.line > lines || !std::isfinite(step.active_power)) {
                __builtin_trap();
            }
        }
    }
    for (const auto& phase : run.phases) {
        if (phase.steps.empty()) {
            continue;
        }
        const bench::Reference reference{phase.degrees, phase.steps.front().current_setting};
        const bench::AccuracyCurves curves =
            bench::accuracy_curves(run, reference, bench::AccuracyClass::Class02S);
        for (const auto& curve : curves.curves) {
            for (const auto& p : curve.points) {
                if (!std::isfinite(p.error_percent) || !std::isfinite(p.current_percent)) {
                    __builtin_trap();
                }
            }
            (void)bench::curve_summary(curve, bench::AccuracyClass::Class02S);
        }
        break;
    }
    return 0;
}
