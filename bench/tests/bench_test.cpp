// The test bench against the simulated Harvest+ board on its serial line,
// driven through the callbacks the bench panels' clicks run.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QTimer>

#include "app/tests/bench_fixture.h"
#include "bench/bench.h"
#include "bench/generator_commands.h"
#include "capture/capture.h"
#include "platform/rs232/rs232.h"
#include "platform/testing/eventually.h"
#include "platform/ui/automation.h"
#include "registers/register_io.h"
#include "registers/register_map.h"

namespace bench {
namespace {

using Bytes = std::vector<uint8_t>;

std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

using simbench::BenchTest;
using simbench::clear;
using simbench::packets;
using testing_support::eventually;

class TestBench : public BenchTest {
  protected:
    static void SetUpTestSuite() {
        setenv("EVK_COM1", "sim", 1);
        BenchTest::SetUpTestSuite();
        // The line runs as fast as the simulated board takes it: twenty
        // times 9600 baud.
        rs232::SetLineTimeScale(20.0);
    }
    void SetUp() override {
        BenchTest::SetUp();
        board().set_fault(sim::HarvestBoard::Fault::None);
        board().clear_commands();
    }
    void TearDown() override {
        board().set_fault(sim::HarvestBoard::Fault::None);
        BenchTest::TearDown();
    }
    static sim::HarvestBoard& board() { return lumo::Bench()->harvest(); }
    static bool visible(int panel) {
        int v = 0;
        ui::GetPanelAttribute(panel, ui::ATTR_PANEL_VISIBLE, &v);
        return v != 0;
    }
    static bool dimmed(int panel) {
        int v = 0;
        ui::GetPanelAttribute(panel, ui::ATTR_PANEL_DIMMED, &v);
        return v != 0;
    }
    // The clicks: the bench panel is dimmed while its child panels are in
    // use, so these run the callbacks as the click on the child does.
    static void click(ui::ControlCallback callback, int panel, int control) {
        callback(panel, control, ui::EVENT_COMMIT, nullptr, 0, 0);
    }
    static void open_port() {
        ui::SetCtrlVal(companel, COMPANEL_COM_PORT, 1);
        click(cbfok, companel, COMPANEL_OK);
    }
    static void load_program(int choice) {
        ui::SetCtrlVal(con_pn, CON_PN_PROGRAM, choice);
        click(conok_f, con_pn, CON_PN_OK);
    }
    static void enter_harmonics(int count, const char* magnitudes) {
        ui::SetCtrlVal(harm_pn, HARM_PN_NUMBER, count);
        ui::SetCtrlVal(harm_pn, HARM_PN_MAGNITUDES, magnitudes);
        click(ok_f, harm_pn, HARM_PN_OK);
    }
    // Port, link test, generator program and a pure sine table.
    void bring_up_generator() {
        ui::ChooseMenuItem(menu_bar(), MAINMENU_PANELS_BENCH, pnl_start);
        open_port();
        ASSERT_TRUE(visible(con_pn)) << testing::PrintToString(popup_texts());
        load_program(1);
        ASSERT_TRUE(visible(harm_pn));
        enter_harmonics(1, "1.0");
        ASSERT_FALSE(dimmed(main_panel)) << testing::PrintToString(popup_texts());
        // The board takes the line slower than the sender's queue empties.
        ASSERT_TRUE(eventually([] { return board().commands().size() == 1; }));
    }
    static std::string stdio_text() { return ui::StdioWindowText(); }
};

const char kPassed[] = "Test passed: Press and release Reset on the Harvest+ board.\n";
const char kFailed[] = "Communication Failed, check your setup.";

TEST_F(TestBench, LinkTestPassesThenAGeneratorAndTableLoadAndASecondTestStillPasses) {
    bring_up_generator();
    EXPECT_EQ(popup_texts(),
              (std::vector<std::string>{"Press and release the Reset button on the Harvest+ Board.",
                                        kPassed}));
    EXPECT_EQ(rs232::RtsOf(com_port), 1) << "RTS set after the generator program";
    EXPECT_EQ(board().last_program_header(), sim::kHeaderGenerator);
    int progress = 0;
    ui::GetCtrlVal(harm_pn, HARM_PN_PROGRESS, &progress);
    EXPECT_EQ(progress, 4096);
    ASSERT_TRUE(eventually([] { return !board().commands().empty(); }));
    const auto commands = board().commands();
    ASSERT_EQ(commands.size(), 1u);
    ASSERT_EQ(commands[0].size(), 12289u) << "0x04 and 4096 entries of 3 bytes";
    EXPECT_EQ(commands[0][0], 0x04);
    // Entry 1024 of a pure sine is full scale, least significant byte first.
    EXPECT_EQ((Bytes{commands[0].begin() + 1 + 3 * 1024, commands[0].begin() + 4 + 3 * 1024}),
              (Bytes{0xFF, 0xFF, 0x7F}));
    EXPECT_EQ(board().generator().table[3072], -8388607);

    // Reopening the port resets the board: the boot words of the next link
    // test are not taken as generator commands.
    ui::script::ClearShownPopups();
    open_port();
    EXPECT_EQ(popup_texts().back(), kPassed);
    EXPECT_TRUE(visible(con_pn));
}

TEST_F(TestBench, FpgaVariantStreamsTheWholeConfigurationBeforeTheGenerator) {
    ui::ChooseMenuItem(menu_bar(), MAINMENU_PANELS_BENCH, pnl_start);
    open_port();
    ASSERT_TRUE(visible(con_pn));
    load_program(2);
    ASSERT_TRUE(visible(harm_pn)) << testing::PrintToString(popup_texts());
    EXPECT_TRUE(eventually([] { return board().fpga_bytes_received() == 5121; }));
    EXPECT_TRUE(
        eventually([] { return board().last_program_header() == sim::kHeaderGeneratorFpga; }));
    int progress = 0;
    ui::GetCtrlVal(con_pn, CON_PN_PROGRESS, &progress);
    EXPECT_EQ(progress, 5121);
    EXPECT_FALSE(visible(con_pn));
}

TEST_F(TestBench, BoardsThatAnswerWronglyFailTheLinkTestBackAtPortSelection) {
    struct Case {
        sim::HarvestBoard::Fault fault;
        const char* message;
    };
    const Case cases[] = {
        {sim::HarvestBoard::Fault::EchoAtOnce, kFailed},
        {sim::HarvestBoard::Fault::GarbleBytes, kFailed},
        // The read's 2 s time-out ends these.
        {sim::HarvestBoard::Fault::LoseBytes, kFailed},
        {sim::HarvestBoard::Fault::Silent, kFailed},
    };
    for (const auto& c : cases) {
        ui::script::ClearShownPopups();
        board().set_fault(c.fault);
        open_port();
        EXPECT_EQ(popup_texts().back(), c.message);
        EXPECT_TRUE(visible(companel));
        EXPECT_FALSE(visible(con_pn));
        EXPECT_TRUE(dimmed(main_panel));
    }
}

TEST_F(TestBench, APortThatDoesNotOpenIsReportedBackAtPortSelection) {
    setenv("EVK_COM2", "/nonexistent/tty", 1);
    ui::SetCtrlVal(companel, COMPANEL_COM_PORT, 2);
    click(cbfok, companel, COMPANEL_OK);
    unsetenv("EVK_COM2");
    // The message names the device that could not be opened.
    EXPECT_EQ(popup_texts(),
              std::vector<std::string>{"RS-232 error number -6: COM2 (/nonexistent/tty): cannot "
                                       "open the serial device"});
    EXPECT_EQ(ui::script::ShownPopups().back().title, "RS-232 Message");
    EXPECT_EQ(com_open, 0);
    EXPECT_STREQ(comname, "COM2");
    EXPECT_TRUE(visible(companel));
    EXPECT_TRUE(dimmed(main_panel));
}

TEST_F(TestBench, AMissingProgramFileIsNamedAndTheProgramKeepsRunning) {
    const std::string saved = projectDir;
    std::snprintf(projectDir, sizeof projectDir, "%s", "/nonexistent-bench-dir");
    open_port();
    std::snprintf(projectDir, sizeof projectDir, "%s", saved.c_str());
    ASSERT_FALSE(popup_texts().empty());
    EXPECT_NE(popup_texts().back().find("/nonexistent-bench-dir/testport.lod"), std::string::npos);
    EXPECT_FALSE(ui::QuitRequested());
    EXPECT_TRUE(visible(companel));
    EXPECT_EQ(com_open, 1) << "the port stays open for the next try";
}

// The shipped program files copied to a folder of their own, where a test
// may take one away or cut it short; the program reads from there while
// the object lives.
class ProgramFolder {
  public:
    ProgramFolder() : saved_(projectDir) {
        dir_ = std::filesystem::path(::testing::TempDir()) / "bench_programs";
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        for (const char* name :
             {"testport.lod", "testp.lod", "fib24.lod", "fib24h.lod", "cfalt.lod", "dac.ttf"}) {
            std::filesystem::copy_file(std::filesystem::path(saved_) / name, dir_ / name);
        }
        std::snprintf(projectDir, sizeof projectDir, "%s", dir_.c_str());
    }
    ~ProgramFolder() {
        std::snprintf(projectDir, sizeof projectDir, "%s", saved_.c_str());
        std::filesystem::remove_all(dir_);
    }
    void remove(const char* name) { std::filesystem::remove(dir_ / name); }
    // Keeps the first `lines` lines only.
    void cut(const char* name, int lines) {
        std::ifstream in(dir_ / name);
        std::string kept;
        std::string line;
        for (int i = 0; i < lines && std::getline(in, line); ++i) {
            kept += line + "\n";
        }
        in.close();
        std::ofstream(dir_ / name) << kept;
    }

