// The figures of merit on the data panel's five indicators, plus ENOB,
// and the converter figures computed from the same bands.
#include <cmath>

#include "EVK4417_uir.h"
#include "analysis/converter_figures.h"
#include "analysis/fft_figures.h"
#include "app/panel_handles.h"
#include "platform/ui/userint.h"

namespace {

// Index 0 is a placeholder, so kFigure[i] is the control captioned labels[i] below.
constexpr int kFigure[6] = {
    0, PNL_DATA_FIG1, PNL_DATA_FIG2, PNL_DATA_FIG3, PNL_DATA_FIG4, PNL_DATA_FIG5};

// A value the indicator refuses (not finite) shows as 0.0.
void show_figure(int control, double value) {
    if (ui::SetCtrlVal(pnl_data, control, value) < 0) {
        ui::SetCtrlVal(pnl_data, control, 0.0);
    }
}

} // namespace

// Bits from a SINAD in dB: 74 dB gives (74 - 1.76) / 6.02 = 12.0.
double enob(double sinad_db) {
    return (sinad_db - 1.76) / 6.02;
}

void calculate_fft_stats() {
    const FigureResult r = compute_fft_figures();
    // Neither warning stops the display: the figures are still stored and shown.
    if (r.too_low) {
        ui::MessagePopup("", "Fundamental too low");
    }
    if (r.too_high) {
        ui::MessagePopup("", "Fundamental too high");
    }
    last_figures = r.figures;

    static const char* const labels[6] = {"", "S/PN", "SINAD", "S/D", "SNR", "FS-PdB"};
    for (int i : {1, 2, 3, 5}) {
        ui::SetCtrlAttribute(pnl_data, kFigure[i], ui::ATTR_VISIBLE, 1);
    }
    ui::SetCtrlAttribute(pnl_data, kFigure[4], ui::ATTR_PRECISION, 2);
    ui::SetCtrlAttribute(pnl_data, kFigure[5], ui::ATTR_PRECISION, 3);
    // Palette 14 marks flagged figures; 11 is the plain colour that show_panel_view restores.
    const int colour = ui::PaletteColor(r.figures.flagged ? 14 : 11);
    for (int i = 1; i <= 5; ++i) {
        ui::SetCtrlAttribute(pnl_data, kFigure[i], ui::ATTR_LABEL_TEXT, labels[i]);
        ui::SetCtrlAttribute(pnl_data, kFigure[i], ui::ATTR_TEXT_COLOR, colour);
    }
    show_figure(kFigure[2], r.figures.sinad);
    show_figure(kFigure[1], r.figures.spn);
    show_figure(kFigure[4], r.figures.snr);
    show_figure(kFigure[3], r.figures.sd);
    // FS-PdB comes from sig2fs rather than from r.
    show_figure(kFigure[5], sig2fs);

    ui::SetCtrlAttribute(pnl_data, PNL_DATA_ENOB, ui::ATTR_VISIBLE, 1);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_ENOB, ui::ATTR_TEXT_COLOR, colour);
    // ENOB takes the figures' colour and is derived from the same SINAD as FIG2.
    show_figure(PNL_DATA_ENOB, enob(r.figures.sinad));

    // Computed from the same result r, so these figures rest on the same bands as the figures
    // above.
    last_converter_figures = compute_converter_figures(r);
    show_converter_figures(last_converter_figures, r.figures.flagged);
}
