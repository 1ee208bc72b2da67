/*
 * Simulates the chip one output word at a time. step() samples the analog source and passes each
 * channel through convert() and the settling response. It then applies the offset and gain
 * registers, stores the instantaneous results, and feeds the word to calibration, line-frequency
 * tracking, the pulse outputs, sag detection and the cycle sums. When the cycle count is reached,
 * end_cycle() turns the sums into the 13-word frame and the result registers. The registers in
 * regs_ link the host to these stages: write() masks and guards them, and command() changes state
 * or arms a calibration whose results finish_calibration() writes back.
 */
#include "sim/chip/qz4417.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim {

namespace {

constexpr double kThirdOrderDistortion = 2.0e-5;  // x + k x^3: odd harmonics near -100 dBc
constexpr double kSecondOrderDistortion = 1.2e-5; // + k x^2: even harmonics near -105 dBc
// The converters' own offsets: each channel has its own.
constexpr double kCurrentDcOffset = 4.0e-4;
constexpr double kVoltageDcOffset = -2.6e-4;
// The decimation filter's step response: words after power-up or a change
// of divider or gain settle as 1 - exp(-k / kSettleTau) until, after
// kSettleWords, they are within a code of the input.
constexpr int kSettleWords = 48;
// With tau of 3 words, word 3 reaches 1 - e^-1, about 63%. Word 48 is within e^-16, about 1.1e-7,
// of full, under one code of 2^-23.
constexpr double kSettleTau = 3.0;
// The largest signed code is 0x7FFFFF / 2^23. Clamping to it keeps EncodeSigned from wrapping a
// positive value into the negative range.
constexpr double kMaxSigned = 1.0 - 1.0 / 8388608.0;

// Gain registers are unsigned with 22 fraction bits: 0x400000 is 1.0 and 0xFFFFFF is just under
// 4.0.
double gain_of(uint32_t raw) {
    return static_cast<double>(raw & kWordMask) / 4194304.0;
}

// Registers not listed keep all 24 bits.
uint32_t implemented_bits(int address) {
    switch (address) {
    case kConfig:
        return kConfigBits;
    case kMask:
        return kStatusMaskBits;
    case kControl:
        return kControlBits;
    default:
        return kWordMask;
    }
}

// A calibration code needs top bits 110, at least one channel bit (0x08 current, 0x10 voltage),
// and low bits 1 (offset) or 2 (gain); bit 0x04 selects AC. For example, 0xDE splits as 110, 11,
// 1, 10: an AC gain calibration of both channels.
bool is_calibration(uint8_t code) {
    const int t = code & 0x03;
    return (code & 0xE0) == 0xC0 && (code & 0x18) != 0 && (t == 1 || t == 2);
}

} // namespace

// Clamps the fraction, scales it by 2^23 and truncates toward zero, then masks to 24 bits so
// negatives keep two's complement. So -0.5 gives 0xC00000 and 0.25 gives 0x200000.
uint32_t EncodeSigned(double fraction) {
    fraction = std::clamp(fraction, -1.0, kMaxSigned);
    return static_cast<uint32_t>(static_cast<int32_t>(fraction * 8388608.0)) & kWordMask;
}

// The upper clamp keeps 1.0 from becoming 0x1000000, which the mask would turn into 0.
uint32_t EncodeUnsigned(double fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0 - 1.0 / 16777216.0);
    return static_cast<uint32_t>(fraction * 16777216.0) & kWordMask;
}

// Bit 23 is the sign: 0xC00000 gives (12582912 - 16777216) / 2^23 = -0.5.
double DecodeSignedWord(uint32_t word) {
    word &= kWordMask;
    return (word & 0x800000) ? (static_cast<double>(word) - 16777216.0) / 8388608.0
                             : static_cast<double>(word) / 8388608.0;
}

double DecodeUnsignedWord(uint32_t word) {
    return static_cast<double>(word & kWordMask) / 16777216.0;
}

// The seed fixes the converter noise, so a run repeats for the same source and the same commands.
Qz4417::Qz4417(std::shared_ptr<AnalogSource> source, uint64_t seed)
    : source_(std::move(source)), rng_(seed) {
    reset_registers();
}