  private:
    std::string saved_;
    std::filesystem::path dir_;
};

TEST_F(TestBench, MissingOrShortFpgaFilesAreNamedBackAtPortSelection) {
    struct Case {
        const char* name;
        int keep_lines; // -1: the file is gone
    };
    const Case cases[] = {{"dac.ttf", -1}, {"cfalt.lod", -1}, {"dac.ttf", 100}};
    for (const auto& c : cases) {
        ProgramFolder folder;
        if (c.keep_lines < 0) {
            folder.remove(c.name);
        } else {
            folder.cut(c.name, c.keep_lines);
        }
        ui::script::ClearShownPopups();
        open_port();
        ASSERT_TRUE(visible(con_pn)) << testing::PrintToString(popup_texts());
        load_program(2);
        ASSERT_FALSE(popup_texts().empty());
        EXPECT_NE(popup_texts().back().find(std::string(projectDir) + "/" + c.name),
                  std::string::npos)
            << popup_texts().back();
        EXPECT_TRUE(visible(companel)) << c.name;
        EXPECT_FALSE(visible(con_pn)) << c.name;
        EXPECT_FALSE(visible(DSPpanel)) << c.name;
        EXPECT_FALSE(ui::QuitRequested());
    }
}

TEST_F(TestBench, HarmonicEntriesAreCheckedBeforeAnythingIsSent) {
    bring_up_generator();
    board().clear_commands();
    struct Case {
        int count;
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {2, "0.5,0.4", "The relative magnitudes must sum to 1.0."},
        {3, "0.5,0.5", "The number of harmonics does not match the number of relative magnitudes."},
        {2, "", "The number of harmonics does not match the number of relative magnitudes."},
        {1, "1.0,", "The number of harmonics does not match the number of relative magnitudes."},
        // Values that are no numbers, in part or whole, and values whose
        // table would clip, are named.
        {1, "nan", "Relative magnitude 1 (\"nan\") is not a number."},
        {3, "inf,-inf,1", "Relative magnitude 1 (\"inf\") is not a number."},
        {3, "0.5,abc,0.5", "Relative magnitude 2 (\"abc\") is not a number."},
        {1, "1.0abc", "Relative magnitude 1 (\"1.0abc\") is not a number."},
        {3, "1e308,-1e308,1", "Relative magnitude 1 (\"1e308\") must lie between -1 and 1."},
    };
    click(cbfedit_tbl, main_panel, MAIN_PANEL_EDIT_TABLE);
    for (const auto& c : cases) {
        ui::script::ClearShownPopups();
        enter_harmonics(c.count, c.line);
        EXPECT_EQ(popup_texts(), std::vector<std::string>{c.message}) << c.line;
        EXPECT_TRUE(visible(harm_pn));
        int guarded = 0;
        ui::GetCtrlAttribute(harm_pn, HARM_PN_SAVE, ui::ATTR_DIMMED, &guarded);
        EXPECT_EQ(guarded, 1);
    }
    // The trailing comma's empty value counts: three values summing to 1.
    enter_harmonics(3, "0.5,0.5,");
    EXPECT_FALSE(visible(harm_pn));
    ASSERT_TRUE(eventually([] { return board().commands().size() == 1; }));
    EXPECT_EQ(board().commands()[0].size(), 12289u);

    // All 63 harmonics written out in full make a long line, and all count.
    std::string all;
    for (int h = 0; h < 63; ++h) {
        all += (h == 0 ? "" : ",") + std::string("0.015873015873015872");
    }
    ui::script::ClearShownPopups();
    enter_harmonics(63, all.c_str());
    EXPECT_TRUE(popup_texts().empty()) << testing::PrintToString(popup_texts());
    ASSERT_TRUE(eventually([] { return board().commands().size() == 2; }));
    EXPECT_EQ(board().commands()[1].size(), 12289u);
    // A line longer than any sensible entry is refused, not cut short.
    enter_harmonics(1, (std::string(3000, '0') + "1").c_str());
    EXPECT_EQ(popup_texts(),
              std::vector<std::string>{"The line of relative magnitudes is too long."});
}

TEST_F(TestBench, TheSavedTableHoldsWhatTheBoardReceived) {
    bring_up_generator();
    const std::string path = ::testing::TempDir() + "bench_table.dat";
    ui::script::QueueFileAnswer(ui::VAL_NEW_FILE_SELECTED, path);
    click(save_table_f, harm_pn, HARM_PN_SAVE);
    const auto lines = lines_of(path);
    ASSERT_EQ(lines.size(), 4096u);
    const sim::GeneratorState received = board().generator();
    int differ = 0;
    for (int i = 0; i < 4096; ++i) {
        differ += lines[i] != std::to_string(received.table[i]) ? 1 : 0;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(lines[1024], "8388607");
}

TEST_F(TestBench, TheSampleTableWritesBothChannelsNumberedFromOne) {
    samples = 3;
    const int current[] = {1, -2, 8388607};
    const int voltage[] = {-8388608, 0, 42};
    for (int i = 0; i < 3; ++i) {
        chan1_data[i] = current[i];
        chan2_data[i] = voltage[i];
    }
    const std::string path = ::testing::TempDir() + "bench_samples.txt";
    ui::script::QueueFileAnswer(ui::VAL_NEW_FILE_SELECTED, path);
    click(cbffiledat, main_panel, MAIN_PANEL_SAMPLES);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "                 Current              Voltage\n"
                          "000000001       +00000001           -08388608\n"
                          "000000002       -00000002           +00000000\n"
                          "000000003       +08388607           +00000042\n");
    int dimmed_after = 1;
    ui::GetCtrlAttribute(main_panel, MAIN_PANEL_SAMPLES, ui::ATTR_DIMMED, &dimmed_after);
    EXPECT_EQ(dimmed_after, 0);
}

TEST_F(TestBench, GeneratorControlsSendByteExactCommands) {
    bring_up_generator();
    board().clear_commands();
    struct Case {
        int control;
        double value;
        ui::ControlCallback callback;
        std::vector<Bytes> expected;
    };
    const Bytes phase0{0x03, 0x00, 0x00, 0x00};
    const Case cases[] = {
        {MAIN_PANEL_I_FREQ, 48000, cbflfreq, {{0x08, 0x00, 0x10, 0x00, 0, 0, 0, 0x00}, phase0}},
        {MAIN_PANEL_V_FREQ, 11.71875, cbfrfreq, {{0x08, 0x01, 0x00, 0x00, 0, 0, 0, 0x01}, phase0}},
        {MAIN_PANEL_I_AMP, 2048, cbflamp, {{0x05, 0xFF, 0xFF, 0x3F, 0x00}}},
        {MAIN_PANEL_V_AMP, 4096, cbframp, {{0x05, 0xFF, 0xFF, 0x7F, 0x01}}},
        {MAIN_PANEL_PHASE, -90, cbfplag, {{0x03, 0x00, 0x0C, 0x00}}},
        {MAIN_PANEL_PHASE, 360, cbfplag, {{0x03, 0x00, 0x00, 0x00}}},
        {MAIN_PANEL_PHASE, 90, cbfplag, {{0x03, 0x00, 0x04, 0x00}}},
    };
    for (const auto& c : cases) {
        board().clear_commands();
        if (c.control == MAIN_PANEL_I_FREQ || c.control == MAIN_PANEL_V_FREQ) {
            ui::SetCtrlVal(main_panel, c.control, c.value);
            ui::SetCtrlVal(main_panel, MAIN_PANEL_PHASE, 0);
        } else {
            ui::SetCtrlVal(main_panel, c.control, static_cast<int>(c.value));
        }
        c.callback(main_panel, c.control, ui::EVENT_VAL_CHANGED, nullptr, 0, 0);
        ASSERT_TRUE(eventually([&] { return board().commands().size() == c.expected.size(); }));
        EXPECT_EQ(board().commands(), c.expected) << c.value;
    }
    // The user types a new frequency: value-changed sends it once, and the
    // commit that follows does not send it again. An amplitude command
    // after them marks the end of what they sent.
    ui::SetCtrlVal(main_panel, MAIN_PANEL_PHASE, 0);
    ui::SetCtrlVal(main_panel, MAIN_PANEL_I_FREQ, 60.0);
    board().clear_commands();
    cbflfreq(main_panel, MAIN_PANEL_I_FREQ, ui::EVENT_VAL_CHANGED, nullptr, 0, 0);
    cbflfreq(main_panel, MAIN_PANEL_I_FREQ, ui::EVENT_COMMIT, nullptr, 0, 0);
    ui::SetCtrlVal(main_panel, MAIN_PANEL_I_AMP, 1000);
    cbflamp(main_panel, MAIN_PANEL_I_AMP, ui::EVENT_COMMIT, nullptr, 0, 0);
    ASSERT_TRUE(eventually([] {
        const auto sent = board().commands();
        return !sent.empty() && sent.back()[0] == 0x05;
    }));
    EXPECT_EQ(board().commands().size(), 3u) << "frequency, phase, amplitude: no repeat";
    // Run starts the generator on what the panel shows, whatever the board
    // held before: both channels' step and amplitude, then run and phase.
    ui::SetCtrlVal(main_panel, MAIN_PANEL_PHASE, 90);
    ui::SetCtrlVal(main_panel, MAIN_PANEL_V_FREQ, 11.71875);
    ui::SetCtrlVal(main_panel, MAIN_PANEL_V_AMP, 2048);
    board().clear_commands();
    click(cbfrun, main_panel, MAIN_PANEL_RUN);
    ASSERT_TRUE(eventually([] { return board().generator().running; }));
    click(cbfstop, main_panel, MAIN_PANEL_STOP);
    ASSERT_TRUE(eventually([] { return !board().generator().running; }));
    const auto command60 = frequency_command(60.0, 0);
    const Bytes step60(command60.begin(), command60.end());
    EXPECT_EQ(board().commands(), (std::vector<Bytes>{step60,
                                                      {0x08, 0x01, 0x00, 0x00, 0, 0, 0, 0x01},
                                                      {0x05, 0xFF, 0x3F, 0x1F, 0x00},
                                                      {0x05, 0xFF, 0xFF, 0x3F, 0x01},
                                                      {0x02, 0x01},
                                                      {0x03, 0x00, 0x04, 0x00},
                                                      {0x02, 0x00}}));
}

std::vector<double> columns(const std::string& line) {
    std::vector<double> values;
    std::istringstream in(line);
    for (std::string item; std::getline(in, item, '\t');) {
        values.push_back(std::strtod(item.c_str(), nullptr));
    }
    return values;
}

class Sweep : public TestBench {
  protected:
    void set_sweep(int frames, int amp_start, int amp_stop, int amp_step, int phase_start,
                   int phase_stop, int phase_step) {
        ui::SetCtrlVal(main_panel, MAIN_PANEL_FRAMES, frames);
        ui::SetCtrlVal(main_panel, MAIN_PANEL_AMP_START, amp_start);
        ui::SetCtrlVal(main_panel, MAIN_PANEL_AMP_STOP, amp_stop);
        ui::SetCtrlVal(main_panel, MAIN_PANEL_AMP_STEP, amp_step);
        ui::SetCtrlVal(main_panel, MAIN_PANEL_PHASE_START, phase_start);
        ui::SetCtrlVal(main_panel, MAIN_PANEL_PHASE_STOP, phase_stop);
        ui::SetCtrlVal(main_panel, MAIN_PANEL_PHASE_STEP, phase_step);
    }
    int sweep() { return cbframfil(main_panel, MAIN_PANEL_SWEEP, ui::EVENT_COMMIT, nullptr, 0, 0); }
    std::string log_path() {
        return ::testing::TempDir() + "sweep_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".dat";
    }
};

TEST_F(Sweep, LogsThreeBlocksWhoseCurrentFollowsAmplitudeAndPowerFactorFollowsPhase) {
    bring_up_generator();
    ui::SetCtrlVal(main_panel, MAIN_PANEL_I_FREQ, 50.0);
    ui::SetCtrlVal(main_panel, MAIN_PANEL_V_FREQ, 50.0);
    ui::SetCtrlVal(main_panel, MAIN_PANEL_V_AMP, 2048);
    click(cbflfreq, main_panel, MAIN_PANEL_I_FREQ);
    click(cbfrfreq, main_panel, MAIN_PANEL_V_FREQ);
    click(cbframp, main_panel, MAIN_PANEL_V_AMP);
    set_sweep(3, 1000, 3000, 1000, 0, 90, 45);
    const std::string path = log_path();
    ui::script::QueueFileAnswer(ui::VAL_NEW_FILE_SELECTED, path);
    // No conversion has computed a rate: the Epsilon column must not
    // depend on one.
    fs = 0;
    ASSERT_EQ(sweep(), 0) << stdio_text();

    const auto lines = lines_of(path);
    ASSERT_EQ(lines.size(), 3u + 3 * 6) << "voltage line, then per phase a gap, title, "
                                           "header and three data lines";
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], " VOLTAGE command during this test is 2048");
    EXPECT_EQ(lines[2], "");
    const int phases[] = {0, 45, 90};
    for (int block = 0; block < 3; ++block) {
        const std::size_t at = 3 + 6 * block;
        EXPECT_EQ(lines[at], "");
        EXPECT_NE(lines[at + 1].find("   Generator Phase " + std::to_string(phases[block]) +
                                     " degrees (Curr Lag is positive)"),
                  std::string::npos)
            << lines[at + 1];
        EXPECT_EQ(lines[at + 2], "Gen_I\tRMS_I\tRMS_V\tAVG_PWR\tPF\tTemp\tIpk\tVpk\tE_reac\t"
                                 "E_appar\tE_har\tE_fd_rl\tE_fd_reac\tEpsilon ");
        double last_rms = 0;
        for (int step = 0; step < 3; ++step) {
            const std::string& line = lines[at + 3 + step];
            const auto v = columns(line);
            ASSERT_EQ(v.size(), 14u) << line;
            EXPECT_EQ(line.substr(0, 5), std::to_string(1000 * (1 + step)) + "\t");
            const double amplitude = (1000.0 + 1000.0 * step) / 4096.0;
            EXPECT_NEAR(v[1], amplitude / std::sqrt(2.0), 0.01) << line;
            EXPECT_GT(v[1], last_rms);
            last_rms = v[1];
            EXPECT_NEAR(v[2], 0.5 / std::sqrt(2.0), 0.01) << line;
            EXPECT_NEAR(v[4], std::cos(phases[block] * 3.14159265358979 / 180.0), 0.02) << line;
            // Word 12 is the line frequency over the word rate; scaled by
            // the cycle rate of the 4000-word cycles the sweep wrote and
            // by 4000, it reads in hertz.
            EXPECT_NEAR(v[13], 50.0, 0.1) << line;
        }
    }
    EXPECT_FALSE(board().generator().running) << "the sweep leaves the generator stopped";
    EXPECT_EQ(packets().back(), "A0 00 00 00 00 00");
    int cycles = 0;
    ui::GetCtrlVal(pnl_setup, PNL_SETUP_CY_COUNT, &cycles);
    EXPECT_EQ(cycles, 4000);
    std::string shown;
    ui::GetCtrlVal(main_panel, MAIN_PANEL_LOG_PATH, &shown);
    EXPECT_EQ(shown, path);
}

