// The capture path from the simulated board to the receiver's buffer:
// board -> USB bus -> lumodrv on the kernel stand-in -> lumolink -> the
// receiver loop (queue check, 60-byte read, word conversion), for 65536
// sample pairs per iteration.
//
//   BM_CaptureAtScale/N: the board paced at N times its real rate (400
//     blocks/s); reports the blocks per second achieved and the overruns.
//   BM_CleanStreamsAtRealRate: EVK_CLEAN_STREAMS streams (default 10) at
//     the real rate; reports how many arrived whole without an overrun,
//     and the receiver's longest gap between two looks at the queue.
//     Beside it a probe thread at the highest real-time priority wakes
//     every millisecond and reports how late: on a virtual machine the
//     host can hold every thread back for milliseconds, and a wake-up late
//     by more than a block period means no receiver could have kept up
//     at that moment.
//     Run it beside CPU-bound processes to see the receiver keep up on a
//     busy machine.
//   BM_CaptureUnpaced: the board as fast as the host takes it: the blocks
//     per second the whole path carries.
// With LUMO_BUS=usb under umockdev's preload
// (LD_PRELOAD=libumockdev-preload.so.0), the same streams run through
// libusb and emulated usbdevfs ioctls to the simulated board: the real
// bus's path, measured beside the simulated bench's.
// The receiver runs at the priority the program gives its stream worker.
// Also reported: where the receiver's time goes (polling the queue,
// reading, converting) and its processor time.
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <thread>

#include "driver/korvel_interface.h"
#include "lumolink/lumolink.h"
#include "lumolink/simulated_bench.h"
#include "platform/util/thread_pool.h"
#include "protocol/board_protocol.h"
#ifdef EVK_HAVE_USBFS
#include "sim/usbfs/usbfs_board.h"
#endif

namespace {

// The simulated board the streams come from: the simulated bench's, or on
// the real bus one behind emulated usbdevfs, made before libusb looks.
sim::SimBoard& board() {
#ifdef EVK_HAVE_USBFS
    if (lumo::CurrentBus() == lumo::Bus::Usb) {
        struct OnUsbfs {
            sim::SimBoard board;
            sim::UsbfsBoard bus{board.usb()};
            OnUsbfs() { bus.plug(); }
        };
        static OnUsbfs* real = new OnUsbfs; // outlives the bus above it
        return real->board;
    }
#endif
    return lumo::Bench()->board();
}

constexpr int kBlocks = 6554;                  // 65536 pairs in 20-word blocks
constexpr double kBlockPeriodSeconds = 0.0025; // at the real rate

// Wakes every millisecond above every other thread and records how late.
class WakeProbe {
  public:
    WakeProbe() : thread_([this] { run(); }) {}
    ~WakeProbe() {
        stop_ = true;
        thread_.join();
    }
    bool real_time() const { return real_time_; }
    double latest_seconds() const { return latest_; }
    int over_block_period() const { return over_block_period_; }

