// The harmonics panel: entry check, table computation and download, the
// table file.
#include <cstdio>
#include <cstring>
#include <string>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "bench/bench.h"
#include "bench/file_choice.h"
#include "bench/harmonics_entry.h"
#include "bench/serial_port.h"
#include "bench/waveform_table.h"
#include "platform/rs232/rs232.h"
#include "platform/textio/textio.h"
#include "platform/util/utility.h"

namespace {

constexpr int kRed = 0xFF0000;
constexpr int kDarkGreen = 0x008000;
constexpr unsigned char kTableCommand = 0x04;
const char kCountMessage[] =
    "The number of harmonics does not match the number of relative magnitudes.";

} // namespace

// Computes gen_table from the line stored in harmstr, so ok_f must copy the accepted line there
// before calling this.
void GenerateTable() {
    bench::generate_table(bench::parse_magnitudes(harmstr), gen_table, table_size);
}

// Sends the whole table and returns 0 when every byte was queued, or -1 on a lost line. On failure
// the main panel stays dimmed and the caller returns the bench to port selection.
int dltable() {
    // The bar runs from red at 0 to dark green at table_size.
    ui::SetCtrlAttribute(harm_pn, HARM_PN_PROGRESS, ui::ATTR_FILL_COLOR, kRed);
    ui::SetCtrlAttribute(harm_pn, HARM_PN_PROGRESS, ui::ATTR_MAX_VALUE, table_size);
    ui::SetCtrlVal(harm_pn, HARM_PN_PROGRESS, 0);
    // The command byte goes first, and the table_size entries follow it with no count of their
    // own.
    rs232::ComWrtByte(com_port, kTableCommand); // answered by nothing; a loss shows below
    util::Delay(0.1);
    for (int i = 0; i < table_size; ++i) {
        // Before each entry the output queue must drain to kQueueThrottle bytes, so the queue
        // cannot overflow. A queue that does not drain within its bound is reported as a lost
        // signal.
        if (!bench::wait_queue_at_most(kQueueThrottle)) {
            ui::MessagePopup("Error", "RS-232 Signal Lost.  Check your setup.\n");
            return -1;
        }
        // Shifts 0, 8 and 16 send entry 0x123456 as 0x56, 0x34, 0x12, and bits above the 24th are
        // dropped.
        for (int shift = 0; shift < 24; shift += 8) {
            if (rs232::ComWrtByte(com_port, (gen_table[i] >> shift) & 0xFF) != 1) {
                ui::MessagePopup("Error", "RS-232 Signal Lost.  Check your setup.\n");
                return -1;
            }
        }
        if (i % 5 == 0) {
            ui::SetCtrlVal(harm_pn, HARM_PN_PROGRESS, i);
            ui::ProcessDrawEvents();
        }
    }
    ui::SetCtrlAttribute(harm_pn, HARM_PN_PROGRESS, ui::ATTR_FILL_COLOR, kDarkGreen);
    ui::SetCtrlVal(harm_pn, HARM_PN_PROGRESS, table_size);
    // This undims the main panel that cbfedit_tbl dimmed when it showed this panel.
    ui::SetPanelAttribute(main_panel, ui::ATTR_PANEL_DIMMED, 0);
    return 0;
}

// Handles OK on the harmonics panel. A refused entry shows its reason and leaves the panel open
// for correction. An accepted line is stored, turned into a table and downloaded, and the panel is
// then hidden either way.
int ok_f(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (event != ui::EVENT_COMMIT) {
        return 0;
    }
    // From here on Save stays dimmed, even after a refused entry, unless a table goes down in full
    // below.
    ui::SetCtrlAttribute(harm_pn, HARM_PN_SAVE, ui::ATTR_DIMMED, 1);
    ui::GetCtrlVal(harm_pn, HARM_PN_NUMBER, &number_harm);
    std::string text;
    ui::GetCtrlVal(harm_pn, HARM_PN_MAGNITUDES, &text);
    const auto verdict = bench::check_harmonics_entry(text, number_harm, sizeof harmstr);
    switch (verdict.entry) {
    case bench::HarmonicsEntry::Accepted:
        break;
    case bench::HarmonicsEntry::CountMismatch:
        ui::MessagePopup("Error", kCountMessage);
        return 0;
    case bench::HarmonicsEntry::LineTooLong:
        ui::MessagePopup("Error", "The line of relative magnitudes is too long.");
        return 0;
    case bench::HarmonicsEntry::SumNotOne:
        ui::MessagePopup("Error", "The relative magnitudes must sum to 1.0.");
        return 0;
    case bench::HarmonicsEntry::NotANumber:
        ui::MessagePopup("Error", "Relative magnitude " + std::to_string(verdict.bad_entry) +
                                      " (\"" + verdict.bad_text + "\") is not a number.");
        return 0;
    case bench::HarmonicsEntry::OutOfRange:
        ui::MessagePopup("Error", "Relative magnitude " + std::to_string(verdict.bad_entry) +
                                      " (\"" + verdict.bad_text + "\") must lie between -1 and 1.");
        return 0;
    case bench::HarmonicsEntry::Clipped: {
        char peak[32];
        // Example: a peak of 2.19 times full scale shows as "2.19".
        std::snprintf(peak, sizeof peak, "%.2f", verdict.peak);
        ui::MessagePopup("Error", std::string("These magnitudes give a waveform that peaks at ") +
                                      peak +
                                      " times full scale; its table would be clipped. Choose "
                                      "magnitudes or signs whose waveform stays within full "
                                      "scale.");
        return 0;
    }
    }
    // harmstr keeps the accepted line, and GenerateTable reads it from there.
    std::snprintf(harmstr, sizeof harmstr, "%s", verdict.line.c_str());
    GenerateTable();
    const int status = dltable();
    ui::HidePanel(harm_pn);
    if (status != 0) {
        // The board holds part of a table: start again from the port.
        bench::back_to_port_selection();
        return 0;
    }
    // Save writes gen_table, which now matches the table the board holds.
    ui::SetCtrlAttribute(harm_pn, HARM_PN_SAVE, ui::ATTR_DIMMED, 0);
    return 0;
}

// Dims the main panel while the harmonics panel is up; cbfcancel or a complete download undims it.
int cbfedit_tbl(int panel, int control, int event, void* callbackData, int eventData1,
                int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        ui::SetPanelAttribute(main_panel, ui::ATTR_PANEL_DIMMED, 1);
        ui::DisplayPanel(harm_pn);
    }
    return 0;
}

// Closes the panel without computing or sending anything, so the board keeps its current table.
int cbfcancel(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2) {
    if (event == ui::EVENT_COMMIT) {
        ui::HidePanel(harm_pn);
        ui::SetPanelAttribute(main_panel, ui::ATTR_PANEL_DIMMED, 0);
    }
    return 0;
}

// Writes gen_table to the chosen file as one decimal value per line.
int save_table_f(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2) {
    if (event != ui::EVENT_COMMIT) {
        return 0;
    }
    std::string path;
    if (!bench::choose_file_to_write("FILING DATA", "*.dat", true, &path)) {
        return 0;
    }
    std::FILE* file = textio::OpenWrite(path);
    if (file == nullptr) {
        return 0;
    }
    bool written = true;
    // Writing stops at the first failed write, but the file is still closed, and a failed write or
    // close shows one message.
    for (int i = 0; i < table_size && written; ++i) {
        written = textio::FormatWrite(file, "%d\n", gen_table[i]) >= 0;
    }
    if (textio::Close(file) != 0 || !written) {
        ui::MessagePopup("Error", "The table could not be written to \"" + path + "\".");
    }
    return 0;
}
