// The Harvest+ test board on a serial line: a DSP that takes its programs
// through a boot loader, an FPGA configured by a loader program, and a
// two-channel signal generator (channel 0 current, channel 1 voltage).
//
// The board sits on the master side of a pseudo-terminal; the program opens
// the slave side (slave_path()) as its serial port. Protocol, 3-byte words
// least significant byte first:
//   boot:      word count N, a header word, N program words; after program
//              word j (words counted from 0 with the count) the board
//              answers with word j-2, the echo the link test checks.
//   programs:  known by their header word (kHeader*): the link-test
//              programs return to boot; the FPGA loader takes 5121
//              configuration bytes and returns to boot; the generator
//              programs take generator commands:
//   0x02 r             run (1) or stop (0)
//   0x03 offset        current lag as a table offset (0..4095)
//   0x04 table         4096 entries of 3 bytes: one period of the waveform
//   0x05 amp ch        amplitude of a channel, 8388607 = full scale
//   0x08 int frac ch   table step per 48 kHz output sample (frac in 1/8388607)
// reset() is the board's Reset button: back to boot, generator silent. The
// program's serial layer presses it when it opens the port (a pseudo-
// terminal has no modem lines to carry a reset).
//
// The board takes the line at its real rate (9600 baud, 960 bytes a second,
// times EVK_SIM_TIME_SCALE), so a sender's output queue fills as on the
// hardware. Faults on demand: see Fault.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/chip/analog_source.h"

namespace sim {

// Header words of the programs the bench loads.
constexpr uint32_t kHeaderPortTest = 0x00C0DE;      // "testport.lod"
constexpr uint32_t kHeaderLinkTest = 0x00C0DF;      // "testp.lod"
constexpr uint32_t kHeaderFpgaLoader = 0x00CFA1;    // "cfalt.lod"
constexpr uint32_t kHeaderGenerator = 0x00F1B2;     // "fib24.lod"
constexpr uint32_t kHeaderGeneratorFpga = 0x00F1B3; // "fib24h.lod"
constexpr int kFpgaBytes = 5121;
constexpr int kTableEntries = 4096;
constexpr double kGeneratorRate = 48000.0;

// Table steps are fixed point: whole entries and 1/8388607 of an entry.
constexpr uint64_t kStepUnit = 8388607;

// What the generator's two channels are set to.
struct GeneratorState {
    bool loaded = false; // a generator program runs: the board drives the chip
    bool running = false;
    int32_t table[kTableEntries] = {};
    uint32_t amplitude[2] = {0, 0};  // 8388607 = full scale
    double step[2] = {0, 0};         // table entries per output sample
    uint64_t step_units[2] = {0, 0}; // the same in kStepUnit
    uint32_t phase_offset = 0;       // current lag, table entries
};

// The generator as the chip's analog source: the voltage channel plays the
// table at its step, the current channel the same table `phase_offset`
// entries behind, each scaled by its amplitude; silence while stopped.
// Output sample n is entry (n x step) of a fixed-point accumulator, as the
// DSP computes it, so that each sample takes exactly its own entry.
class GeneratorSource : public AnalogSource {
  public:
    void sample(double t, double* current, double* voltage) override;
    void set(const GeneratorState& state);
    bool running();
    // A generator program runs (stopped or not): its output, not the line,
    // reaches the chip.
    bool loaded();

  private:
    std::mutex lock_;
    GeneratorState state_;
};

// What the evaluation board's inputs see on the bench: the generator once a
// generator program runs (silence while it is stopped), the line otherwise.
class BenchSource : public AnalogSource {
  public:
    BenchSource(std::shared_ptr<AnalogSource> line, std::shared_ptr<GeneratorSource> generator)
        : line_(std::move(line)), generator_(std::move(generator)) {}
    void sample(double t, double* current, double* voltage) override {
        if (generator_->loaded()) {
            generator_->sample(t, current, voltage);
        } else {
            line_->sample(t, current, voltage);
        }
    }

  private:
    std::shared_ptr<AnalogSource> line_;
    std::shared_ptr<GeneratorSource> generator_;
};

class HarvestBoard {
  public:
    enum class Mode { Boot, Program, Fpga, Generator };
    enum class Fault {
        None,
        EchoAtOnce,  // the loader answers each word at once, not two words behind
        LoseBytes,   // every 50th received byte is lost
        GarbleBytes, // every 50th received byte has its bits inverted
        Silent,      // the board answers nothing
    };

    HarvestBoard();
    ~HarvestBoard();
    HarvestBoard(const HarvestBoard&) = delete;
    HarvestBoard& operator=(const HarvestBoard&) = delete;

    // The serial device the program opens, e.g. /dev/pts/3; empty when no
    // pseudo-terminal could be had.
    const std::string& slave_path() const { return slave_path_; }

    void reset();
    void set_fault(Fault fault);
    // Bytes per second the board takes from the line (0: as fast as it can).
    void set_line_rate(double bytes_per_second);
    // Every generator command received since the last clear, bytes as sent.
    std::vector<std::vector<uint8_t>> commands() const;
    void clear_commands();
    int resets() const;
    Mode mode() const;
    uint32_t last_program_header() const;
    int fpga_bytes_received() const;
    GeneratorState generator() const;
    // The generator as an analog source for the chip model.
    std::shared_ptr<GeneratorSource> source() { return source_; }

    std::function<void(const std::string&)> on_trace;

  private:
    void run();
    void take(uint8_t byte);
    void take_boot(uint8_t byte);
    void take_command(uint8_t byte);
    void send_word(uint32_t word);
    void publish();
    void trace(const std::string& line);

    int master_ = -1;
    std::string slave_path_;
    std::atomic<bool> stopping_{false};
    std::atomic<unsigned> generation_{0}; // counts resets
    std::thread thread_;

    mutable std::mutex lock_;
    Mode mode_ = Mode::Boot;
    std::vector<uint8_t> pending_; // bytes of the word or command being received
    std::vector<uint32_t> words_;  // words of the program being booted
    uint32_t header_ = 0;
    int fpga_count_ = 0;
    int resets_ = 0;
    Fault fault_ = Fault::None;
    uint64_t bytes_in_ = 0;
    std::atomic<double> line_rate_{960.0};
    std::vector<std::vector<uint8_t>> commands_;
    GeneratorState generator_;
    std::shared_ptr<GeneratorSource> source_ = std::make_shared<GeneratorSource>();
};

} // namespace sim
