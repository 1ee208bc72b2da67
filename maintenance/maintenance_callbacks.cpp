// Maintenance of the board's controller: its memory, boot code and the
// 9-character identification. The waits are the controller's: it stores a
// boot-code byte in about 1.2 s and an identification byte in 0.9 s.
#include <cstdio>
#include <string>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "link/link.h"
#include "maintenance/boot_code.h"
#include "maintenance/controller_link.h"
#include "platform/ui/busy_controls.h"
#include "platform/util/utility.h"

namespace {

constexpr uint8_t kReadMemory = 0xFC;
constexpr uint8_t kReadIdentification = 0xFD;
constexpr uint8_t kWriteMemoryByte = 0xFE;
constexpr uint8_t kWriteBootByte = 0xFF;
constexpr int kMemoryReplyBytes = 40;
constexpr int kIdentificationBytes = 9;
constexpr char kStandardIdentification[] = "EVK4417A0";
constexpr double kBootByteSeconds = 1.2;
constexpr double kIdentificationByteSeconds = 0.9;
constexpr double kIdentificationShownSeconds = 2.0;

// The group's buttons: while one of its commands runs, none of them starts
// (a second boot-code write queued behind the first would take minutes).
ui::BusyControls busy_group() {
    return ui::BusyControls{{pnl_setup, PNL_SETUP_WRITE_BYTE},
                            {pnl_setup, PNL_SETUP_READ_MEMORY},
                            {pnl_setup, PNL_SETUP_READ_IDENT},
                            {pnl_setup, PNL_SETUP_WRITE_IDENT},
                            {pnl_setup, PNL_SETUP_BOOTBURN}};
}

// The boot code replaces what the controller starts from, and writing it
// takes minutes: the engineer says yes knowing both.
std::string confirmation(std::size_t bytes) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Write %zu bytes of bootcode.dat as the controller's boot code? It takes "
                  "about %.0f s, and the controller starts from it afterwards.",
                  bytes, bytes * kBootByteSeconds);
    return text;
}

// Between the bytes of a long write the window is redrawn, which is where
// closing the main window is seen: someone who is leaving does not wait
// for the rest.
bool leaving() {
    ui::ProcessDrawEvents();
    return ui::QuitRequested();
}

} // namespace

int cbfrd_br(int panel, int control, int event, void* callbackData, int eventData1,
             int eventData2) {
    if (event != ui::EVENT_COMMIT || !maint::link_free()) {
        return 0;
    }
    const ui::BusyControls busy = busy_group();
    maint::flush();
    for (int i = 0; i < kMemoryReplyBytes; ++i) {
        rBuffer[i] = 0;
    }
    maint::send_command(kReadMemory);
    if (!maint::wait_for_reply()) {
        return -1;
    }
    maint::read_reply(kMemoryReplyBytes);
    for (int i = 0; i < kMemoryReplyBytes; ++i) {
        ui::Printf("%02x ", rBuffer[i]);
    }
    ui::WaitForEnter();
    ui::SetStdioWindowVisibility(false);
    return 0;
}

int BOOTBURN(int panel, int control, int event, void* callbackData, int eventData1,
             int eventData2) {
    if (event != ui::EVENT_COMMIT || !maint::link_free()) {
        return 0;
    }
    const ui::BusyControls busy = busy_group();
    std::vector<uint8_t> code;
    std::string error;
    if (maint::read_boot_code(std::string(projectDir) + "/bootcode.dat", &code, &error) != 0) {
        ui::MessagePopup("Boot code", error);
    } else if (code.empty() ||
               ui::ConfirmPopup("Write boot code", confirmation(code.size())) != 0) {
        maint::flush();
        // A byte the board did not take leaves a hole in the boot code:
        // writing the rest around it would only take n x 1.2 s longer.
        for (std::size_t i = 0; i < code.size(); ++i) {
            if (maint::send(kWriteBootByte, static_cast<uint8_t>(i & 0xFF), code[i]) != 0) {
                ui::Printf("Boot code not written: byte %zu of %zu failed\n", i, code.size());
                break;
            }
            util::Delay(kBootByteSeconds);
            if (leaving()) {
                break;
            }
        }
    }
    return 0;
}

int cbfburn(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (event != ui::EVENT_COMMIT || !maint::link_free()) {
        return 0;
    }
    const ui::BusyControls busy = busy_group();
    int address = 0, data = 0;
    ui::GetCtrlVal(pnl_setup, PNL_SETUP_MEM_ADDRESS, &address);
    ui::GetCtrlVal(pnl_setup, PNL_SETUP_MEM_DATA, &data);
    maint::flush();
    maint::send(kWriteMemoryByte, static_cast<uint8_t>(address), static_cast<uint8_t>(data));
    return 0;
}

int cbfburn_9(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2) {
    if (event != ui::EVENT_COMMIT || !maint::link_free()) {
        return 0;
    }
    const ui::BusyControls busy = busy_group();
    maint::flush();
    for (int i = 0; i < kIdentificationBytes; ++i) {
        if (maint::send(kWriteMemoryByte, static_cast<uint8_t>(i),
                        static_cast<uint8_t>(kStandardIdentification[i])) != 0) {
            ui::Printf("Identification not written: byte %d of %d failed\n", i,
                       kIdentificationBytes);
            break;
        }
        util::Delay(kIdentificationByteSeconds);
        if (leaving()) {
            break;
        }
    }
    return 0;
}

int cbfcb(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (event != ui::EVENT_COMMIT || !maint::link_free()) {
        return 0;
    }
    const ui::BusyControls busy = busy_group();
    maint::flush();
    maint::send_command(kReadIdentification);
    if (!maint::wait_for_reply()) {
        return -1;
    }
    const uint32_t got = maint::read_reply(kIdentificationBytes);
    const std::string id(reinterpret_cast<const char*>(rBuffer), got);
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_IDENT, id);
    ui::ProcessDrawEvents();
    util::Delay(kIdentificationShownSeconds);
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_IDENT, "");
    return 0;
}
