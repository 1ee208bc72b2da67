/*
 * Builds the simulated board and its Harvest+ board, joins the board's line and the generator into
 * one input source, loads the driver and plugs the board in. plug, unplug, stop_and_start and the
 * destructor change plugged_ only under plug_lock_, together with the matching Plug and Play call.
 * Bench() makes one such bench for the process, and only on the simulated bus.
 */
#include "lumolink/simulated_bench.h"

#include <cstdlib>
#include <cstring>

#include "driver/driver.h"
#include "platform/kernel/pnp.h"

namespace lumo {

SimulatedBench::SimulatedBench(sim::BoardOptions options)
    : board_(std::make_unique<sim::SimBoard>(std::move(options))),
      harvest_(std::make_unique<sim::HarvestBoard>()) {
    sim::SimBoard* board = board_.get();
    // The raw pointer is safe: harvest_ is declared after board_, so it is destroyed first.
    harvest_->on_trace = [board](const std::string& line) { board->trace(line); };
    // Kept so use_bench_inputs can return to it after set_inputs replaced it.
    bench_inputs_ = std::make_shared<sim::BenchSource>(board_->line_source(), harvest_->source());
    board_->set_source(bench_inputs_);
    kernel::Pnp().LoadDriver(DriverEntry);
    plug();
}

SimulatedBench::~SimulatedBench() {
    std::lock_guard guard(plug_lock_);
    if (plugged_) {
        kernel::Pnp().Remove();
    }
    kernel::Pnp().UnloadDriver();
}

bool SimulatedBench::plugged() const {
    std::lock_guard guard(plug_lock_);
    return plugged_;
}

bool SimulatedBench::plug() {
    std::lock_guard guard(plug_lock_);
    if (plugged_) {
        return true;
    }
    board_->usb().connect();
    // plugged_ stays false when Plug fails, so a later plug tries again.
    plugged_ = NT_SUCCESS(kernel::Pnp().Plug(&board_->usb()));
    return plugged_;
}

void SimulatedBench::unplug() {
    std::lock_guard guard(plug_lock_);
    if (!plugged_) {
        return;
    }
    board_->usb().disconnect();
    board_->power_lost();
    kernel::Pnp().SurpriseRemove();
    plugged_ = false;
}

bool SimulatedBench::stop_and_start() {
    std::lock_guard guard(plug_lock_);
    // Returns false without asking Plug and Play when the board is out.
    return plugged_ && NT_SUCCESS(kernel::Pnp().StopAndRestart());
}

void SimulatedBench::set_inputs(std::shared_ptr<sim::AnalogSource> inputs) {
    board_->set_source(std::move(inputs));
}

void SimulatedBench::use_bench_inputs() {
    board_->set_source(bench_inputs_);
}

void SimulatedBench::apply_inputs(const sim::InputSettings& settings) {
    if (settings.kind == sim::InputKind::Line) {
        board_->line().set(settings.line);
        use_bench_inputs();
    } else {
        set_inputs(sim::MakeInputSource(settings));
    }
}

SimulatedBench* Bench() {
    if (CurrentBus() != Bus::Simulated) {
        return nullptr;
    }
    // Lives until the process ends; its destructor removes the device.
    static SimulatedBench bench(sim::BoardOptions::FromEnvironment());
    return &bench;
}

} // namespace lumo
