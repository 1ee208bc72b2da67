/*
 * Turns simboard's input options into InputSettings and builds the analog source for the chosen
 * kind. ApplyInputOption parses one option at a time into the settings and checks the range of
 * each number through number(). MakeInputSource then maps the kind to a DC source or the
 * calibration sine, or returns null for Line, where the caller keeps the bench's own source.
 * InputKindName and ParseInputKind share one name table, so each of the five kinds' printed names
 * parses back to that kind.
 */
#include "sim/chip/input_signal.h"

#include <cmath>
#include <cstdlib>

namespace sim {

namespace {

constexpr double kCalibrationLevel = 0.5; // the chip's gain calibration target

// Accepts only a string that strtod consumes to its end, that is finite, and that lies within
// low..high inclusive. So "1.5x", "inf" and "nan" fail. On failure *value is left untouched, so a
// rejected option keeps the earlier setting.
bool number(const std::string& text, double low, double high, double* value) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The empty check is needed because strtod on "" leaves end at the terminator and returns 0,
    // which would otherwise pass as the number 0.
    if (text.empty() || *end != '\0' || !std::isfinite(v) || v < low || v > high) {
        return false;
    }
    *value = v;
    return true;
}

// The AC gain calibration's input is an in-phase 50 Hz sine of peak 0.5 on both inputs. Its
// harmonics are cleared, so the RMS is exactly 0.5/sqrt(2).
LineSource::Settings calibration_sine() {
    LineSource::Settings s;
    s.frequency = 50.0;
    s.current_peak = s.voltage_peak = kCalibrationLevel;
    s.current_lag_deg = 0.0;
    s.current_harmonics = {};
    s.voltage_harmonics = {};
    return s;
}

} // namespace

// Only Dc reads the settings' DC levels, and no kind reads settings.line. The engineer's line and
// DC options therefore cannot disturb a Zero or calibration input.
std::shared_ptr<AnalogSource> MakeInputSource(const InputSettings& settings) {
    switch (settings.kind) {
    case InputKind::Line:
        return nullptr;
    case InputKind::Dc:
        return std::make_shared<DcSource>(settings.dc_current, settings.dc_voltage);
    case InputKind::Zero:
        return std::make_shared<DcSource>(0.0, 0.0);
    case InputKind::DcGainCal:
        return std::make_shared<DcSource>(kCalibrationLevel, kCalibrationLevel);
    case InputKind::AcGainCal:
        return std::make_shared<LineSource>(calibration_sine());
    }
    // Reached only for a value outside the enum's named kinds.
    return nullptr;
}

const char* InputKindName(InputKind kind) {
    switch (kind) {
    case InputKind::Line:
        return "line";
    case InputKind::Dc:
        return "dc";
    case InputKind::Zero:
        return "zero";
    case InputKind::DcGainCal:
        return "dc-gain";
    case InputKind::AcGainCal:
        return "ac-gain";
    }
    return "?";
}

// Compares exactly and case-sensitively with each kind's name. *kind is written only on a match.
bool ParseInputKind(const std::string& name, InputKind* kind) {
    for (InputKind k : {InputKind::Line, InputKind::Dc, InputKind::Zero, InputKind::DcGainCal,
                        InputKind::AcGainCal}) {
        if (name == InputKindName(k)) {
            *kind = k;
            return true;
        }
    }
    return false;
}

// Each handled option returns at once, so an unknown option falls through to false. The settings
// change only when the value parses and lies in range.
bool ApplyInputOption(const std::string& option, const std::string& value,
                      InputSettings* settings) {
    auto& line = settings->line;
    if (option == "--inputs") {
        return ParseInputKind(value, &settings->kind);
    }
    if (option == "--frequency") {
        return number(value, 1.0, 1000.0, &line.frequency);
    }
    if (option == "--current-peak") {
        return number(value, 0.0, 1.0, &line.current_peak);
    }
    if (option == "--voltage-peak") {
        return number(value, 0.0, 1.0, &line.voltage_peak);
    }
    if (option == "--lag") {
        return number(value, -180.0, 180.0, &line.current_lag_deg);
    }
    if (option == "--harmonic3") {
        // Third harmonic of both inputs, relative to the fundamental.
        double h = 0;
        if (!number(value, 0.0, 1.0, &h)) {
            return false;
        }
        // Index 1 is the third harmonic because the arrays start at the second harmonic: the index
        // is N - 2, as in the loop below.
        line.current_harmonics[1] = line.voltage_harmonics[1] = h;
        return true;
    }
    // One harmonic of one input, 2 to 7, relative to the fundamental:
    // --current-harmonic5 0.01.
    for (const char* input : {"--current-harmonic", "--voltage-harmonic"}) {
        const std::string stem = input;
        // The option must be the stem plus one digit 2..7. So "--current-harmonic5" sets index 3,
        // while "--current-harmonic8" or "--current-harmonic10" fall through and end as false.
        if (option.size() == stem.size() + 1 && option.compare(0, stem.size(), stem) == 0 &&
            option.back() >= '2' && option.back() <= '7') {
            auto& levels =
                stem == "--current-harmonic" ? line.current_harmonics : line.voltage_harmonics;
            return number(value, 0.0, 1.0, &levels[option.back() - '2']);
        }
    }
    if (option == "--harmonics") {
        // "none": a pure line, the fundamental alone.
        if (value != "none") {
            return false;
        }
        line.current_harmonics.fill(0.0);
        line.voltage_harmonics.fill(0.0);
        return true;
    }
    if (option == "--dc-current") {
        // DC levels are signed, unlike the peaks, so -1..1 covers both polarities of full scale.
        return number(value, -1.0, 1.0, &settings->dc_current);
    }
    if (option == "--dc-voltage") {
        return number(value, -1.0, 1.0, &settings->dc_voltage);
    }
    return false;
}

} // namespace sim
