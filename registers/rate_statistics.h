// The mean and standard deviation of one pulse counter's rates over the
// passes of a measurement.
//
// The sums are kept relative to the first rate: a steady source then sums
// exact zeros, where sums of the rates themselves lose the deviation in
// rounding once the squares reach 1e11 or so (a steady 300000 /s would show
// a deviation of 0.007 /s).
#pragma once

namespace regs {

class RateStatistics {
  public:
    void add(double rate);
    // Stop pressed after `passes` passes: the sums become means, so the
    // figures below are then asked for with n = 1.
    void divide_by(int passes);
    double mean(int n) const;
    // The population deviation; a variance below 1e-7 is rounding and
    // shows as 0.
    double deviation(int n) const;

  private:
    bool started_ = false;
    double origin_ = 0; // the first rate
    double sum_ = 0;    // of rate - origin
    double sum_sq_ = 0; // of (rate - origin)^2
};

} // namespace regs
