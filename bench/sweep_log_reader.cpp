/*
 * Turns a sweep log's text back into a SweepRun: the VOLTAGE setting, the phase blocks in order
 * with the steps read from their data lines, and a count of unreadable lines with the first one's
 * number and reason. parse_sweep_log classifies each line by its prefix or the phase marker. A
 * data line is kept only after both a phase line and a column header. Any other unreadable line is
 * counted and skipped, and only a final line without a line end stops the parse. read_sweep_log
 * checks the file and its size before reading it whole into memory for the parser.
 */
#include "bench/sweep_log_reader.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace bench {

namespace {

// The columns of a data line (bench/sweep_log.h): Gen_I, then thirteen
// results.
constexpr int kColumns = 14;
// The ranges of the bench panel's amplitude and phase fields.
constexpr int kFullScaleSetting = 4096;
// Phase lines are accepted from -360 to 360 degrees.
constexpr int kTurnDegrees = 360;

// substr clamps to the view's length, so a line shorter than the prefix compares unequal instead
// of throwing.
bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// True for an empty line and for one of spaces and tabs only.
bool blank(std::string_view s) {
    return s.find_first_not_of(" \t") == std::string_view::npos;
}

// True only when the whole field is an int in range: "0410" gives 410, while "41x", " 41", "+41"
// and an overflowing value give false.
bool whole_int(std::string_view s, int* out) {
    const char* last = s.data() + s.size();
    const auto [end, error] = std::from_chars(s.data(), last, *out);
    return error == std::errc() && end == last && !s.empty();
}

// "%lf" and "%+lf" write a sign only for the second; from_chars takes no
// '+', so it is stepped over.
bool whole_double(std::string_view s, double* out) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    const char* last = s.data() + s.size();
    const auto [end, error] = std::from_chars(s.data(), last, *out);
    // from_chars accepts "inf" and "nan", and isfinite turns them away.
    return error == std::errc() && end == last && !s.empty() && std::isfinite(*out);
}

// Splits the line at tabs into exactly 14 fields: Gen_I as an int, the rest as finite doubles.
// Only Gen_I and columns 2 to 5 are kept, and on failure *why says why.
bool parse_step(std::string_view line, SweepStep* step, std::string* why) {
    double values[kColumns] = {};
    int column = 0;
    while (true) {
        const std::size_t tab = line.find('\t');
        const std::string_view field = line.substr(0, tab);
        // Checked before parsing, so a line with a trailing tab (an empty 15th field) reads as
        // "more than 14 columns".
        if (column == kColumns) {
            *why = "more than 14 columns";
            return false;
        }
        // Column 0 goes straight into the step, and values[0] stays unused.
        if (column == 0 ? !whole_int(field, &step->current_setting)
                        : !whole_double(field, &values[column])) {
            *why = "column " + std::to_string(column + 1) + " is not a number";
            return false;
        }
        ++column;
        // With no tab left, field took the rest of the line and it was the last.
        if (tab == std::string_view::npos) {
            break;
        }
        line.remove_prefix(tab + 1);
    }
    if (column != kColumns) {
        *why = "14 columns expected, " + std::to_string(column) + " found";
        return false;
    }
    // Gen_I must lie from 0 to 4096.
    if (step->current_setting < 0 || step->current_setting > kFullScaleSetting) {
        *why = "Gen_I lies outside 0 to 4096";
        return false;
    }
    // Columns 2 to 5 are RMS_I, RMS_V, AVG_PWR and PF in the header phase_header writes. The other
    // nine columns are parsed only so that a damaged line is refused.
    step->rms_current = values[1];
    step->rms_voltage = values[2];
    step->active_power = values[3];
    step->power_factor = values[4];
    return true;
}

} // namespace

// Total step count over all phase blocks.
int SweepRun::steps() const {
    int n = 0;
    for (const auto& phase : phases) {
        n += static_cast<int>(phase.steps.size());
    }
    return n;
}

