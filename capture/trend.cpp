/*
 * Keeps a scrolling window of readings (time and shown values) and the blocks they were averaged
 * over, and turns either into x/y series for one quantity. add opens a block at the first reading
 * after end_block or clear, and end_block closes it with the given means. Past kCapacity the
 * oldest reading drops, with any block wholly before the oldest reading still held.
 */
#include "capture/trend.h"

#include <algorithm>

namespace conv {

const char* trend_axis_name(TrendQuantity quantity) {
    switch (quantity) {
    case TrendQuantity::AveragePower:
        return "Average power (fraction of full scale)";
    case TrendQuantity::RmsCurrent:
        return "RMS current (fraction of full scale)";
    case TrendQuantity::RmsVoltage:
        return "RMS voltage (fraction of full scale)";
    case TrendQuantity::Temperature:
        return "Temperature (°C)";
    }
    return "";
}

void Trend::clear() {
    readings_.clear();
    blocks_.clear();
    block_open_ = false;
}

void Trend::add(double seconds, const ShownValues& values) {
    if (!block_open_) {
        block_open_ = true;
        block_first_ = seconds;
    }
    readings_.push_back({seconds, values});
    // One reading is added per call, so popping one keeps the size at kCapacity.
    if (readings_.size() > kCapacity) {
        readings_.pop_front();
        // A block whose readings have all scrolled out goes with them.
        while (!blocks_.empty() && blocks_.front().last < readings_.front().seconds) {
            blocks_.pop_front();
        }
    }
}

void Trend::end_block(const ShownValues& means) {
    // A second end_block with no reading since adds no block, so its means are dropped.
    if (!block_open_) {
        return;
    }
    // The block ends at the time of the newest reading.
    blocks_.push_back({block_first_, readings_.back().seconds, means});
    block_open_ = false;
}

void Trend::series(TrendQuantity quantity, std::vector<double>* x, std::vector<double>* y) const {
    const auto index = static_cast<std::size_t>(quantity);
    x->clear();
    y->clear();
    x->reserve(readings_.size());
    y->reserve(readings_.size());
    for (const auto& reading : readings_) {
        x->push_back(reading.seconds);
        y->push_back(reading.values[index]);
    }
}

void Trend::mean_steps(TrendQuantity quantity, std::vector<double>* x,
                       std::vector<double>* y) const {
    const auto index = static_cast<std::size_t>(quantity);
    x->clear();
    y->clear();
    // Two points per block with equal y draw a flat step over the block's span.
    for (const auto& block : blocks_) {
        // A block partly scrolled out starts where the readings do.
        x->push_back(std::max(block.first, readings_.front().seconds));
        x->push_back(block.last);
        y->push_back(block.means[index]);
        y->push_back(block.means[index]);
    }
}

} // namespace conv