// A sweep takes clicks while it waits for frames: a script (or a person)
// stops it after the step under way. The other panels are dimmed meanwhile
// (a script's click on them is refused as a person's is), so no exchange
// can take a result frame for its reply.
TEST_F(Sweep, AScriptStopsASweepAfterTheStepUnderWay) {
    bring_up_generator();
    set_sweep(2, 1000, 3000, 1000, 0, 90, 45);
    const std::string path = log_path();
    ui::script::QueueFileAnswer(ui::VAL_NEW_FILE_SELECTED, path);
    ui::script::ClearShownPopups();
    const int failed = ui::automation::RunScript("commit MAIN_PANEL_SWEEP\n"
                                                 "commit MAIN_PANEL_STOP_SWEEP\n");
    ui::script::EchoPopups(false);
    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(popup_texts().empty()) << testing::PrintToString(popup_texts());
    EXPECT_EQ(packets().back(), "A0 00 00 00 00 00") << "the frames are stopped";
    EXPECT_TRUE(eventually([] { return !board().generator().running; }));
    EXPECT_FALSE(link_busy);
    int dimmed = -1;
    ui::GetCtrlAttribute(main_panel, MAIN_PANEL_STOP_SWEEP, ui::ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 1) << "nothing left to stop";
    ui::GetCtrlAttribute(main_panel, MAIN_PANEL_SWEEP, ui::ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 0);
    const auto lines = lines_of(path);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], " VOLTAGE command during this test is 2048");
    int steps = 0;
    for (const auto& line : lines) {
        steps += line.rfind("1000\t", 0) == 0 || line.rfind("2000\t", 0) == 0 ||
                         line.rfind("3000\t", 0) == 0
                     ? 1
                     : 0;
    }
    EXPECT_EQ(steps, 1) << "the step under way is finished, no other";
}

