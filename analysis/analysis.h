// Signal analysis of the captured block.
#pragma once

// Runs the test selected in `test` on the block in the sample buffers and
// shows it on the data panel.
void run_test();
