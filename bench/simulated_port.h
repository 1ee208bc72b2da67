// COM1 or COM2 set to "sim" (EVK_COM1=sim) is the simulated Harvest+ board:
// the one of the simulated USB bench, whose generator drives the simulated
// chip, or a board of its own when no simulated bench runs (LUMO_BUS=none).
#pragma once

namespace bench {

// Maps the ports set to "sim" onto the simulated board's serial device;
// opening such a port presses the board's Reset button, as the engineer
// does before the link test.
void map_simulated_ports();

} // namespace bench
