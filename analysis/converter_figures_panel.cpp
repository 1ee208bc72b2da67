// The converter figures on the data panel, beside the FFT test's own.
#include "EVK4417_uir.h"
#include "analysis/converter_figures.h"
#include "app/panel_handles.h"
#include "platform/ui/userint.h"

namespace {

// Writes the converter figures into the data panel's controls. show_converter_figures gives the
// four figure fields palette colour 14 when the test flagged its figures and 11 otherwise, then
// fills them and the harmonic table with text from figure_text and harmonic_table.
// show_converter_figure_view shows or hides the same controls, returns them to colour 11 and
// blanks them.
constexpr int kFigureFields[] = {PNL_DATA_SFDR_DBC, PNL_DATA_SFDR_DBFS, PNL_DATA_THD,
                                 PNL_DATA_NOISE_DENSITY};

void show_text(int control, const std::string& text) {
    ui::SetCtrlVal(pnl_data, control, text.c_str());
}

} // namespace

void show_converter_figures(const ConverterFigures& figures, bool flagged) {
    const int colour = ui::PaletteColor(flagged ? 14 : 11);
    // The harmonic table is not in kFigureFields, so only the four figures change colour.
    for (int control : kFigureFields) {
        ui::SetCtrlAttribute(pnl_data, control, ui::ATTR_TEXT_COLOR, colour);
    }
    show_text(PNL_DATA_SFDR_DBC, figure_text(figures.sfdr_dbc, "dBc"));
    show_text(PNL_DATA_SFDR_DBFS, figure_text(figures.sfdr_dbfs, "dBFS"));
    show_text(PNL_DATA_THD, figure_text(figures.thd_dbc, "dBc"));
    show_text(PNL_DATA_NOISE_DENSITY, figure_text(figures.noise_density, "dBFS/Hz"));
    show_text(PNL_DATA_HARMONICS, harmonic_table(figures));
}

void show_converter_figure_view(bool spectrum) {
    const int plain = ui::PaletteColor(11);
    for (int control : kFigureFields) {
        ui::SetCtrlAttribute(pnl_data, control, ui::ATTR_VISIBLE, spectrum ? 1 : 0);
        ui::SetCtrlAttribute(pnl_data, control, ui::ATTR_TEXT_COLOR, plain);
        // Blanked so that an earlier spectrum's figures do not stay shown.
        show_text(control, "");
    }
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_HARMONICS, ui::ATTR_VISIBLE, spectrum ? 1 : 0);
    show_text(PNL_DATA_HARMONICS, "");
}
