// The bench the link library reaches when its bus setting is "sim" (the
// default): the simulated EVK4417 board plugged into the USB bus of the
// kernel stand-in, with lumodrv loaded for it. Tests and tools use this to
// plug and unplug the board and to inject faults; the program never does.
#pragma once

#include <memory>
#include <mutex>

#include "lumolink/bus_choice.h"
#include "sim/board.h"
#include "sim/chip/input_signal.h"
#include "sim/harvest/harvest_board.h"

namespace lumo {

class SimulatedBench {
  public:
    // Loads the driver and plugs in a board made with `options`.
    explicit SimulatedBench(sim::BoardOptions options);
    ~SimulatedBench();

    sim::SimBoard& board() { return *board_; }
    // The Harvest+ test board on its serial line; its generator drives the
    // evaluation board's inputs while it runs.
    sim::HarvestBoard& harvest() { return *harvest_; }
    bool plugged() const;
    // Plugs the board in (again). plug, unplug and stop_and_start may be
    // called from several threads: each takes its turn.
    bool plug();
    // Pulls the board out, as a user would: the device disappears and the
    // driver gets a surprise removal.
    void unplug();
    // Plug and Play stops the device and starts it again (rebalancing),
    // as Windows may at any time; open handles stay open.
    bool stop_and_start();

    // What the board's inputs see in place of the bench's line and
    // generator: a calibration signal, zero input. use_bench_inputs() goes
    // back to the line (or the generator while it runs).
    void set_inputs(std::shared_ptr<sim::AnalogSource> inputs);
    void use_bench_inputs();
    // The inputs an engineer would wire up: the line with these settings,
    // a DC level, zero, or a calibration signal.
    void apply_inputs(const sim::InputSettings& settings);

  private:
    std::unique_ptr<sim::SimBoard> board_;
    std::unique_ptr<sim::HarvestBoard> harvest_;
    std::shared_ptr<sim::AnalogSource> bench_inputs_;
    // Whether the board is in is decided with plugging it in or pulling
    // it out, never between the two.
    mutable std::mutex plug_lock_;
    bool plugged_ = false;
};

// The bench of the "sim" bus, started on first use; null for other buses.
SimulatedBench* Bench();

} // namespace lumo
