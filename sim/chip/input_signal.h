// What the engineer connects to the chip's inputs on the simulated bench:
// the power line, a DC level, nothing, or the signal a calibration
// expects. The program's simulated-bench panel and simboard share these
// settings.
#pragma once

#include <memory>
#include <string>

#include "sim/chip/analog_source.h"

namespace sim {

enum class InputKind {
    Line,      // the bench's power line (or the test board's generator while it runs)
    Dc,        // a DC level on each input
    Zero,      // inputs shorted: DC and AC offset calibrations
    DcGainCal, // +0.5 of full scale DC on both inputs: DC gain calibrations
    AcGainCal, // a clean 50 Hz sine of peak 0.5 on both inputs: AC gain calibrations
};

struct InputSettings {
    InputKind kind = InputKind::Line;
    LineSource::Settings line; // Line
    double dc_current = 0.0;   // Dc, fractions of full scale
    double dc_voltage = 0.0;
};

// The source for a kind other than Line; null for Line (the bench's own).
std::shared_ptr<AnalogSource> MakeInputSource(const InputSettings& settings);

// The kind's name on simboard's command line: line, dc, zero, dc-gain,
// ac-gain. Parse returns false for an unknown name.
const char* InputKindName(InputKind kind);
bool ParseInputKind(const std::string& name, InputKind* kind);

// One simboard option (--inputs, --frequency, --current-peak,
// --voltage-peak, --lag, --harmonic3 (both inputs), --current-harmonicN and
// --voltage-harmonicN for N = 2..7, --harmonics none (a pure line),
// --dc-current, --dc-voltage) with its value. False for an unknown option or a value that is not a
// number in range (peaks and DC levels within -1..1, frequency 1..1000 Hz).
bool ApplyInputOption(const std::string& option, const std::string& value, InputSettings* settings);

} // namespace sim