TEST_F(Sweep, StepsOfZeroOrLessAreRefusedBeforeAnythingIsSent) {
    for (auto steps : {std::pair{0, 45}, std::pair{1000, -5}}) {
        ui::script::ClearShownPopups();
        clear();
        set_sweep(1, 1000, 3000, steps.first, 0, 90, steps.second);
        EXPECT_EQ(sweep(), 0);
        EXPECT_EQ(popup_texts(),
                  (std::vector<std::string>{
                      "The amplitude and phase steps of the sweep must be above 0."}));
        EXPECT_TRUE(packets().empty());
        EXPECT_TRUE(ui::script::ShownPopups().size() == 1) << "no file popup";
    }
}

// A start above its stop has no step to run: refused before the log is
// asked for and before the generator is started.
TEST_F(Sweep, AStartAboveItsStopIsRefusedBeforeAnythingIsSent) {
    const struct {
        int amp_start, amp_stop, phase_start, phase_stop;
    } cases[] = {{3000, 1000, 0, 90}, {1000, 3000, 90, 0}, {3000, 1000, 90, -90}};
    for (const auto& c : cases) {
        ui::script::ClearShownPopups();
        clear();
        set_sweep(1, c.amp_start, c.amp_stop, 1000, c.phase_start, c.phase_stop, 45);
        EXPECT_EQ(sweep(), 0);
        EXPECT_EQ(popup_texts(), (std::vector<std::string>{
                                     "The start of the sweep's amplitude and phase must not lie "
                                     "above their stop."}));
        EXPECT_TRUE(packets().empty());
        EXPECT_TRUE(ui::script::ShownPopups().size() == 1) << "no file popup";
    }
}