// Only the registers, the running cycle and any calibration are restarted. state_, time_, the word
// and pulse counters, sag detection and line tracking carry on.
void Qz4417::reset_registers() {
    regs_.fill(0);
    regs_[kConfig] = 0x000001;      // clock divider 1
    regs_[kCurrentGain] = 0x400000; // 1.0
    regs_[kVoltageGain] = 0x400000;
    // At the default divider the rate is 4.096e6 / 1024 = 4000 words/s, so one cycle lasts 1 s.
    regs_[kCycleCount] = 4000;
    regs_[kPulseRateE] = 100 * 32; // 100 pulses/s at full-scale power
    regs_[kPulseRateF] = 100 * 32;
    regs_[kTimeBase] = 0x800000; // 1.0
    regs_[kPulseWidth] = 4;
    regs_[kSagLevel] = EncodeSigned(0.2);
    regs_[kSagDuration] = 2;
    regs_[kStatus] = kStatusReset;
    cycle_ = Cycle{};
    calibration_ = Calibration{};
}

double Qz4417::ac_offset_power(int address) const {
    const double rms = DecodeUnsignedWord(regs_[address]);
    return rms * rms;
}

// An address out of range reads as 0.
uint32_t Qz4417::read(int address) const {
    return address >= 0 && address < kRegisterCount ? regs_[address] : 0;
}

// Masking first keeps bits above 23 out of every register.
void Qz4417::write(int address, uint32_t value) {
    value &= kWordMask;
    if (address < 0 || address >= kRegisterCount) {
        return;
    }
    if (address >= kInstCurrent && address <= kRmsVoltage) {
        return; // results are read-only
    }
    if (address == kStatus) {
        regs_[kStatus] &= ~value; // writing ones clears
        return;
    }
    const uint32_t before = regs_[address];
    // Unimplemented bits are dropped here, so they read back as 0.
    regs_[address] = value & implemented_bits(address);
    if (address == kCycleCount) {
        // A new cycle count discards the partial cycle, so the next frame averages over N words of
        // the new setting only.
        cycle_ = Cycle{};
    }
    // Only a real change restarts settling; writing the same value again leaves the filter
    // settled.
    if ((address == kConfig || address == kCurrentGain || address == kVoltageGain) &&
        regs_[address] != before) {
        settled_words_ = 0; // the filter starts again from the new setting
    }
}

bool Qz4417::command(uint8_t code) {
    switch (code) {
    case kCmdPowerUp:
        state_ = State::Converting;
        settled_words_ = 0;
        return true;
    case kCmdSleep:
        state_ = State::Sleep;
        return true;
    case kCmdStandby:
        state_ = State::Standby;
        return true;
    case kCmdReset:
        reset_registers();
        state_ = State::Converting;
        settled_words_ = 0;
        return true;
    default:
        break;
    }
    // Codes other than the four fixed ones run only if they pass is_calibration.
    if (!is_calibration(code)) {
        return false;
    }
    // A new calibration command discards one still running.
    calibration_ = Calibration{};
    calibration_.code = code;
    calibration_.total = calibration_.remaining =
        CalibrationCycles(code) * static_cast<long>(std::max<uint32_t>(1, regs_[kCycleCount]));
    // Conversion is started because a calibration advances only in step().
    state_ = State::Converting;
    return true;
}

long CalibrationCycles(uint8_t code) {
    const bool ac = code & 0x04;
    const bool both = (code & 0x18) == 0x18;
    return !ac ? 1 : both ? 5 : 2;
}

double Qz4417::output_word_rate() const {
    // K is Config bits 3..0, and 0 counts as 1. K = 1 gives 4.096e6 / 1024 = 4000 words/s; K = 4
    // gives 1000.
    const int k = std::max<uint32_t>(1, regs_[kConfig] & 0x0F);
    return 1e6 * kClockMhz / (k * 1024.0);
}

// Adds the channel's fixed offset, the distortion terms and noise. It sets the range bit in Status
// when the sum leaves the signed range, then clamps and truncates to the 24-bit grid. The range
// bit stays set until the host writes a one to clear it.
double Qz4417::convert(double analog, double offset, uint32_t range_bit) {
    double x = analog + offset + kSecondOrderDistortion * analog * analog +
               kThirdOrderDistortion * analog * analog * analog + noise_(rng_);
    if (x > kMaxSigned || x < -1.0) {
        regs_[kStatus] |= range_bit;
    }
    x = std::clamp(x, -1.0, kMaxSigned);
    return std::trunc(x * 8388608.0) / 8388608.0; // the converter's 24-bit code
}

