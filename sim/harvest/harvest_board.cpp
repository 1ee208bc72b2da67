#include "sim/harvest/harvest_board.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

uint32_t word_of(const uint8_t* b) {
    return b[0] | b[1] << 8 | static_cast<uint32_t>(b[2]) << 16;
}

int32_t signed24(uint32_t word) {
    return static_cast<int32_t>(word << 8) >> 8;
}

bool is_generator(uint32_t header) {
    return header == kHeaderGenerator || header == kHeaderGeneratorFpga;
}

} // namespace

void GeneratorSource::set(const GeneratorState& state) {
    std::lock_guard guard(lock_);
    state_ = state;
}

bool GeneratorSource::running() {
    std::lock_guard guard(lock_);
    return state_.running;
}

bool GeneratorSource::loaded() {
    std::lock_guard guard(lock_);
    return state_.loaded;
}

void GeneratorSource::sample(double t, double* current, double* voltage) {
    std::lock_guard guard(lock_);
    if (!state_.running) {
        *current = *voltage = 0.0;
        return;
    }
    // Output sample n = t x 48 kHz. The chip's time is a running sum of its
    // sample period; the small margin keeps its rounding from putting a
    // sample that falls on an output sample's start into the one before.
    const auto n = static_cast<uint64_t>(std::floor(t * kGeneratorRate + 1e-3));
    constexpr uint64_t kPeriod = kTableEntries * kStepUnit; // one table in step units
    // The DSP keeps the table position to 1/8388607 of an entry and plays
    // the straight line between the two entries around it, rounded to the
    // converter's 24-bit word: taking the entry below instead would be a
    // phase error of up to one entry, distortion near -67 dB, which the
    // bench would then measure in place of the chip's own.
    auto play = [&](int channel, uint32_t lag) {
        __extension__ using Wide = unsigned __int128;
        const auto position = static_cast<uint64_t>(static_cast<Wide>(n % kPeriod) *
                                                    state_.step_units[channel] % kPeriod);
        const uint64_t entry_index =
            (position / kStepUnit + kTableEntries - lag % kTableEntries) % kTableEntries;
        const double fraction = static_cast<double>(position % kStepUnit) / kStepUnit;
        const double below = state_.table[entry_index];
        const double above = state_.table[(entry_index + 1) % kTableEntries];
        const double entry = std::round(below + fraction * (above - below));
        return entry / 8388608.0 * (state_.amplitude[channel] / 8388607.0);
    };
    *current = play(0, state_.phase_offset);
    *voltage = play(1, 0);
}

HarvestBoard::HarvestBoard() {
    if (const char* scale = std::getenv("EVK_SIM_TIME_SCALE")) {
        const double s = std::atof(scale);
        if (s > 0) {
            line_rate_ = 960.0 * s;
        }
    }
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        std::fprintf(stderr, "sim: no pseudo-terminal for the Harvest+ board\n");
        if (master_ >= 0) {
            close(master_);
            master_ = -1;
        }
        return;
    }
    char name[128];
    if (ptsname_r(master_, name, sizeof name) == 0) {
        slave_path_ = name;
    }
    // Raw bytes both ways: no echo, no line editing, no translation.
    termios raw{};
    tcgetattr(master_, &raw);
    cfmakeraw(&raw);
    tcsetattr(master_, TCSANOW, &raw);
    thread_ = std::thread([this] { run(); });
}

HarvestBoard::~HarvestBoard() {
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (master_ >= 0) {
        close(master_);
    }
}

void HarvestBoard::trace(const std::string& line) {
    if (on_trace) {
        on_trace(line);
    }
}

void HarvestBoard::run() {
    uint8_t buffer[16];
    while (!stopping_) {
        pollfd p{master_, POLLIN, 0};
        const int ready = poll(&p, 1, 50);
        if (ready > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) {
            // No program has the serial port open: nothing to hear yet.
            usleep(20000);
            continue;
        }
        if (ready <= 0 || !(p.revents & POLLIN)) {
            continue;
        }
        const unsigned generation = generation_;
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) {
            // No slave open yet (EIO): wait for the program.
            usleep(10000);
            continue;
        }
        // Bytes read before a reset belong to the session it ended.
        for (ssize_t i = 0; i < n && generation_ == generation; ++i) {
            take(buffer[i]);
        }
        // The line carries a byte every ten bit times: the board cannot
        // take bytes faster than they arrive at 9600 baud.
        if (const double rate = line_rate_; rate > 0) {
            usleep(static_cast<useconds_t>(1e6 * static_cast<double>(n) / rate));
        }
    }
}

void HarvestBoard::send_word(uint32_t word) {
    if (fault_ == Fault::Silent) {
        return;
    }
    const uint8_t bytes[3] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                              static_cast<uint8_t>(word >> 16)};
    if (write(master_, bytes, 3) != 3) {
        trace("SERIAL   reply lost");
    }
}