std::string shown_text(int control) {
    std::string text;
    ui::GetCtrlVal(main_panel, control, &text);
    return text;
}

TEST_F(Sweep, NoResultFramesEndTheSweepThroughTheReadError) {
    ui::ChooseMenuItem(menu_bar(), MAINMENU_PANELS_BENCH, pnl_start);
    open_port();
    // More frames than the step could gather before the fault below.
    set_sweep(1000, 1000, 1000, 1000, 0, 0, 45);
    // A board whose controller hangs sends nothing, and the bounded wait
    // ends the sweep; a board that is pulled out fails the read at once.
    const std::function<void()> faults[] = {
        [] { lumo::Bench()->board().usb().set_mute(true); },
        [] { lumo::Bench()->unplug(); },
    };
    for (const auto& fault : faults) {
        ui::ClearStdioWindow();
        ui::script::QueueFileAnswer(ui::VAL_NEW_FILE_SELECTED, log_path());
        clear();
        // Once the frames are asked for: before, the sweep would not start.
        std::thread planter([&fault] {
            eventually([] {
                const auto sent = packets();
                return std::find(sent.begin(), sent.end(), "F9 00 00 00 00 00") != sent.end();
            });
            fault();
        });
        EXPECT_EQ(sweep(), -1);
        planter.join();
        EXPECT_NE(stdio_text().find("USB READ error\n"), std::string::npos);
        EXPECT_FALSE(ui::StdioWindowVisible());
        // Neither the panel nor the log reads as a sweep still running or
        // one that ran whole.
        EXPECT_EQ(shown_text(MAIN_PANEL_SWEEP_STEP), "ended by a USB read error in step 1 of 1");
        EXPECT_EQ(shown_text(MAIN_PANEL_SWEEP_LEFT), "0 s");
        const auto lines = lines_of(log_path());
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(" Sweep ended by a USB read error "), std::string::npos)
            << lines.back();
        EXPECT_NE(lines.back().find(" in step 1 of 1"), std::string::npos) << lines.back();
        lumo::Bench()->board().usb().set_mute(false);
    }
    // The fixture plugs the board in again after the test.
}