// In sleep or stand-by nothing advances, neither time nor the word count.
bool Qz4417::step() {
    if (state_ != State::Converting) {
        return false;
    }
    const double owr = output_word_rate();
    double ai = 0, av = 0;
    // The source is sampled at this word's time, then the clock moves on one word period: 250 us
    // at 4000 words/s.
    source_->sample(time_, &ai, &av);
    time_ += 1.0 / owr;
    ++words_;

    double adc_i = convert(ai, kCurrentDcOffset, kStatusCurrentRange);
    double adc_v = convert(av, kVoltageDcOffset, kStatusVoltageRange);
    // While settling, each word is scaled by the step response and truncated again to the 24-bit
    // grid. From word 48 on, the converter output passes unchanged.
    if (settled_words_ < kSettleWords) {
        ++settled_words_;
        const double f = 1.0 - std::exp(-settled_words_ / kSettleTau);
        adc_i = std::trunc(adc_i * f * 8388608.0) / 8388608.0;
        adc_v = std::trunc(adc_v * f * 8388608.0) / 8388608.0;
    }
    // The offset register is added before the gain, so a DC offset found on the raw converter
    // words cancels whatever the gain is.
    const double i =
        std::clamp(gain_of(regs_[kCurrentGain]) * (adc_i + DecodeSignedWord(regs_[kCurrentOffset])),
                   -1.0, kMaxSigned);
    const double v =
        std::clamp(gain_of(regs_[kVoltageGain]) * (adc_v + DecodeSignedWord(regs_[kVoltageOffset])),
                   -1.0, kMaxSigned);
    const double p = i * v;
    regs_[kInstCurrent] = EncodeSigned(i);
    regs_[kInstVoltage] = EncodeSigned(v);
    regs_[kInstPower] = EncodeSigned(p);

    if (calibration_.remaining > 0) {
        // Both the raw converter words and the corrected ones are passed, because DC offset
        // calibration uses the former and the others use the latter.
        accumulate_calibration(adc_i, adc_v, i, v);
    }
    track_line_frequency(v);
    drive_pulses(p);
    detect_sag(v);

    // The fundamental by one DFT bin at the tracked line frequency. The
    // reference advances word by word at the frequency tracked now: taken
    // as 2 pi f t from the absolute time, every new estimate of f would
    // turn it by 2 pi (delta f) t, a turn that grows with the uptime until
    // the bin misses the fundamental.
    const double c = std::cos(reference_phase_), s = std::sin(reference_phase_);
    // At 50 Hz and 4000 words/s the phase advances 2 pi x 50 / 4000, about 0.0785 rad, per word.
    // The remainder keeps it within -pi..pi.
    reference_phase_ = std::remainder(
        reference_phase_ + 2 * std::numbers::pi * line_frequency_ / owr, 2 * std::numbers::pi);
    // Adding i cos and subtracting i sin projects the word onto e^(-j phase). end_cycle scales the
    // sums by 2/n to get peak phasors.
    cycle_.i1_re += i * c;
    cycle_.i1_im -= i * s;
    cycle_.v1_re += v * c;
    cycle_.v1_im -= v * s;
    cycle_.sum_p += p;
    cycle_.sum_ii += i * i;
    cycle_.sum_vv += v * v;
    cycle_.peak_i = std::max(cycle_.peak_i, std::fabs(i));
    cycle_.peak_v = std::max(cycle_.peak_v, std::fabs(v));
    // A cycle count of 0 behaves as 1, ending a cycle every word.
    if (++cycle_.count >= static_cast<int>(std::max<uint32_t>(1, regs_[kCycleCount]))) {
        end_cycle();
        return true;
    }
    return false;
}

