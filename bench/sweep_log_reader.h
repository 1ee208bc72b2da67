// Reads a sweep log back (the lines bench/sweep_log.h writes), so that a
// run, old or new, can be evaluated again. A line it cannot read is
// skipped and the first such line named; everything it can read is kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// One amplitude step: the current setting and the chip's results that the
// accuracy curves use, as logged (fractions of full scale).
struct SweepStep {
    int current_setting = 0; // Gen_I, in 1/4096 of full scale
    double rms_current = 0;
    double rms_voltage = 0;
    double active_power = 0; // AVG_PWR
    double power_factor = 0;
    int line = 0; // where it stands in the log, from 1
};

// One phase block: the lag the generator was set to and its steps.
struct SweepPhase {
    int degrees = 0; // current lag positive, as set on the panel
    std::vector<SweepStep> steps;
};

struct SweepRun {
    std::optional<int> voltage_setting; // the VOLTAGE line's value, when read
    std::vector<SweepPhase> phases;
    int bad_lines = 0;      // lines that could not be read
    int first_bad_line = 0; // the first of them, from 1; 0 when none
    std::string first_bad_reason;
    int steps() const;
};

// Parses a whole log. A last line without its line end is a line cut
// short (a sweep whose file was cut off) and is not read.
SweepRun parse_sweep_log(std::string_view text);

// Logs larger than this are refused rather than read into memory: a sweep
// of every phase and amplitude the panel allows writes far less.
constexpr std::size_t kMaxSweepLogBytes = 64u << 20;

// Reads and parses the file at `path`. False with *message set when the
// file cannot be opened or read whole, or is too large; *run is then left
// as it was.
bool read_sweep_log(const std::string& path, SweepRun* run, std::string* message);

} // namespace bench
