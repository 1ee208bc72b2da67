// The accuracy-curves panel driven as a person's clicks drive it: a log
// loaded again (whole, malformed, empty), the reference and class chosen,
// the curves and the plot saved; and a sweep on the simulated bench that
// ends with its curves shown.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/tests/bench_fixture.h"
#include "bench/accuracy.h"
#include "bench/bench.h"
#include "bench/sweep_log.h"
#include "link/link.h"
#include "platform/rs232/rs232.h"
#include "platform/testing/eventually.h"

namespace {

using testing_support::eventually;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A step line as the sweep writes it, with the power given.
std::string step_line(int current, double power) {
    std::vector<uint8_t> frame(bench::kFrameBytes, 0);
    const auto code = static_cast<uint32_t>(static_cast<int32_t>(std::lround(power * 8388608.0)));
    frame[0] = code & 0xFF;
    frame[1] = (code >> 8) & 0xFF;
    frame[2] = (code >> 16) & 0xFF;
    return bench::result_line(current, frame.data(), 12.5);
}

// Three blocks (PF 1, 0.5 inductive, 0.8 capacitive) of a chip that reads
// 2 % high at the lowest current and is exact elsewhere.
std::string hand_made_log() {
    std::string log = bench::voltage_line(4096);
    for (int phase : {0, 60, -37}) {
        log += bench::phase_header("12-13-2026", "14:30:00", phase);
        for (int current : {82, 410, 2048, 4096}) {
            const double lag = bench::played_lag(phase) * 3.141592653589793 / 180.0;
            const double set = bench::played_amplitude(current) * bench::played_amplitude(4096) *
                               std::cos(lag) / 2.0;
            log += step_line(current, set * (current == 82 ? 1.02 : 1.0));
        }
    }
    return log;
}

// The number after "largest error " in a result line.
double largest_error(const std::string& line) {
    const std::size_t at = line.find("largest error ");
    return at == std::string::npos ? NAN : std::stod(line.substr(at + 14));
}

class AccuracyPanel : public simbench::BenchTest {
  protected:
    static void SetUpTestSuite() {
        setenv("EVK_COM1", "sim", 1);
        BenchTest::SetUpTestSuite();
        rs232::SetLineTimeScale(20.0);
    }
    static std::string text(int control) {
        std::string value;
        ui::GetCtrlVal(pnl_accuracy, control, &value);
        return value;
    }
    static std::string temp(const std::string& name) { return ::testing::TempDir() + name; }
    static void write(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }
    static void load(const std::string& path) {
        ui::script::QueueFileAnswer(ui::VAL_EXISTING_FILE_SELECTED, path);
        commit(pnl_accuracy, PNL_ACCURACY_LOAD);
    }
    static void choose(int control, int value) {
        ASSERT_EQ(ui::SetCtrlVal(pnl_accuracy, control, value), ui::kUiOk) << value;
        commit(pnl_accuracy, control);
    }
    static void save(int control, const std::string& path) {
        ui::script::QueueFileAnswer(ui::VAL_NEW_FILE_SELECTED, path);
        commit(pnl_accuracy, control);
    }
};

TEST_F(AccuracyPanel, ALogLoadedAgainShowsEachCurveAgainstTheChosenClass) {
    const std::string path = temp("accuracy_hand_made.dat");
    write(path, hand_made_log());
    load(path);
    EXPECT_EQ(popup_texts(), std::vector<std::string>{});
    EXPECT_EQ(text(PNL_ACCURACY_LOG), path);
    EXPECT_EQ(text(PNL_ACCURACY_READ), "12 steps in 3 phase blocks");
    // The reference is taken at unity power factor, nearest half of full
    // scale; 82 is 4 % of it, where class 0.2 S allows 0.4 % and class 1
    // sets no limit. The log's six decimals leave the error +/-0.005 %.
    EXPECT_EQ(int_field(pnl_accuracy, PNL_ACCURACY_REF_PHASE), 0);
    EXPECT_EQ(int_field(pnl_accuracy, PNL_ACCURACY_REF_CURRENT), 2048);
    choose(PNL_ACCURACY_CLASS, 0);
    const std::string leaves = "phase 0 deg: leaves class 0.2 S at 4.0 % of the reference "
                               "current; largest error ";
    EXPECT_EQ(text(PNL_ACCURACY_PF1).substr(0, leaves.size()), leaves);
    EXPECT_NEAR(largest_error(text(PNL_ACCURACY_PF1)), 2.0, 0.01);
    EXPECT_EQ(text(PNL_ACCURACY_PF05).substr(0, 32), "phase 60 deg: leaves class 0.2 S");
    EXPECT_EQ(text(PNL_ACCURACY_PF08).substr(0, 33), "phase -37 deg: leaves class 0.2 S");
    choose(PNL_ACCURACY_CLASS, 2);
    const std::string within = "phase 0 deg: within class 1 (direct connection) from 20 % to "
                               "200 % of the reference current";
    EXPECT_EQ(text(PNL_ACCURACY_PF1).substr(0, within.size()), within);
    EXPECT_GT(ui::GraphPlotCount(pnl_accuracy, PNL_ACCURACY_GRAPH), 3);

    // Referred to the lowest current, the rest read 2 % low.
    choose(PNL_ACCURACY_REF_CURRENT, 82);
    EXPECT_NEAR(largest_error(text(PNL_ACCURACY_PF1)), 100 * (1 / 1.02 - 1), 0.01);
    // Another phase as the reference: its block's currents are offered,
    // and the current chosen stays.
    choose(PNL_ACCURACY_REF_PHASE, 60);
    EXPECT_EQ(int_field(pnl_accuracy, PNL_ACCURACY_REF_CURRENT), 82);
}

TEST_F(AccuracyPanel, AMalformedLogLoadsWhatItCanAndNamesItsFirstBadLine) {
    auto lines = lines_of(hand_made_log());
    lines[7] = "0410\t0.1\tgarbled";                         // line 8
    lines[lines.size() - 1].resize(lines.back().size() / 2); // cut short, no line end
    std::string log;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        log += lines[i] + "\n";
    }
    log += lines.back();
    const std::string path = temp("accuracy_malformed.dat");
    write(path, log);
    load(path);
    EXPECT_EQ(text(PNL_ACCURACY_READ),
              "10 steps in 3 phase blocks; line 8 could not be read: column 3 is not a number "
              "(2 lines skipped)");
    EXPECT_EQ(popup_texts(), std::vector<std::string>{"The sweep log \"" + path +
                                                      "\": line 8 could not be read (column 3 "
                                                      "is not a number). The lines that could "
                                                      "be read are shown."});
    EXPECT_EQ(text(PNL_ACCURACY_PF1).substr(0, 13), "phase 0 deg: ");

