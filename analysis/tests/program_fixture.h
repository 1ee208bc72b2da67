// The program's panels loaded headless, with no board: analysis runs on
// blocks the test puts into the sample buffers.
#pragma once

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "EVK4417_uir.h"
#include "analysis/analysis.h"
#include "analysis/converter_figures.h"
#include "app/panel_handles.h"
#include "app/startup.h"
#include "platform/ui/popup_script.h"
#include "platform/ui/userint.h"

namespace analysis_test {

class ProgramTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static char name[] = "analysis_test";
        static char* argv[] = {name, nullptr};
        ASSERT_EQ(ui::InitUserInterface(1, argv), ui::kUiOk);
        ui::SetCallbackTable(EVK4417_callbacks);
        start_program();
    }
    void SetUp() override {
        ui::script::ClearShownPopups();
        samples = 4096;
        window = 4;
        average = 1;
        range = 8388608;
        fs = 4000.0;
        bin_width = 256;
        curv_color = 13;
        block_held = true; // each test puts its block in place
        std::snprintf(part, sizeof part, "QZ4417");
        // No figures of an earlier test's spectrum go into a file.
        last_converter_figures = ConverterFigures{};
    }

    static std::vector<std::string> messages() {
        std::vector<std::string> texts;
        for (const auto& p : ui::script::ShownPopups()) {
            if (p.kind == "message") {
                texts.push_back(p.text);
            }
        }
        return texts;
    }
    static double field(int control) {
        double v = -1;
        ui::GetCtrlVal(pnl_data, control, &v);
        return v;
    }
    static std::string label(int control) {
        std::string text;
        ui::GetCtrlAttribute(pnl_data, control, ui::ATTR_LABEL_TEXT, &text);
        return text;
    }
    static int text_colour(int control) {
        int rgb = -1;
        ui::GetCtrlAttribute(pnl_data, control, ui::ATTR_TEXT_COLOR, &rgb);
        return rgb;
    }
};

} // namespace analysis_test