TEST_F(Sweep, ASweepCutShortStopsTheGeneratorAndTheResultFrames) {
    bring_up_generator();
    // More frames than the sweep could wait for: it can only end through
    // the hang below.
    set_sweep(1000, 1000, 1000, 1000, 0, 0, 45);
    ui::script::QueueFileAnswer(ui::VAL_NEW_FILE_SELECTED, log_path());
    clear();
    // The controller hangs once the frames are asked for, long enough to
    // end the sweep; the board would go on sending a frame per conversion
    // and the generator on driving the meter.
    std::thread hang([] {
        eventually([] {
            const auto sent = packets();
            return std::find(sent.begin(), sent.end(), "F9 00 00 00 00 00") != sent.end();
        });
        lumo::Bench()->board().usb().set_mute(true);
    });
    EXPECT_EQ(sweep(), -1);
    hang.join();
    const auto sent = packets();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "A0 00 00 00 00 00") << "the frames are stopped";
    lumo::Bench()->board().usb().set_mute(false);
    EXPECT_TRUE(eventually([] { return !board().generator().running; }));
}

// Frames come once per computation cycle: with a clock divider of 6 that
// is every 6 s, longer than any fixed wait the sweep could choose. It waits
// as long as the cycle lasts.
TEST_F(Sweep, FramesSlowerThanFiveSecondsApartAreWaitedFor) {
    bring_up_generator();
    lumo::Bench()->board().set_time_scale(1.0); // the board's own pace
    ASSERT_EQ(regs::write_register(reg::CONFIG_REG, (chip_register(0) & ~0xFu) | 6), 0);
    set_sweep(2, 1000, 1000, 1000, 0, 0, 45);
    const std::string path = log_path();
    ui::script::QueueFileAnswer(ui::VAL_NEW_FILE_SELECTED, path);
    const int result = sweep();
    lumo::Bench()->board().set_time_scale(20.0);
    regs::write_register(reg::CONFIG_REG, (chip_register(0) & ~0xFu) | 1);
    EXPECT_EQ(result, 0) << stdio_text();
    EXPECT_EQ(stdio_text().find("USB READ error"), std::string::npos);
    EXPECT_EQ(lines_of(path).size(), 3u + 3 + 1) << "one phase block of one data line";
}