    // One bad line is named as well.
    auto one_bad = lines_of(hand_made_log());
    one_bad[6] = "0082\t+";
    std::string single;
    for (const auto& line : one_bad) {
        single += line + "\n";
    }
    write(temp("accuracy_one_bad.dat"), single);
    ui::script::ClearShownPopups();
    load(temp("accuracy_one_bad.dat"));
    EXPECT_EQ(text(PNL_ACCURACY_READ),
              "11 steps in 3 phase blocks; line 7 could not be read: column 2 is not a number");
    EXPECT_EQ(popup_texts().size(), 1u);
    load(path);

    // A file that cannot be read at all changes nothing shown.
    ui::script::ClearShownPopups();
    load(temp("no_such_sweep.dat"));
    EXPECT_EQ(popup_texts(),
              std::vector<std::string>{"The sweep log \"" + temp("no_such_sweep.dat") +
                                       "\" is not a file that can be read."});
    EXPECT_EQ(text(PNL_ACCURACY_LOG), path);
    EXPECT_EQ(text(PNL_ACCURACY_PF1).substr(0, 13), "phase 0 deg: ");

    // A log without a single result line: nothing to draw or save.
    write(temp("accuracy_empty.dat"), bench::voltage_line(2048));
    load(temp("accuracy_empty.dat"));
    EXPECT_EQ(text(PNL_ACCURACY_READ), "0 steps in 0 phase blocks");
    EXPECT_EQ(text(PNL_ACCURACY_PF1), "The log holds no result lines.");
    EXPECT_EQ(ui::GraphPlotCount(pnl_accuracy, PNL_ACCURACY_GRAPH), 0);
    // Refused before any file is asked for.
    for (int control : {PNL_ACCURACY_SAVE_CSV, PNL_ACCURACY_SAVE_PLOT}) {
        ui::script::ClearShownPopups();
        commit(pnl_accuracy, control);
        EXPECT_EQ(popup_texts(), std::vector<std::string>{"There are no curves to save: load a "
                                                          "sweep log first."});
    }
    EXPECT_TRUE(std::none_of(ui::script::ShownPopups().begin(), ui::script::ShownPopups().end(),
                             [](const auto& p) { return p.kind == "file"; }));
}

