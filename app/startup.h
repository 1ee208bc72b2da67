// Program start: loads every panel and shows the start panel. Returns once
// the program is ready for the event loop (which may already have been
// asked to end when the start failed).
#pragma once

void start_program();
