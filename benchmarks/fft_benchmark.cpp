// ReFFT beside FFTW in the same process. Both produce the full n-bin
// spectrum as split real and imaginary arrays from a real signal; FFTW's
// plan (FFTW_ESTIMATE) is made outside the timed loop. After the runs the
// program prints ReFFT / FFTW per size (the median when repeated).
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fftw3.h>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "numeric/fft.h"

namespace {

const int kSizes[] = {1024, 4096, 16384, 65536, 1000, 3000, 4095, 48000, 1009, 65521};

std::vector<double> signal(int n) {
    std::mt19937 gen(1);
    std::uniform_int_distribution<int> code(-8388608, 8388607);
    std::vector<double> x(n);
    for (auto& v : x) {
        v = code(gen);
    }
    return x;
}

void BM_ReFFT(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto input = signal(n);
    std::vector<double> x(n), y(n);
    for (auto _ : state) {
        x = input;
        if (ReFFT(x.data(), y.data(), n) != 0) {
            state.SkipWithError("ReFFT failed");
            break;
        }
        benchmark::DoNotOptimize(y.data());
    }
}

void BM_FFTW(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto input = signal(n);
    auto* in = fftw_alloc_real(n);
    auto* out = fftw_alloc_complex(n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    std::vector<double> x(n), y(n);
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), in);
        fftw_execute(plan);
        // Expand to the same full split output ReFFT gives.
        for (int k = 0; k <= n / 2; ++k) {
            x[k] = out[k][0];
            y[k] = out[k][1];
        }
        for (int k = n / 2 + 1; k < n; ++k) {
            x[k] = out[n - k][0];
            y[k] = -out[n - k][1];
        }
        benchmark::DoNotOptimize(y.data());
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}

// Console output as usual, plus the time per iteration of each run kept
// for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median is kept; a single run stands for
        // itself.
        for (const auto& run : runs) {
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") {
                    medians_[name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
                }
            } else {
                times_[name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            }
        }
    }
    // CPU time beside real time: on a shared machine the real time also
    // counts the time other processes held the core.
    void PrintRatios() const {
        std::printf("\n%8s %12s %12s %8s %12s %12s %8s\n", "n", "ReFFT real", "FFTW real", "ratio",
                    "ReFFT cpu", "FFTW cpu", "ratio");
        for (int n : kSizes) {
            const Times ours = time_of("BM_ReFFT/" + std::to_string(n));
            const Times theirs = time_of("BM_FFTW/" + std::to_string(n));
            if (ours.real <= 0 || theirs.real <= 0 || ours.cpu <= 0 || theirs.cpu <= 0) {
                continue;
            }
            std::printf("%8d %12.0f %12.0f %8.2f %12.0f %12.0f %8.2f\n", n, ours.real, theirs.real,
                        ours.real / theirs.real, ours.cpu, theirs.cpu, ours.cpu / theirs.cpu);
        }
    }

  private:
    struct Times {
        double real = 0;
        double cpu = 0;
    };

    Times time_of(const std::string& name) const {
        const auto median = medians_.find(name);
        if (median != medians_.end()) {
            return median->second;
        }
        const auto single = times_.find(name);
        return single != times_.end() ? single->second : Times{};
    }

    std::map<std::string, Times> times_;
    std::map<std::string, Times> medians_;
};

// Each size runs ReFFT and then FFTW, so that both see the same load.
void register_side_by_side() {
    for (int n : kSizes) {
        benchmark::RegisterBenchmark("BM_ReFFT", BM_ReFFT)->Arg(n);
        benchmark::RegisterBenchmark("BM_FFTW", BM_FFTW)->Arg(n);
    }
}

} // namespace

int main(int argc, char** argv) {
    register_side_by_side();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
