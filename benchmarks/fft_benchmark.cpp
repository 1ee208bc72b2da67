// ReFFT beside FFTW in the same process. Both produce the full n-bin
// spectrum as split real and imaginary arrays from a real signal; FFTW's
// plan (FFTW_ESTIMATE) is made outside the timed loop. After the runs the
// program prints ReFFT / FFTW per size.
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
        for (const auto& run : runs) {
            times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    void PrintRatios() const {
        std::printf("\n%8s %14s %14s %10s\n", "n", "ReFFT", "FFTW", "ratio");
        for (int n : kSizes) {
            const auto ours = times_.find("BM_ReFFT/" + std::to_string(n));
            const auto theirs = times_.find("BM_FFTW/" + std::to_string(n));
            if (ours == times_.end() || theirs == times_.end()) {
                continue;
            }
            std::printf("%8d %14.0f %14.0f %10.2f\n", n, ours->second, theirs->second,
                        ours->second / theirs->second);
        }
    }

  private:
    std::map<std::string, double> times_;
};

void sizes(benchmark::internal::Benchmark* b) {
    for (int n : kSizes) {
        b->Arg(n);
    }
}

BENCHMARK(BM_ReFFT)->Apply(sizes);
BENCHMARK(BM_FFTW)->Apply(sizes);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