// The sweep's own sends count as sent: afterwards, a script's set and
// commit of the value from before the sweep reaches the board. And the
// sweep starts the generator on both channels' settings as the panel
// shows them, whatever the board held.
TEST_F(Sweep, ValuesSentByASweepCountAsSent) {
    bring_up_generator();
    ui::SetCtrlVal(main_panel, MAIN_PANEL_I_AMP, 2000);
    click(cbflamp, main_panel, MAIN_PANEL_I_AMP);
    ui::SetCtrlVal(main_panel, MAIN_PANEL_V_AMP, 3000); // set, never sent by its control
    set_sweep(1, 1000, 1000, 1000, 30, 30, 45);
    ui::script::QueueFileAnswer(ui::VAL_NEW_FILE_SELECTED, log_path());
    ASSERT_EQ(sweep(), 0) << stdio_text();
    EXPECT_EQ(board().generator().amplitude[1], static_cast<uint32_t>(8388607.0 * 3000 / 4096));

    board().clear_commands();
    ui::SetCtrlVal(main_panel, MAIN_PANEL_I_AMP, 2000);
    ASSERT_EQ(ui::CommitCtrl(main_panel, MAIN_PANEL_I_AMP), ui::kUiOk);
    ui::SetCtrlVal(main_panel, MAIN_PANEL_PHASE, 0);
    ASSERT_EQ(ui::CommitCtrl(main_panel, MAIN_PANEL_PHASE), ui::kUiOk);
    ASSERT_TRUE(eventually([] { return board().commands().size() == 2; }));
    const auto amplitude = amplitude_command(2000, 0);
    const auto phase = phase_command(0);
    EXPECT_EQ(board().commands(), (std::vector<Bytes>{Bytes(amplitude.begin(), amplitude.end()),
                                                      Bytes(phase.begin(), phase.end())}));
}

bool dimmed_control(int panel, int control) {
    int v = 0;
    ui::GetCtrlAttribute(panel, control, ui::ATTR_DIMMED, &v);
    return v != 0;
}

// While a sweep runs the panel shows its step and the time left, every
// conflicting control is dimmed (a click or a script's commit on them does
// nothing, a second sweep does not start), and Stop sweep ends it after
// the current step: generator stopped, frames ended, the log whole.
TEST_F(Sweep, ASweepShowsItsStepsAndStopsWhenAsked) {
    bring_up_generator();
    set_sweep(1, 1000, 3000, 1000, 0, 90, 45);
    const std::string path = log_path();
    std::remove(path.c_str()); // the watcher below reads this sweep's log only
    ui::script::QueueFileAnswer(ui::VAL_NEW_FILE_SELECTED, path);
    struct Seen {
        bool checked = false;
        std::string step, left;
        bool conflicting_dimmed = false, stop_undimmed = false, data_panel_dimmed = false;
        int run_commit = 0, sweep_commit = 0, nested = -1;
        std::size_t popups = 0;
    } seen;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (seen.checked || lines_of(path).size() < 3u + 3 + 1) {
            return; // until the first step's line is in the log
        }
        seen.checked = true;
        seen.step = shown_text(MAIN_PANEL_SWEEP_STEP);
        seen.left = shown_text(MAIN_PANEL_SWEEP_LEFT);
        seen.conflicting_dimmed = true;
        for (int c : {MAIN_PANEL_RUN, MAIN_PANEL_STOP, MAIN_PANEL_SWEEP, MAIN_PANEL_I_AMP,
                      MAIN_PANEL_V_AMP, MAIN_PANEL_I_FREQ, MAIN_PANEL_PHASE, MAIN_PANEL_FRAMES,
                      MAIN_PANEL_EDIT_TABLE, MAIN_PANEL_REBOOT}) {
            seen.conflicting_dimmed = seen.conflicting_dimmed && dimmed_control(main_panel, c);
        }
        seen.stop_undimmed = !dimmed_control(main_panel, MAIN_PANEL_STOP_SWEEP);
        int panel_dimmed = 0;
        ui::GetPanelAttribute(pnl_data, ui::ATTR_PANEL_DIMMED, &panel_dimmed);
        seen.data_panel_dimmed = panel_dimmed != 0;
        seen.run_commit = ui::CommitCtrl(main_panel, MAIN_PANEL_RUN);
        seen.sweep_commit = ui::CommitCtrl(main_panel, MAIN_PANEL_SWEEP);
        seen.popups = ui::script::ShownPopups().size();
        seen.nested = cbframfil(main_panel, MAIN_PANEL_SWEEP, ui::EVENT_COMMIT, nullptr, 0, 0);
        seen.popups = ui::script::ShownPopups().size() - seen.popups;
        ui::CommitCtrl(main_panel, MAIN_PANEL_STOP_SWEEP);
    });
    watcher.start(0);
    ASSERT_EQ(sweep(), 0) << stdio_text();
    watcher.stop();
    ASSERT_TRUE(seen.checked);
    // The first step is logged; the second may have begun.
    const bool first = seen.step == "Phase 0 deg, current amplitude 1000 /4096: step 1 of 9";
    const bool second = seen.step == "Phase 0 deg, current amplitude 2000 /4096: step 2 of 9";
    EXPECT_TRUE(first || second) << seen.step;
    EXPECT_NE(seen.left.find(" s"), std::string::npos) << seen.left;
    EXPECT_TRUE(seen.conflicting_dimmed);
    EXPECT_TRUE(seen.stop_undimmed);
    EXPECT_TRUE(seen.data_panel_dimmed);
    EXPECT_EQ(seen.run_commit, ui::kUiDimmed);
    EXPECT_EQ(seen.sweep_commit, ui::kUiDimmed);
    EXPECT_EQ(seen.nested, 0);
    EXPECT_EQ(seen.popups, 0u) << "a nested sweep would ask for its log file";

    // Ended after the step that was running: one or two data lines, then
    // the note that it was stopped.
    const auto lines = lines_of(path);
    const std::size_t steps_done = second ? 2 : 1;
    ASSERT_EQ(lines.size(), 3u + 3 + steps_done + 2);
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_NE(lines.back().find(" Sweep stopped "), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find(" after step " + std::to_string(steps_done) + " of 9"),
              std::string::npos)
        << lines.back();
    EXPECT_TRUE(eventually([] { return !board().generator().running; }));
    EXPECT_EQ(packets().back(), "A0 00 00 00 00 00");
    EXPECT_FALSE(link_busy);
    EXPECT_FALSE(dimmed_control(main_panel, MAIN_PANEL_RUN));
    EXPECT_FALSE(dimmed_control(main_panel, MAIN_PANEL_SWEEP));
    EXPECT_TRUE(dimmed_control(main_panel, MAIN_PANEL_STOP_SWEEP));
    int panel_dimmed = 1;
    ui::GetPanelAttribute(pnl_data, ui::ATTR_PANEL_DIMMED, &panel_dimmed);
    EXPECT_EQ(panel_dimmed, 0);
}

