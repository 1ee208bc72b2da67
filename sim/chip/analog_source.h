// What the chip's two inputs see: instantaneous current and voltage as
// fractions of full scale, at time t (seconds).
#pragma once

#include <array>
#include <memory>
#include <mutex>

namespace sim {

class AnalogSource {
  public:
    virtual ~AnalogSource() = default;
    virtual void sample(double t, double* current, double* voltage) = 0;
};

// A power line: fundamental, a few harmonics, the current lagging the
// voltage by a phase. Settings may change while the chip samples it.
class LineSource : public AnalogSource {
  public:
    struct Settings {
        double frequency = 50.0;   // Hz
        double current_peak = 0.5; // fraction of full scale
        double voltage_peak = 0.7;
        double current_lag_deg = 30.0; // current lags voltage
        // Amplitudes of harmonics 2..7 relative to the fundamental.
        // A real line carries some even harmonics too (rectifier loads).
        std::array<double, 6> current_harmonics{0.004, 0.02, 0.002, 0.01, 0, 0.005};
        std::array<double, 6> voltage_harmonics{0.001, 0.005, 0.0005, 0.002, 0, 0};
        bool on = true;
    };

    LineSource() = default;
    explicit LineSource(const Settings& settings) : settings_(settings) {}

    void sample(double t, double* current, double* voltage) override;
    void set(const Settings& settings);
    Settings settings() const;

  private:
    mutable std::mutex lock_;
    Settings settings_;
};

// Constant inputs, as for DC calibration.
class DcSource : public AnalogSource {
  public:
    DcSource(double current, double voltage) : current_(current), voltage_(voltage) {}
    void sample(double, double* current, double* voltage) override {
        *current = current_;
        *voltage = voltage_;
    }

  private:
    double current_, voltage_;
};

} // namespace sim
