/*
 * Carries the bench's traffic to the board over com_port and gives the common ways out of a
 * failure. Words go out as three bytes. Before more bytes are queued, wait_queue_at_most waits,
 * for at most ten seconds, until the output queue has shrunk enough. Both failure messages end in
 * back_to_port_selection, which hides the loading panels and shows the port choice again.
 */
#include "bench/serial_port.h"

#include <chrono>
#include <thread>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "bench/bench.h"
#include "bench/program_file.h"
#include "platform/rs232/rs232.h"

namespace bench {

namespace {
// A full queue drains in about 0.55 s at 9600 baud; this much longer means
// the line is stuck.
constexpr double kDrainBoundSeconds = 10.0;
} // namespace

bool send_word(uint32_t word) {
    // The low byte goes first: 0x0A0B0C is sent as 0x0C, 0x0B, 0x0A, and bits 24 and up are
    // dropped.
    const unsigned char bytes[3] = {static_cast<unsigned char>(word),
                                    static_cast<unsigned char>(word >> 8),
                                    static_cast<unsigned char>(word >> 16)};
    return rs232::ComWrt(com_port, bytes, 3) == 3;
}

bool wait_queue_at_most(int limit) {
    // The deadline is fixed on entry, so ten seconds bounds the whole wait, not each stretch
    // without progress.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(kDrainBoundSeconds));
    for (;;) {
        const int queued = rs232::GetOutQLen(com_port);
        // A negative length is the port's error report and ends the wait at once.
        if (queued < 0) {
            return false;
        }
        if (queued <= limit) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void back_to_port_selection() {
    ui::SetMouseCursor(ui::VAL_DEFAULT_CURSOR);
    // A load that failed part way leaves its panel up; only the port
    // choice leads on from here.
    ui::HidePanel(con_pn);
    ui::HidePanel(DSPpanel);
    // The main panel stays dimmed until a later step undims it.
    ui::SetPanelAttribute(main_panel, ui::ATTR_PANEL_DIMMED, 1);
    ui::DisplayPanel(companel);
}

void signal_lost() {
    ui::SetMouseCursor(ui::VAL_DEFAULT_CURSOR);
    ui::MessagePopup("Error", "RS-232 Signal Lost.  Check your setup.\n");
    back_to_port_selection();
}

void file_unreadable(const char* name) {
    ui::SetMouseCursor(ui::VAL_DEFAULT_CURSOR);
    // The message names the full path that was tried, not only the file name.
    const std::string text = "The program file \"" + program_path(name) +
                             "\" is missing or unreadable.\nReinstall it and open the port again.";
    ui::MessagePopup("Error", text);
    back_to_port_selection();
}

} // namespace bench
