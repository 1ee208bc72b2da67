/*
 * Computes a power-line waveform: each sample copies the settings under the lock, so set can run
 * from another thread meanwhile, then sums the fundamental and harmonics 2 to 7, scaled by the
 * peaks.
 */
#include "sim/chip/analog_source.h"

#include <cmath>
#include <numbers>

namespace sim {

void LineSource::sample(double t, double* current, double* voltage) {
    Settings s;
    {
        std::lock_guard guard(lock_);
        // Copied so the sums below run without holding the lock.
        s = settings_;
    }
    if (!s.on) {
        *current = 0;
        *voltage = 0;
        return;
    }
    const double w = 2 * std::numbers::pi * s.frequency;
    const double lag = s.current_lag_deg * std::numbers::pi / 180.0;
    double i = std::sin(w * t - lag);
    double v = std::sin(w * t);
    for (int h = 2; h <= 7; ++h) {
        // Harmonic h is delayed by h times the lag, shifting with the current's fundamental.
        i += s.current_harmonics[h - 2] * std::sin(h * (w * t - lag));
        v += s.voltage_harmonics[h - 2] * std::sin(h * w * t);
    }
    *current = s.current_peak * i;
    *voltage = s.voltage_peak * v;
}

void LineSource::set(const Settings& settings) {
    std::lock_guard guard(lock_);
    settings_ = settings;
}

LineSource::Settings LineSource::settings() const {
    std::lock_guard guard(lock_);
    return settings_;
}

} // namespace sim