// The mean squares lose the AC offsets' squares before the square roots, and are clamped at zero.
// A reading below the noise floor therefore gives RMS 0 rather than NaN.
void Qz4417::end_cycle() {
    const double n = cycle_.count;
    const double p = cycle_.sum_p / n + DecodeSignedWord(regs_[kPowerOffset]);
    const double irms =
        std::sqrt(std::max(0.0, cycle_.sum_ii / n - ac_offset_power(kCurrentAcOffset)));
    const double vrms =
        std::sqrt(std::max(0.0, cycle_.sum_vv / n - ac_offset_power(kVoltageAcOffset)));
    const double apparent = irms * vrms;
    // Fundamental phasors (peak amplitudes); P1 + jQ1 = V1 conj(I1) / 2.
    const double scale = 2.0 / n;
    const double i1r = cycle_.i1_re * scale, i1i = cycle_.i1_im * scale;
    const double v1r = cycle_.v1_re * scale, v1i = cycle_.v1_im * scale;
    const double p1 = (v1r * i1r + v1i * i1i) / 2;
    const double q1 = (v1i * i1r - v1r * i1i) / 2;
    // The size of the reactive power comes from the total S and P, harmonics included, and its
    // sign from the fundamental's Q1. For example, S = 0.25 and P = 0.15 give |Q| = 0.2.
    const double reactive_size = std::sqrt(std::max(0.0, apparent * apparent - p * p));
    const double reactive = q1 < 0 ? -reactive_size : reactive_size;
    // Kept for drive_pulses, which integrates it on the F output until the next cycle ends.
    reactive_ = reactive;
    const double temperature = 25.0 + 0.25 * std::sin(time_ / 60.0);

    auto& w = frame_.words;
    w[0] = EncodeSigned(p);
    w[1] = EncodeUnsigned(irms);
    w[2] = EncodeUnsigned(vrms);
    // Temperature is signed with 16 fraction bits: 25.0 gives 25 x 65536 = 0x190000.
    w[3] = static_cast<uint32_t>(static_cast<int32_t>(temperature * 65536.0)) & kWordMask;
    w[4] = EncodeSigned(cycle_.peak_i);
    w[5] = EncodeSigned(cycle_.peak_v);
    w[6] = EncodeSigned(reactive);
    w[7] = EncodeSigned(apparent > 0 ? p / apparent : 0.0);
    w[8] = EncodeSigned(apparent);
    w[9] = EncodeSigned(p - p1);
    w[10] = EncodeSigned(p1);
    w[11] = EncodeSigned(q1);
    // 50 Hz at 4000 words/s gives 0.0125.
    w[12] = EncodeSigned(line_frequency_ / output_word_rate());

    // Only these three results also reach registers; the rest are in the frame alone.
    regs_[kAveragePower] = w[0];
    regs_[kRmsCurrent] = w[1];
    regs_[kRmsVoltage] = w[2];
    regs_[kStatus] |= kStatusDataReady;
    // reference_phase_ is not part of Cycle, so the DFT reference runs on unbroken into the next
    // cycle.
    cycle_ = Cycle{};
}

void Qz4417::track_line_frequency(double v) {
    // Only a rising crossing, from a negative word to a non-negative one, gives an estimate, so
    // there is one estimate per line period.
    if (last_v_ < 0 && v >= 0) {
        // Interpolate the crossing between the two words.
        const double dt = 1.0 / output_word_rate();
        // Linear interpolation back from time_: with last_v_ = -0.1 and v = 0.3 the crossing lies
        // 0.75 of a word period before time_.
        const double crossing = time_ - dt * v / (v - last_v_);
        // The first crossing only sets the reference, since last_crossing_ starts at -1.
        if (last_crossing_ >= 0) {
            const double period = crossing - last_crossing_;
            if (period > 0) {
                // A first-order filter moves the estimate a fifth of the way per period, so a step
                // from 50 to 60 Hz reads 52 after one crossing.
                line_frequency_ += 0.2 * (1.0 / period - line_frequency_);
            }
        }
        last_crossing_ = crossing;
    }
    last_v_ = v;
}

// Each output accumulates energy and fires when a whole pulse is due; a
// pulse and its gap take 2 x width words, which caps the rate. The E
// output integrates active energy: instantaneous power with its sign, so
// that the power a reactive load takes in one quarter cycle and returns in
// the next makes no pulses. Energy flowing back counts as well.
void Qz4417::drive_pulses(double p) {
    const double owr = output_word_rate();
    // With the defaults (time base 1.0, rate 3200 / 32 = 100), each word at full-scale power adds
    // 100 / 4000 of a pulse.
    const double time_base = static_cast<double>(regs_[kTimeBase]) / 8388608.0;
    const double rate_e = static_cast<double>(regs_[kPulseRateE]) / 32.0;
    const double rate_f = static_cast<double>(regs_[kPulseRateF]) / 32.0;
    // The default width of 4 gives a spacing of 8 words, at most 500 pulses/s at 4000 words/s.
    const uint64_t spacing = 2 * std::max<uint32_t>(1, regs_[kPulseWidth]);
    // The clamp bounds the backlog to two pulses' worth while the spacing holds pulses back.
    energy_e_ = std::clamp(energy_e_ + rate_e * time_base * p / owr, -2.0, 2.0);
    energy_f_ = std::min(energy_f_ + rate_f * time_base * std::fabs(reactive_) / owr, 2.0);
    if (std::fabs(energy_e_) >= 1.0 && words_ - last_pulse_e_ >= spacing) {
        // A reverse pulse adds 1, taking the accumulator back toward zero; pulses_e_ counts both
        // directions.
        energy_e_ -= energy_e_ > 0 ? 1.0 : -1.0;
        ++pulses_e_;
        last_pulse_e_ = words_;
    }
    if (energy_f_ >= 1.0 && words_ - last_pulse_f_ >= spacing) {
        energy_f_ -= 1.0;
        ++pulses_f_;
        last_pulse_f_ = words_;
    }
}

