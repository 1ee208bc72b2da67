/*
 * Lets COM1 and COM2 reach a simulated board. Each port whose EVK_COMn variable is exactly "sim"
 * is mapped onto the board's serial device, and opening that port resets the board.
 */
#include "bench/simulated_port.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "lumolink/simulated_bench.h"
#include "platform/rs232/rs232.h"
#include "sim/harvest/harvest_board.h"

namespace bench {

namespace {

// Returns the running simulated bench's board, or else one standalone board that both ports share.
sim::HarvestBoard* simulated_board() {
    if (lumo::SimulatedBench* bench = lumo::Bench()) {
        return &bench->harvest();
    }
    // Lives until the process ends, like the simulated bench.
    static sim::HarvestBoard standalone;
    return &standalone;
}

} // namespace

void map_simulated_ports() {
    for (int port = 1; port <= 2; ++port) {
        const std::string variable = "EVK_COM" + std::to_string(port);
        const char* setting = std::getenv(variable.c_str());
        if (setting == nullptr || std::strcmp(setting, "sim") != 0) {
            continue;
        }
        sim::HarvestBoard* board = simulated_board();
        // The reset callback keeps a raw pointer, which stays valid because either board lives
        // until the process ends.
        rs232::MapPort(port, board->slave_path(), [board] { board->reset(); });
    }
}

} // namespace bench
