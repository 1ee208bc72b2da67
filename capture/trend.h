// The trend of a continuous run: the latest readings of the results over
// time and the mean of each block, held for the trend plot. Pure data: the
// panel draws it (conversion_logger.cpp).
#pragma once

#include <deque>
#include <vector>

#include "capture/conversion_frame.h"

namespace conv {

// The results the trend can show, as indices into ShownValues.
enum class TrendQuantity { AveragePower = 0, RmsCurrent = 1, RmsVoltage = 2, Temperature = 3 };

// The plot's caption of a quantity's axis, with its unit.
const char* trend_axis_name(TrendQuantity quantity);

class Trend {
  public:
    // The plot scrolls: it keeps the newest readings, a few minutes at the
    // fastest frame rate, and the blocks that end among them. The bound
    // also keeps a run of hours from growing without limit.
    static constexpr std::size_t kCapacity = 3000;

    struct Reading {
        double seconds;
        ShownValues values;
    };
    struct Block {
        double first, last; // the seconds of its first and last reading
        ShownValues means;
    };

    void clear();
    void add(double seconds, const ShownValues& values);
    // Marks the block of the readings added since the last block ended;
    // nothing when there were none.
    void end_block(const ShownValues& means);

    const std::deque<Reading>& readings() const { return readings_; }
    const std::deque<Block>& blocks() const { return blocks_; }

    // One quantity's readings as x (seconds) and y.
    void series(TrendQuantity quantity, std::vector<double>* x, std::vector<double>* y) const;
    // The block means as steps: a level from each block's first reading to
    // its last, so that the mean shows across the readings it was taken over.
    void mean_steps(TrendQuantity quantity, std::vector<double>* x, std::vector<double>* y) const;

  private:
    std::deque<Reading> readings_;
    std::deque<Block> blocks_;
    bool block_open_ = false;
    double block_first_ = 0;
};

} // namespace conv