void Qz4417::detect_sag(double v) {
    half_cycle_peak_ = std::max(half_cycle_peak_, std::fabs(v));
    // At the defaults, half a line period is 4000 / (2 x 50) = 40 words.
    const long half_cycle = std::max(1L, std::lround(output_word_rate() / (2 * line_frequency_)));
    if (++half_cycle_words_ < half_cycle) {
        return;
    }
    const double level = DecodeSignedWord(regs_[kSagLevel]);
    // With the defaults (level 0.2, duration 2), two consecutive half cycles peaking below 0.2
    // flag one sag.
    if (half_cycle_peak_ < level) {
        ++low_half_cycles_;
        // in_sag_ makes one event per dip; it clears only after a half cycle at or above the
        // level.
        if (!in_sag_ && low_half_cycles_ >= std::max<long>(1, regs_[kSagDuration])) {
            in_sag_ = true;
            ++sag_events_;
            regs_[kStatus] |= kStatusSag;
        }
    } else {
        low_half_cycles_ = 0;
        in_sag_ = false;
    }
    half_cycle_peak_ = 0;
    half_cycle_words_ = 0;
}

// An AC calibration sums the corrected samples and their squares. A DC one puts the raw converter
// words in sum_i and sum_v and the corrected words in sum_ii and sum_vv.
void Qz4417::accumulate_calibration(double adc_i, double adc_v, double i, double v) {
    auto& c = calibration_;
    const bool ac = c.code & 0x04;
    if (ac) {
        c.sum_i += i;
        c.sum_v += v;
        c.sum_ii += i * i;
        c.sum_vv += v * v;
    } else {
        c.sum_i += adc_i;
        c.sum_v += adc_v;
        c.sum_ii += i;
        c.sum_vv += v;
    }
    if (--c.remaining == 0) {
        finish_calibration();
    }
}

void Qz4417::finish_calibration() {
    auto& c = calibration_;
    const double n = static_cast<double>(c.total);
    const bool voltage = c.code & 0x10;
    const bool current = c.code & 0x08;
    const bool ac = c.code & 0x04;
    const bool gain = (c.code & 0x03) == 2;
    auto calibrate = [&](bool is_voltage) {
        const int offset_reg = is_voltage ? kVoltageOffset : kCurrentOffset;
        const int gain_reg = is_voltage ? kVoltageGain : kCurrentGain;
        const int ac_reg = is_voltage ? kVoltageAcOffset : kCurrentAcOffset;
        const double sum = is_voltage ? c.sum_v : c.sum_i;
        const double second = is_voltage ? c.sum_vv : c.sum_ii;
        const double old_gain = gain_of(regs_[gain_reg]);
        if (!ac && !gain) {
            // The register takes minus the raw mean, so a mean of 4e-4 gives -4e-4, which step()
            // adds before the gain.
            regs_[offset_reg] = EncodeSigned(-sum / n); // cancel the converter's mean
        } else if (!ac && gain) {
            const double corrected = second / n; // mean after offset and gain
            if (std::fabs(corrected) > 1e-6) {
                // The gain is scaled so the corrected mean reads 0.5. A reading of 0.48 at gain
                // 1.0 becomes gain 0.5 / 0.48, about 1.0417, clamped to the largest code.
                const double g = old_gain * 0.5 / corrected;
                regs_[gain_reg] = static_cast<uint32_t>(std::clamp(g, 0.0, 3.999999) * 4194304.0);
            }
        } else if (ac && !gain) {
            (void)sum;
            // The RMS of the noise, DC residue included: its square is
            // what the RMS computation takes away.
            regs_[ac_reg] = EncodeUnsigned(std::sqrt(second / n));
        } else {
            // The mean square is reduced the same way end_cycle reduces it, so the new gain makes
            // the RMS read 0.5 / sqrt(2), about 0.3536.
            const double ms = second / n - ac_offset_power(ac_reg);
            if (ms > 1e-12) {
                const double g = old_gain * (0.5 / std::sqrt(2.0)) / std::sqrt(ms);
                regs_[gain_reg] = static_cast<uint32_t>(std::clamp(g, 0.0, 3.999999) * 4194304.0);
            }
        }
    };
    if (voltage) {
        calibrate(true);
    }
    if (current) {
        calibrate(false);
    }
    // The bit is set even when a guard left a gain unchanged.
    regs_[kStatus] |= kStatusCalibrated;
}

} // namespace sim