TEST_F(AccuracyPanel, SavesTheCurvesAsCsvAndThePlotAsPngAndPdf) {
    write(temp("accuracy_export.dat"), hand_made_log());
    load(temp("accuracy_export.dat"));
    const std::string csv = temp("accuracy_export.csv"), png = temp("accuracy_export.png"),
                      pdf = temp("accuracy_export.pdf");
    for (const auto& p : {csv, png, pdf}) {
        std::remove(p.c_str());
    }
    save(PNL_ACCURACY_SAVE_CSV, csv);
    save(PNL_ACCURACY_SAVE_PLOT, png);
    save(PNL_ACCURACY_SAVE_PLOT, pdf);
    EXPECT_EQ(popup_texts(), std::vector<std::string>{});
    EXPECT_EQ(lines_of(read_file(csv)).size(), 1u + 12u);
    EXPECT_EQ(read_file(png).substr(0, 4), "\x89PNG");
    EXPECT_EQ(read_file(pdf).substr(0, 5), "%PDF-");

    for (const std::string& bad : {temp("no_such_folder/curves.csv"), ::testing::TempDir()}) {
        ui::script::ClearShownPopups();
        save(PNL_ACCURACY_SAVE_CSV, bad);
        EXPECT_EQ(popup_texts(),
                  std::vector<std::string>{"The curves could not be written to \"" + bad + "\"."});
    }
    for (const std::string& bad : {temp("no_such_folder/curves.png"), ::testing::TempDir()}) {
        ui::script::ClearShownPopups();
        save(PNL_ACCURACY_SAVE_PLOT, bad);
        EXPECT_EQ(popup_texts(),
                  std::vector<std::string>{"The plot could not be saved to \"" + bad + "\"."});
    }
}

// While a sweep (or a capture) holds the link, the sweep waits for its
// frames on this thread: a file popup would hold it there until the sweep
// took the silence for a dead board. Loading and saving say so instead.
TEST_F(AccuracyPanel, LoadingAndSavingWaitUntilTheLinkIsFree) {
    write(temp("accuracy_busy.dat"), hand_made_log());
    load(temp("accuracy_busy.dat"));
    const std::string read = text(PNL_ACCURACY_READ);
    link_busy = true;
    link_busy_with = "a sweep";
    ui::script::ClearShownPopups();
    for (int control : {PNL_ACCURACY_LOAD, PNL_ACCURACY_SAVE_CSV, PNL_ACCURACY_SAVE_PLOT}) {
        commit(pnl_accuracy, control);
        EXPECT_EQ(text(PNL_ACCURACY_READ),
                  read + ". Busy with a sweep: load or save when it has ended.")
            << "what was read of the log shown stays said";
    }
    link_busy = false;
    link_busy_with = "a capture";
    EXPECT_TRUE(ui::script::ShownPopups().empty());
    commit(pnl_accuracy, PNL_ACCURACY_CLASS);
    EXPECT_EQ(text(PNL_ACCURACY_READ), read) << "a choice puts it back alone";
}