SweepRun parse_sweep_log(std::string_view text) {
    SweepRun run;
    bool header_seen = false; // the column header of the open phase block
    // Counts every bad line but records only the first: the post-increment tests the count before
    // this line was added.
    auto bad = [&](int number, const std::string& why) {
        if (run.bad_lines++ == 0) {
            run.first_bad_line = number;
            run.first_bad_reason = why;
        }
    };
    // Blank lines are numbered too, so numbers match the file's own lines from 1.
    int number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        const bool cut_short = end == std::string_view::npos;
        // Without a further '\n' the rest is the line and the text is used up, which ends the
        // loop.
        text.remove_prefix(cut_short ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1); // a log copied through a Windows editor
        }
        // The writer's own lines begin and end with blank lines, and a trailing line end leaves
        // nothing after it, so these are skipped even when cut short.
        if (blank(line)) {
            continue;
        }
        // A non-blank last line with no line end is counted bad and not read, even if its text is
        // whole.
        if (cut_short) {
            bad(number, "the line is cut short");
            break;
        }
        // These match the texts voltage_line and phase_header write.
        constexpr std::string_view kVoltage = " VOLTAGE command during this test is ";
        constexpr std::string_view kPhase = "   Generator Phase ";
        constexpr std::string_view kDegrees = " degrees (Curr Lag is positive)";
        if (starts_with(line, kVoltage)) {
            int voltage = 0;
            // voltage_setting is optional, so this tests whether one was read (a setting of 0
            // counts). A VOLTAGE line after a phase block is refused as well.
            if (run.voltage_setting || !run.phases.empty()) {
                bad(number, "a second VOLTAGE line");
            } else if (!whole_int(line.substr(kVoltage.size()), &voltage)) {
                bad(number, "the VOLTAGE setting is not a number");
            } else if (voltage < 0 || voltage > kFullScaleSetting) {
                bad(number, "the VOLTAGE setting lies outside 0 to 4096");
            } else {
                run.voltage_setting = voltage;
            }
        } else if (const std::size_t at = line.find(kPhase); at != std::string_view::npos) {
            std::string_view rest = line.substr(at + kPhase.size());
            const std::size_t unit = rest.find(kDegrees);
            int degrees = 0;
            // The number must be followed by the unit text, which must end the line: "   Generator
            // Phase -37 degrees (Curr Lag is positive)" gives -37.
            if (unit == std::string_view::npos || unit + kDegrees.size() != rest.size() ||
                !whole_int(rest.substr(0, unit), &degrees)) {
                bad(number, "the phase line is not as the sweep writes it");
                header_seen = false;
            } else if (degrees < -kTurnDegrees || degrees > kTurnDegrees) {
                bad(number, "the phase lies outside -360 to 360 degrees");
                header_seen = false;
            } else {
                // A new block needs its own column header before results are taken into it.
                run.phases.push_back({degrees, {}});
                header_seen = false;
            }
        } else if (starts_with(line, "Gen_I\t")) {
            // A header only counts once a phase block is open.
            if (run.phases.empty()) {
                bad(number, "a column header before any phase line");
            } else {
                header_seen = true;
            }
        } else if (starts_with(line, " Sweep stopped ") ||
                   starts_with(line, " Sweep ended by a USB read error ")) {
            // The sweep's own word on how it ended; the steps before stand.
        } else {
            // Any other line is taken as a data line.
            SweepStep step;
            std::string why;
            if (!parse_step(line, &step, &why)) {
                bad(number, why);
            } else if (run.phases.empty() || !header_seen) {
                bad(number, "a result line before its phase line and column header");
            } else {
                step.line = number;
                run.phases.back().steps.push_back(step);
            }
        }
    }
    return run;
}

bool read_sweep_log(const std::string& path, SweepRun* run, std::string* message) {
    std::error_code error;
    // The error_code overload reports a missing or inaccessible path as false instead of throwing.
    if (!std::filesystem::is_regular_file(path, error)) {
        *message = "The sweep log \"" + path + "\" is not a file that can be read.";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *message = "The sweep log \"" + path + "\" could not be opened.";
        return false;
    }
    // The size comes from seeking to the end, and binary mode makes it the byte count read below.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    // tellg returns -1 when it fails.
    if (size < 0 || !in) {
        *message = "The sweep log \"" + path + "\" could not be read.";
        return false;
    }
    // Checked before allocating: 64u << 20 is 67108864 bytes.
    if (static_cast<std::size_t>(size) > kMaxSweepLogBytes) {
        *message = "The sweep log \"" + path + "\" is too large to be a sweep log.";
        return false;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), size);
    // A short read counts as failure, and *run is left untouched.
    if (in.gcount() != size) {
        *message = "The sweep log \"" + path + "\" could not be read.";
        return false;
    }
    *run = parse_sweep_log(text);
    // True even when lines were skipped: the caller reads bad_lines and first_bad_line.
    return true;
}

} // namespace bench