void HarvestBoard::take(uint8_t byte) {
    std::lock_guard guard(lock_);
    ++bytes_in_;
    if (bytes_in_ % 50 == 0) {
        if (fault_ == Fault::LoseBytes) {
            return;
        }
        if (fault_ == Fault::GarbleBytes) {
            byte = static_cast<uint8_t>(~byte);
        }
    }
    switch (mode_) {
    case Mode::Boot:
    case Mode::Program:
        take_boot(byte);
        break;
    case Mode::Fpga:
        if (++fpga_count_ == kFpgaBytes) {
            trace("SERIAL   FPGA configured (5121 bytes)");
            mode_ = Mode::Boot; // the DSP waits for the generator program
        }
        break;
    case Mode::Generator:
        take_command(byte);
        break;
    }
}

void HarvestBoard::take_boot(uint8_t byte) {
    mode_ = Mode::Program;
    pending_.push_back(byte);
    if (pending_.size() < 3) {
        return;
    }
    const uint32_t word = word_of(pending_.data());
    pending_.clear();
    words_.push_back(word);
    const std::size_t j = words_.size() - 1;
    if (j == 1) {
        header_ = word;
    }
    if (j >= 2) {
        // The loader's echo, two words behind (or, faulty, at once).
        send_word(fault_ == Fault::EchoAtOnce ? words_[j] : words_[j - 2]);
    }
    const std::size_t count = words_[0];
    if (j + 1 < count + 2) {
        return;
    }
    // The whole program is in: run it.
    char line[96];
    std::snprintf(line, sizeof line, "SERIAL   program %06X loaded (%zu words)", header_, count);
    trace(line);
    words_.clear();
    if (header_ == kHeaderFpgaLoader) {
        mode_ = Mode::Fpga;
        fpga_count_ = 0;
    } else if (is_generator(header_)) {
        mode_ = Mode::Generator;
        generator_.loaded = true;
        publish();
    } else {
        mode_ = Mode::Boot; // the link-test programs end by themselves
    }
}

void HarvestBoard::take_command(uint8_t byte) {
    pending_.push_back(byte);
    const uint8_t code = pending_[0];
    std::size_t length = 0;
    switch (code) {
    case 0x02:
        length = 2;
        break;
    case 0x03:
        length = 4;
        break;
    case 0x04:
        length = 1 + 3 * kTableEntries;
        break;
    case 0x05:
        length = 5;
        break;
    case 0x08:
        length = 8;
        break;
    default:
        trace("SERIAL   unknown generator command dropped");
        pending_.clear();
        return;
    }
    if (pending_.size() < length) {
        return;
    }
    const uint8_t* b = pending_.data() + 1;
    commands_.push_back(pending_);
    char line[96];
    switch (code) {
    case 0x02:
        generator_.running = b[0] == 1;
        std::snprintf(line, sizeof line, "SERIAL   generator %s",
                      generator_.running ? "run" : "stop");
        break;
    case 0x03:
        generator_.phase_offset = word_of(b) % kTableEntries;
        std::snprintf(line, sizeof line, "SERIAL   phase offset %u", generator_.phase_offset);
        break;
    case 0x04:
        for (int i = 0; i < kTableEntries; ++i) {
            generator_.table[i] = signed24(word_of(b + 3 * i));
        }
        std::snprintf(line, sizeof line, "SERIAL   table of %d entries", kTableEntries);
        break;
    case 0x05:
        generator_.amplitude[b[3] & 1] = word_of(b);
        std::snprintf(line, sizeof line, "SERIAL   amplitude %u channel %u", word_of(b), b[3]);
        break;
    default: // 0x08
        generator_.step[b[6] & 1] = word_of(b) + word_of(b + 3) / 8388607.0;
        generator_.step_units[b[6] & 1] = word_of(b) * kStepUnit + word_of(b + 3);
        std::snprintf(line, sizeof line, "SERIAL   step %u + %u/8388607 channel %u", word_of(b),
                      word_of(b + 3), b[6]);
        break;
    }
    pending_.clear();
    trace(line);
    publish();
}

void HarvestBoard::publish() {
    source_->set(generator_);
}

void HarvestBoard::reset() {
    std::lock_guard guard(lock_);
    // What the line still holds was sent to the board before its reset.
    ++generation_;
    tcflush(master_, TCIFLUSH);
    mode_ = Mode::Boot;
    pending_.clear();
    words_.clear();
    generator_.running = false;
    generator_.loaded = false;
    ++resets_;
    publish();
    trace("SERIAL   reset");
}

void HarvestBoard::set_fault(Fault fault) {
    std::lock_guard guard(lock_);
    fault_ = fault;
}

void HarvestBoard::set_line_rate(double bytes_per_second) {
    line_rate_ = bytes_per_second;
}

std::vector<std::vector<uint8_t>> HarvestBoard::commands() const {
    std::lock_guard guard(lock_);
    return commands_;
}

void HarvestBoard::clear_commands() {
    std::lock_guard guard(lock_);
    commands_.clear();
}

int HarvestBoard::resets() const {
    std::lock_guard guard(lock_);
    return resets_;
}

HarvestBoard::Mode HarvestBoard::mode() const {
    std::lock_guard guard(lock_);
    return mode_;
}

uint32_t HarvestBoard::last_program_header() const {
    std::lock_guard guard(lock_);
    return header_;
}

int HarvestBoard::fpga_bytes_received() const {
    std::lock_guard guard(lock_);
    return fpga_count_;
}

GeneratorState HarvestBoard::generator() const {
    std::lock_guard guard(lock_);
    return generator_;
}

} // namespace sim