// The sweep of the simulated bench, then its curves: the simulated chip
// measures within a few thousandths of a percent where the current is
// large, the log's six decimals and the converter's noise showing at
// the smallest current.
TEST_F(AccuracyPanel, ASweepEndsWithItsCurvesShownNearZero) {
    ui::HidePanel(pnl_accuracy);
    lumo::Bench()->harvest().clear_commands();
    ui::ChooseMenuItem(menu_bar(), MAINMENU_PANELS_BENCH, pnl_start);
    ui::SetCtrlVal(companel, COMPANEL_COM_PORT, 1);
    cbfok(companel, COMPANEL_OK, ui::EVENT_COMMIT, nullptr, 0, 0);
    ui::SetCtrlVal(con_pn, CON_PN_PROGRAM, 1);
    conok_f(con_pn, CON_PN_OK, ui::EVENT_COMMIT, nullptr, 0, 0);
    ui::SetCtrlVal(harm_pn, HARM_PN_NUMBER, 1);
    ui::SetCtrlVal(harm_pn, HARM_PN_MAGNITUDES, "1.0");
    ok_f(harm_pn, HARM_PN_OK, ui::EVENT_COMMIT, nullptr, 0, 0);
    int dimmed = 1;
    ui::GetPanelAttribute(main_panel, ui::ATTR_PANEL_DIMMED, &dimmed);
    ASSERT_EQ(dimmed, 0) << testing::PrintToString(popup_texts());
    ASSERT_TRUE(eventually([] { return lumo::Bench()->harvest().commands().size() == 1; }));

    ui::SetCtrlVal(main_panel, MAIN_PANEL_V_AMP, 2048);
    cbframp(main_panel, MAIN_PANEL_V_AMP, ui::EVENT_COMMIT, nullptr, 0, 0);
    const int settings[][2] = {{MAIN_PANEL_FRAMES, 2},      {MAIN_PANEL_AMP_START, 512},
                               {MAIN_PANEL_AMP_STOP, 4096}, {MAIN_PANEL_AMP_STEP, 512},
                               {MAIN_PANEL_PHASE_START, 0}, {MAIN_PANEL_PHASE_STOP, 60},
                               {MAIN_PANEL_PHASE_STEP, 60}};
    for (const auto& [control, value] : settings) {
        ui::SetCtrlVal(main_panel, control, value);
    }
    const std::string log = temp("accuracy_sweep.dat");
    ui::script::QueueFileAnswer(ui::VAL_NEW_FILE_SELECTED, log);
    ASSERT_EQ(cbframfil(main_panel, MAIN_PANEL_SWEEP, ui::EVENT_COMMIT, nullptr, 0, 0), 0)
        << ui::StdioWindowText();

    int visible = 0;
    ui::GetPanelAttribute(pnl_accuracy, ui::ATTR_PANEL_VISIBLE, &visible);
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(text(PNL_ACCURACY_LOG), log);
    EXPECT_EQ(text(PNL_ACCURACY_READ), "16 steps in 2 phase blocks");
    choose(PNL_ACCURACY_REF_CURRENT, 2048);
    choose(PNL_ACCURACY_CLASS, 0);
    EXPECT_EQ(text(PNL_ACCURACY_PF1).substr(0, 31), "phase 0 deg: within class 0.2 S");
    EXPECT_EQ(text(PNL_ACCURACY_PF05).substr(0, 32), "phase 60 deg: within class 0.2 S");
    EXPECT_EQ(text(PNL_ACCURACY_PF08).substr(0, 24), "no phase block within 3 ");

    const std::string csv = temp("accuracy_sweep.csv");
    save(PNL_ACCURACY_SAVE_CSV, csv);
    const auto rows = lines_of(read_file(csv));
    ASSERT_EQ(rows.size(), 1u + 16u);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        std::vector<std::string> cells;
        std::istringstream in(rows[i]);
        for (std::string cell; std::getline(in, cell, ',');) {
            cells.push_back(cell);
        }
        ASSERT_EQ(cells.size(), 10u) << rows[i];
        const double current = std::stod(cells[4]), error = std::stod(cells[7]);
        EXPECT_LT(std::fabs(error), current < 50 ? 0.05 : 0.01) << rows[i];
    }
}

} // namespace