// A sweep that cannot read the clock divider has no bound for its frame
// wait; one whose window was closed while its log was chosen has no one to
// follow it. Neither starts the generator or the frames.
TEST_F(Sweep, ASweepWithNoDividerOrNoWindowDoesNotStart) {
    bring_up_generator();
    set_sweep(1, 1000, 1000, 1000, 0, 0, 45);
    struct Case {
        const char* name;
        std::function<void()> before;
        const char* step_text;
    };
    const Case cases[] = {
        {"window closed", [] { ui::HidePanel(main_panel); }, nullptr},
        // Every exchange fails: the first one's box is the only one; the
        // fixture plugs the board in again after the test.
        {"board unplugged", [] { lumo::Bench()->unplug(); },
         "not started: the chip's cycle count could not be set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = log_path();
        std::remove(path.c_str());
        ui::SetCtrlVal(main_panel, MAIN_PANEL_SWEEP_STEP, "");
        ui::SetCtrlVal(pnl_setup, PNL_SETUP_CY_COUNT, 12345);
        ui::script::ClearShownPopups();
        ui::script::QueueFileAnswer(ui::VAL_NEW_FILE_SELECTED, path);
        clear();
        board().clear_commands();
        c.before();
        EXPECT_EQ(sweep(), 0);
        ui::DisplayPanel(main_panel);
        const auto sent = packets();
        EXPECT_EQ(std::find(sent.begin(), sent.end(), "F9 00 00 00 00 00"), sent.end());
        EXPECT_TRUE(board().commands().empty()) << "the generator was sent commands";
        EXPECT_FALSE(board().generator().running);
        EXPECT_TRUE(lines_of(path).empty()) << "a log was written";
        if (c.step_text != nullptr) {
            EXPECT_EQ(shown_text(MAIN_PANEL_SWEEP_STEP), c.step_text);
            EXPECT_EQ(popup_texts(), (std::vector<std::string>{"USB communication error."}));
            int shown = -1;
            ui::GetCtrlVal(pnl_setup, PNL_SETUP_CY_COUNT, &shown);
            EXPECT_EQ(shown, 12345) << "a cycle count never read";
        }
        ui::script::QueueFileAnswer(ui::VAL_NO_FILE_SELECTED, ""); // an unused answer goes
        ui::FileSelectOptions drain;
        std::string ignored;
        while (ui::FileSelectPopup(drain, &ignored) != ui::VAL_NO_FILE_SELECTED) {
        }
    }
}

// Closing the bench window ends a sweep after its step, as Stop sweep does:
// no sweep goes on where no one can see or stop it.
TEST_F(Sweep, ClosingTheBenchWindowEndsTheSweep) {
    bring_up_generator();
    set_sweep(1, 1000, 3000, 1000, 0, 90, 45);
    const std::string path = log_path();
    std::remove(path.c_str());
    ui::script::QueueFileAnswer(ui::VAL_NEW_FILE_SELECTED, path);
    bool closed = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (!closed && lines_of(path).size() >= 3u + 3 + 1) {
            closed = true;
            ui::HidePanel(main_panel);
        }
    });
    watcher.start(0);
    ASSERT_EQ(sweep(), 0) << stdio_text();
    watcher.stop();
    ui::DisplayPanel(main_panel);
    ASSERT_TRUE(closed);
    const auto lines = lines_of(path);
    EXPECT_NE(lines.back().find(" Sweep stopped "), std::string::npos) << lines.back();
    EXPECT_LT(lines.size(), 3u + 3 * 6) << "not the whole sweep";
    EXPECT_TRUE(eventually([] { return !board().generator().running; }));
    EXPECT_EQ(packets().back(), "A0 00 00 00 00 00");
}

// A script's quit, or the program's close box, ends a sweep with the link
// still open (only Quit > Yes closes it): the sweep stops the board's
// frames, or they would run into the next program's first exchange.
TEST_F(Sweep, QuittingWithTheLinkOpenStopsTheResultFrames) {
    bring_up_generator();
    set_sweep(1000, 1000, 1000, 1000, 0, 0, 45);
    ui::script::QueueFileAnswer(ui::VAL_NEW_FILE_SELECTED, log_path());
    clear();
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        const auto sent = packets();
        if (!ui::QuitRequested() &&
            std::find(sent.begin(), sent.end(), "F9 00 00 00 00 00") != sent.end()) {
            ui::QuitUserInterface(0);
        }
    });
    watcher.start(0);
    EXPECT_EQ(sweep(), 0) << stdio_text();
    watcher.stop();
    EXPECT_TRUE(ui::QuitRequested());
    ui::RunUserInterface(); // takes the quit request
    const auto sent = packets();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "A0 00 00 00 00 00") << "the frames are stopped";
    EXPECT_TRUE(eventually([] { return !board().generator().running; }));
}

} // namespace
} // namespace bench