  private:
    void run() {
        sched_param param{};
        param.sched_priority = sched_get_priority_max(SCHED_FIFO);
        real_time_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        while (!stop_) {
            next.tv_nsec += 1'000'000;
            if (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const double late =
                static_cast<double>(now.tv_sec - next.tv_sec) + (now.tv_nsec - next.tv_nsec) * 1e-9;
            latest_ = std::max(latest_.load(), late);
            over_block_period_ += late > kBlockPeriodSeconds ? 1 : 0;
            if (late > 0.1) {
                next = now; // after a long stall, no burst of catch-up wake-ups
            }
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<bool> real_time_{false};
    std::atomic<double> latest_{0};
    std::atomic<int> over_block_period_{0};
    std::thread thread_;
};

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

struct Receipt {
    int blocks = 0;
    double active_seconds = 0; // first block to last
    int overruns = 0;
    double poll_seconds = 0, read_seconds = 0, convert_seconds = 0;
    // The longest the receiver went between two looks at the queue: a
    // block waits in the driver for 2.5 ms at most before the next one
    // replaces it, so a gap near that is the receiver falling behind.
    double longest_gap_seconds = 0;
};

// The receiver's loop, as the program runs it, timing each step.
Receipt receive(LUMO_HANDLE handle, int32_t* words) {
    using clock = std::chrono::steady_clock;
    Receipt r;
    uint8_t block[64];
    int k = 0;
    bool overrun = false;
    // A stream that lost blocks to an overrun ends short: it is over when
    // nothing has come for 50 ms.
    auto last_block = clock::now();
    auto first_block = last_block;
    auto last_look = last_block;
    while (r.blocks < kBlocks && clock::now() - last_block < std::chrono::milliseconds(50)) {
        const auto t0 = clock::now();
        if (r.blocks > 0) {
            r.longest_gap_seconds = std::max(r.longest_gap_seconds,
                                             std::chrono::duration<double>(t0 - last_look).count());
        }
        last_look = t0;
        uint32_t queued = 0, status = 0;
        Lumo_CheckRXQueue(handle, &queued, &status);
        const auto t1 = clock::now();
        r.poll_seconds += std::chrono::duration<double>(t1 - t0).count();
        if (!(status & KORVEL_STATUS_DATA_READY)) {
            // As the program's receiver: a short spin, then sleeps.
            if (t1 - last_block > std::chrono::microseconds(200)) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            continue;
        }
        // The flag stays up until a flush; count where it rises and go on.
        if ((status & KORVEL_STATUS_OVERRUN) && !overrun) {
            ++r.overruns;
        }
        overrun = status & KORVEL_STATUS_OVERRUN;
        uint32_t got = 0;
        Lumo_Read(handle, block, 60, &got);
        const auto t2 = clock::now();
        if (got != 60) {
            continue;
        }
        r.read_seconds += std::chrono::duration<double>(t2 - t1).count();
        // The program's own decode, as its receiver runs it.
        k += board::DecodeStreamBlock(block, true, words + k, static_cast<std::size_t>(1024 - k));
        k %= 1024 - board::kBlockWords;
        last_block = clock::now();
        if (r.blocks == 0) {
            first_block = last_block;
        }
        r.convert_seconds += std::chrono::duration<double>(last_block - t2).count();
        ++r.blocks;
    }
    r.active_seconds = std::chrono::duration<double>(last_block - first_block).count();
    return r;
}

LUMO_HANDLE open_board() {
    board(); // the real bus's board first, before libusb looks
    uint32_t count = 0;
    Lumo_GetNumDevices(&count);
    LUMO_HANDLE handle = nullptr;
    Lumo_Open(0, &handle);
    Lumo_SetTimeouts(987, 876);
    return handle;
}

void run(benchmark::State& state, LUMO_HANDLE handle, const WakeProbe* probe = nullptr) {
    // As the program's time-critical pool worker.
    state.counters["real_time"] = util::RaiseCurrentThreadToTimeCritical() ? 1 : 0;
    int32_t words[1024];
    Receipt total;
    double cpu = 0;
    int clean = 0;
    for (auto _ : state) {
        Lumo_FlushBuffers(handle);
        const uint8_t stream[6] = {0xF8, 0x0E, 0x10, 0, 12, 0};
        uint32_t written = 0;
        const double cpu0 = thread_cpu_seconds();
        Lumo_Write(handle, stream, 6, &written);
        const Receipt r = receive(handle, words);
        cpu += thread_cpu_seconds() - cpu0;
        clean += r.blocks == kBlocks && r.overruns == 0 ? 1 : 0;
        total.blocks += r.blocks;
        total.active_seconds += r.active_seconds;
        total.overruns += r.overruns;
        total.poll_seconds += r.poll_seconds;
        total.read_seconds += r.read_seconds;
        total.convert_seconds += r.convert_seconds;
        total.longest_gap_seconds = std::max(total.longest_gap_seconds, r.longest_gap_seconds);
        benchmark::DoNotOptimize(words);
    }
    const double busy = total.poll_seconds + total.read_seconds + total.convert_seconds;
    state.counters["blocks_per_s"] =
        total.active_seconds > 0 ? total.blocks / total.active_seconds : 0;
    state.counters["overruns"] = total.overruns;
    state.counters["clean_streams"] = clean;
    state.counters["poll_share"] = busy > 0 ? total.poll_seconds / busy : 0;
    state.counters["read_share"] = busy > 0 ? total.read_seconds / busy : 0;
    state.counters["convert_share"] = busy > 0 ? total.convert_seconds / busy : 0;
    state.counters["receiver_cpu_s"] = cpu;
    state.counters["longest_gap_ms"] = total.longest_gap_seconds * 1e3;
    if (probe != nullptr) {
        state.counters["probe_real_time"] = probe->real_time() ? 1 : 0;
        state.counters["probe_latest_ms"] = probe->latest_seconds() * 1e3;
        state.counters["probe_late_over_period"] = probe->over_block_period();
    }
}

void BM_CaptureAtScale(benchmark::State& state) {
    static LUMO_HANDLE handle = open_board();
    board().set_unpaced(false);
    board().set_time_scale(static_cast<double>(state.range(0)));
    run(state, handle);
}

BENCHMARK(BM_CaptureAtScale)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_CaptureUnpaced(benchmark::State& state) {
    static LUMO_HANDLE handle = open_board();
    board().set_time_scale(1.0);
    board().set_unpaced(true);
    run(state, handle);
    board().set_unpaced(false);
}

BENCHMARK(BM_CaptureUnpaced)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CleanStreamsAtRealRate(benchmark::State& state) {
    static LUMO_HANDLE handle = open_board();
    board().set_unpaced(false);
    board().set_time_scale(1.0);
    const WakeProbe probe;
    run(state, handle, &probe);
}

} // namespace

int main(int argc, char** argv) {
    const char* streams = std::getenv("EVK_CLEAN_STREAMS");
    benchmark::RegisterBenchmark("BM_CleanStreamsAtRealRate", BM_CleanStreamsAtRealRate)
        ->Iterations(streams != nullptr ? std::max(1, std::atoi(streams)) : 10)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
