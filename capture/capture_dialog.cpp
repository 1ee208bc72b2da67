// The capture-settings dialog: sample count, window, averaging, histogram
// bin width, delays and the register pair. Opening it with the board as
// the source sets the cycle count to 1, so that a capture runs at the
// chip's output word rate.
#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "capture/sample_buffers.h"
#include "link/link.h"
#include "platform/ui/userint.h"
#include "protocol/board_protocol.h"

namespace {

int pnl_config = 0;

constexpr int kPairBox[3] = {PNL_CONFIG_PAIR1, PNL_CONFIG_PAIR2, PNL_CONFIG_PAIR3};

// The board derives the block length from the list position alone, so the
// list is the board protocol's own.
void fill_sample_counts() {
    ui::ClearListCtrl(pnl_config, PNL_CONFIG_SAMPLES);
    for (std::size_t i = 0; i < board::kSampleCounts.size(); ++i) {
        ui::InsertListItem(pnl_config, PNL_CONFIG_SAMPLES, static_cast<int>(i),
                           std::to_string(board::kSampleCounts[i]), board::kSampleCounts[i]);
    }
}

void show_pairs() {
    for (int e = 0; e < 3; ++e) {
        ui::SetCtrlVal(pnl_config, kPairBox[e], checkmark[2 * e]);
    }
}

} // namespace

int CONFIG(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (event != ui::EVENT_COMMIT) {
        return 0;
    }
    pnl_config = ui::LoadPanel(0, "EVK4417.uir", PNL_CONFIG);
    if (pnl_config < 0) {
        return 0;
    }
    fill_sample_counts();
    ui::SetCtrlVal(pnl_config, PNL_CONFIG_AVERAGE, average);
    ui::SetCtrlIndex(pnl_config, PNL_CONFIG_SAMPLES, samples_index);
    ui::SetCtrlIndex(pnl_config, PNL_CONFIG_WINDOW, window_index);
    ui::SetCtrlVal(pnl_config, PNL_CONFIG_BIN_WIDTH, bin_width);
    ui::SetCtrlVal(pnl_config, PNL_CONFIG_DATA_DELAY, data_delay);
    ui::SetCtrlVal(pnl_config, PNL_CONFIG_SECONDS_DELAY, seconds_delay);
    show_pairs();
    // While the dialog is open, the user's events go to it alone.
    ui::InstallPopup(pnl_config);

    // A data file brings its own rate: there is no board to set, and the
    // exchanges would only fail with their messages.
    if (port_number != SOURCE_BOARD) {
        return 0;
    }
    int value = 0;
    int status = Fun_USB(0x4A, 1, 0, 0, 24, &value);
    if (status != 0) {
        ui::Printf("writing cycnt produced error %x\n", status);
    }
    status = Fun_USB(0x0A, 0, 0, 0, 24, &value);
    if (status != 0) {
        ui::Printf("reading cycnt produced error %x\n", status);
    } else {
        value &= 0xFFFFFF;
        ui::SetCtrlVal(pnl_setup, PNL_SETUP_CY_COUNT, value);
        ui::SetCtrlVal(pnl_setup, PNL_SETUP_CY_COUNT_HEX, value);
    }
    return 0;
}

int CONFIG_CHK(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2) {
    if (event != ui::EVENT_COMMIT) {
        return 0;
    }
    int ticked = 0;
    ui::GetCtrlVal(panel, control, &ticked);
    if (ticked != 0) {
        for (int e = 0; e < 3; ++e) {
            if (control == kPairBox[e]) {
                for (int& mark : checkmark) {
                    mark = 0;
                }
                checkmark[2 * e] = 1;
            }
        }
    }
    show_pairs();
    return 0;
}

int POPCONFIG_OK(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2) {
    if (event != ui::EVENT_COMMIT) {
        return 0;
    }
    ui::GetCtrlVal(panel, PNL_CONFIG_AVERAGE, &average);
    ui::GetCtrlIndex(panel, PNL_CONFIG_WINDOW, &window_index);
    ui::GetCtrlVal(panel, PNL_CONFIG_WINDOW, &window);
    ui::GetCtrlIndex(panel, PNL_CONFIG_SAMPLES, &samples_index);
    ui::GetCtrlVal(panel, PNL_CONFIG_SAMPLES, &samples);
    ui::GetCtrlVal(panel, PNL_CONFIG_BIN_WIDTH, &bin_width);
    ui::GetCtrlVal(panel, PNL_CONFIG_DATA_DELAY, &data_delay);
    ui::GetCtrlVal(panel, PNL_CONFIG_SECONDS_DELAY, &seconds_delay);
    for (int e = 0; e < 3; ++e) {
        ui::GetCtrlVal(panel, kPairBox[e], &checkmark[2 * e]);
    }
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED, 0);
    ui::RemovePopup(panel);
    ui::DiscardPanel(panel);
    pnl_config = 0;
    return 0;
}
