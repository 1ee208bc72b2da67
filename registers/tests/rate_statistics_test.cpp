// The pulse counter's mean and deviation of the rates.
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "registers/rate_statistics.h"

namespace {

struct StatisticsCase {
    const char* name;
    std::vector<double> rates;
    double mean;
    double deviation;
};

TEST(RateStatistics, MeanAndDeviationOverAllPasses) {
    const StatisticsCase cases[] = {
        {"one pass", {42.5}, 42.5, 0.0},
        {"spread", {1, 2, 3}, 2.0, std::sqrt(2.0 / 3.0)},
        {"steady small source", std::vector<double>(10, 55.0 / 0.3), 55.0 / 0.3, 0.0},
        // The squares of these rates are 1e11: summed raw, their rounding
        // shows as a deviation of about 0.007.
        {"steady large source", std::vector<double>(10, 100397 / 0.3), 100397 / 0.3, 0.0},
        {"large source, spread", {1e6, 1e6 + 2}, 1e6 + 1, 1.0},
    };
    for (const auto& c : cases) {
        regs::RateStatistics s;
        for (double r : c.rates) {
            s.add(r);
        }
        const int n = static_cast<int>(c.rates.size());
        EXPECT_DOUBLE_EQ(s.mean(n), c.mean) << c.name;
        EXPECT_NEAR(s.deviation(n), c.deviation, 1e-9) << c.name;
    }
}

TEST(RateStatistics, StoppedEarlyGivesTheFiguresOfThePassesRun) {
    regs::RateStatistics s;
    for (double r : {10.0, 20.0, 60.0}) {
        s.add(r);
    }
    s.divide_by(3);
    EXPECT_DOUBLE_EQ(s.mean(1), 30.0);
    EXPECT_NEAR(s.deviation(1), std::sqrt((400.0 + 100.0 + 900.0) / 3.0), 1e-9);
}

} // namespace
