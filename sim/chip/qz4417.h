// A model of the QZ4417 power and energy measurement converter.
//
// The chip samples its current and voltage inputs through 24-bit
// delta-sigma converters (white noise, a little third-order distortion),
// corrects them with its offset and gain registers and, every N output
// words (the cycle count), computes the 13 results of a frame. It drives
// two energy pulse outputs and flags voltage sags. Time advances one output
// word per step(); the output word rate is 1e6 x clock (MHz) / (K x 1024).
//
// Calibration targets (what the engineer applies before each command):
//   DC offset: inputs at zero; the offset register cancels the mean.
//   DC gain:   a DC input of +0.5 of full scale; the gain makes it read 0.5.
//   AC offset: inputs at zero; the register takes the RMS of the noise (an
//              unsigned fraction of full scale, whose code of 2^-24 is far
//              finer than the noise), and the RMS computation takes its
//              square from the mean square, so the RMS reads the noise floor.
//   AC gain:   a sine of RMS 0.5/sqrt(2) of full scale (peak 0.5); the gain
//              makes the RMS read that.
// A calibration averages over whole computation cycles (N output words
// each): a DC one over 1, an AC one over 2, an AC one of both channels over
// 5. With the default cycle (N = 4000, 1 s) each ends within the host's
// fixed wait; with a longer cycle the host reads back early.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <random>

#include "sim/chip/analog_source.h"
#include "sim/chip/registers.h"

namespace sim {

struct ResultFrame {
    // 0 average power, 1 RMS current, 2 RMS voltage, 3 temperature,
    // 4 current peak, 5 voltage peak, 6 reactive, 7 power factor,
    // 8 apparent, 9 harmonic, 10 fundamental active, 11 fundamental
    // reactive, 12 line frequency / output word rate.
    std::array<uint32_t, 13> words{};
};

class Qz4417 {
  public:
    static constexpr double kClockMhz = 4.096; // the board's crystal

    explicit Qz4417(std::shared_ptr<AnalogSource> source, uint64_t seed = 1);

    uint32_t read(int address) const;
    void write(int address, uint32_t value);
    // Power-up, sleep, stand-by, reset and the calibration codes. Returns
    // false for a code the chip does not know.
    bool command(uint8_t code);

    bool converting() const { return state_ == State::Converting; }
    double output_word_rate() const;
    double time() const { return time_; }
    uint64_t words_produced() const { return words_; }

    // Produces the next output word. Returns true when it ended a
    // computation cycle; last_frame() then holds the new results.
    bool step();
    const ResultFrame& last_frame() const { return frame_; }

    // Pulses on the two energy outputs and sags detected since reset.
    uint64_t pulses_e() const { return pulses_e_; }
    uint64_t pulses_f() const { return pulses_f_; }
    uint64_t sag_events() const { return sag_events_; }
    bool calibrating() const { return calibration_.remaining > 0; }

    void set_source(std::shared_ptr<AnalogSource> source) { source_ = std::move(source); }
    // Noise of the converters, as an RMS fraction of full scale.
    void set_noise(double rms) {
        noise_.param(std::normal_distribution<double>::param_type(0, rms));
    }

  private:
    enum class State { Converting, Sleep, Standby };

    struct Cycle {
        int count = 0;
        double sum_p = 0, sum_ii = 0, sum_vv = 0, peak_i = 0, peak_v = 0;
        double i1_re = 0, i1_im = 0, v1_re = 0, v1_im = 0; // fundamental
    };
    struct Calibration {
        uint8_t code = 0;
        long remaining = 0, total = 0;
        double sum_i = 0, sum_v = 0, sum_ii = 0, sum_vv = 0;
    };

    void reset_registers();
    // The mean square an AC offset register takes away: its RMS, squared.
    double ac_offset_power(int address) const;
    double convert(double analog, double offset, uint32_t range_bit);
    void end_cycle();
    void track_line_frequency(double v);
    void drive_pulses(double p);
    void detect_sag(double v);
    void accumulate_calibration(double adc_i, double adc_v, double i, double v);
    void finish_calibration();

    std::shared_ptr<AnalogSource> source_;
    std::mt19937_64 rng_;
    std::normal_distribution<double> noise_{0.0, 4.0e-5};
    std::array<uint32_t, kRegisterCount> regs_{};
    State state_ = State::Converting;
    double time_ = 0;
    uint64_t words_ = 0;
    int settled_words_ = 0; // output words since the filter last started
    Cycle cycle_;
    ResultFrame frame_;
    Calibration calibration_;

    // Line-frequency tracking from the voltage's rising zero crossings.
    double last_v_ = 0, last_crossing_ = -1, line_frequency_ = 50.0;
    double reference_phase_ = 0; // of the fundamental's DFT bin, in -pi .. pi
    // Pulse outputs.
    double energy_e_ = 0, energy_f_ = 0, reactive_ = 0;
    uint64_t pulses_e_ = 0, pulses_f_ = 0, last_pulse_e_ = 0, last_pulse_f_ = 0;
    // Sag detection over half line cycles.
    double half_cycle_peak_ = 0;
    long half_cycle_words_ = 0;
    long low_half_cycles_ = 0;
    bool in_sag_ = false;
    uint64_t sag_events_ = 0;
};

// Computation cycles a calibration command takes.
long CalibrationCycles(uint8_t code);

// 24-bit encodings of the chip's number formats.
uint32_t EncodeSigned(double fraction);   // two's complement / 2^23
uint32_t EncodeUnsigned(double fraction); // / 2^24
double DecodeSignedWord(uint32_t word);
double DecodeUnsignedWord(uint32_t word);

} // namespace sim
