// The application shell driven headless through the callbacks a click or a
// menu choice runs.
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "app/startup.h"
#include "capture/capture.h"
#include "link/link.h"
#include "platform/ui/popup_script.h"

namespace {

// The read helpers start from -1 (or 0 for visibility), so a failed attribute read never passes as
// a valid 0 or 1 state.
int checked(int item) {
    int value = -1;
    ui::GetMenuBarAttribute(menu_bar(), item, ui::ATTR_MENU_CHECKED, &value);
    return value;
}

int dimmed(int item) {
    int value = -1;
    ui::GetMenuBarAttribute(menu_bar(), item, ui::ATTR_MENU_DIMMED, &value);
    return value;
}

bool visible(int panel) {
    int value = 0;
    ui::GetPanelAttribute(panel, ui::ATTR_PANEL_VISIBLE, &value);
    return value != 0;
}

int ctrl_attr(int panel, int control, int attr) {
    int value = -1;
    ui::GetCtrlAttribute(panel, control, attr, &value);
    return value;
}

// Loaded panels with the quit panel's resource number.
int quit_panels_open() {
    int count = 0;
    // Handles 1 to 199 are scanned; an unloaded handle reports kUiBadHandle, not PNL_QUIT, so only
    // live confirmation panels are counted.
    for (int handle = 1; handle < 200; ++handle) {
        if (ui::PanelResource(handle) == PNL_QUIT) {
            ++count;
        }
    }
    return count;
}

// start_program runs once per suite, so port_number, comm_type, the panel contents and visibility
// carry from one test to the next; each test sets what it relies on and some put it back.
class Shell : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // With no bus, choosing the board over USB finds nothing, which is what the not-found test
        // expects.
        setenv("LUMO_BUS", "none", 1); // no board attached
        static char name[] = "shell_test";
        static char* argv[] = {name, nullptr};
        ASSERT_EQ(ui::InitUserInterface(1, argv), ui::kUiOk);
        ui::SetCallbackTable(EVK4417_callbacks);
        start_program();
    }
    void SetUp() override { ui::script::ClearShownPopups(); }
    // A test such as Quit Yes only asks to quit; running the loop here lets that request end it
    // before the next test starts.
    void TearDown() override {
        // Let a quit request made by the test end its (empty) event loop.
        if (ui::QuitRequested()) {
            ui::RunUserInterface();
        }
    }
    // Every menu choice is made as if from the start panel, which is the panel argument the
    // callbacks receive.
    static void choose(int item) {
        ASSERT_EQ(ui::ChooseMenuItem(menu_bar(), item, pnl_start), ui::kUiOk);
    }
};

// Checks the state start_program leaves: the derived range, the first checkmark, the version
// string, and that only the start panel is showing.
TEST_F(Shell, StartShowsOnlyTheStartPanelWithItsVersion) {
    EXPECT_EQ(range, 8388608);
    EXPECT_EQ(checkmark[0], 1);
    char version[16];
    ui::GetCtrlVal(pnl_start, PNL_START_VERSION, version, sizeof version);
    EXPECT_STREQ(version, "1.3");
    EXPECT_TRUE(visible(pnl_start));
    for (int panel : {pnl_setup, pnl_conv, pnl_data, pnl_cal, pnl_pulse, pnl_engr, main_panel}) {
        EXPECT_FALSE(visible(panel)) << "panel " << ui::PanelResource(panel);
    }
    // Each loaded handle is matched to its panel's resource number, so a handle swapped between
    // two loads would show up here.
    const struct {
        int handle, resource;
    } loaded[] = {{pnl_start, 14}, {pnl_setup, 13}, {pnl_conv, 7}, {pnl_data, 8},
                  {pnl_cal, 1},    {pnl_pulse, 12}, {pnl_engr, 9}, {main_panel, 5},
                  {companel, 2},   {DSPpanel, 3},   {harm_pn, 4},  {con_pn, 6}};
    for (const auto& p : loaded) {
        EXPECT_EQ(ui::PanelResource(p.handle), p.resource);
    }
    int main_dimmed = 0;
    ui::GetPanelAttribute(main_panel, ui::ATTR_PANEL_DIMMED, &main_dimmed);
    EXPECT_EQ(main_dimmed, 1);
    // SELECT_DISK is the path in this file that sets the Panels menu's input mode to 1.
    EXPECT_EQ(dimmed(MAINMENU_PANELS), 1) << "no source chosen yet";
}

// The Startup and Pulse ticks follow the last command or focus. A step that opens or focuses any
// other panel clears both ticks, as the SETUP, calibration and conversion steps show.
TEST_F(Shell, TicksFollowTheLastPanelCommandOrFocus) {
    // No file answer is queued, but SELECT_DISK undims the start and pulse items before it shows
    // the file popup.
    choose(MAINMENU_BOARD_DISK); // a source undims the start and pulse items
    struct Step {
        void (*act)();
        int start_tick, pulse_tick;
    };
    const Step steps[] = {
        {[] { STARTUP(menu_bar(), MAINMENU_BOARD_STARTUP, nullptr, pnl_start); }, 1, 0},
        {[] { PULSEWIN(menu_bar(), MAINMENU_BOARD_PULSE, nullptr, pnl_start); }, 0, 1},
        {[] { SETUP(menu_bar(), MAINMENU_PANELS_SETUP, nullptr, pnl_start); }, 0, 0},
        {[] { PULSEPANEL(pnl_pulse, ui::EVENT_GOT_FOCUS, nullptr, 0, 0); }, 0, 1},
        {[] { CAL_PANEL(pnl_cal, ui::EVENT_GOT_FOCUS, nullptr, 0, 0); }, 0, 0},
        {[] { STARTPANEL(pnl_start, ui::EVENT_GOT_FOCUS, nullptr, 0, 0); }, 1, 0},
        {[] { CONVPANEL(pnl_conv, ui::EVENT_GOT_FOCUS, nullptr, 0, 0); }, 0, 0},
    };
    int n = 0;
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(checked(MAINMENU_BOARD_STARTUP), step.start_tick) << "step " << n;
        EXPECT_EQ(checked(MAINMENU_BOARD_PULSE), step.pulse_tick) << "step " << n;
        ++n;
    }
}

// The crystal value set before the close must still be there when the panel is shown again, so
// closing only hides the panel.
TEST_F(Shell, ClosingHidesAndTheNextCommandShowsThePanelAsItWas) {
    choose(MAINMENU_BOARD_DISK);
    choose(MAINMENU_PANELS_SETUP);
    ASSERT_TRUE(visible(pnl_setup));
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_XTAL, 3.579545);
    SETUPPANEL(pnl_setup, ui::EVENT_CLOSE, nullptr, 0, 0);
    EXPECT_FALSE(visible(pnl_setup));
    choose(MAINMENU_PANELS_SETUP);
    EXPECT_TRUE(visible(pnl_setup));
    double xtal = 0;
    ui::GetCtrlVal(pnl_setup, PNL_SETUP_XTAL, &xtal);
    EXPECT_EQ(xtal, 3.579545);
}

// The old source is set up first so the cancel can be seen to leave both port_number and comm_type
// as they were.
TEST_F(Shell, DiskSourceWithAndWithoutAFile) {
    std::strcpy(comm_type, "previous.add");
    port_number = SOURCE_NONE;
    ui::script::QueueFileAnswer(ui::VAL_NO_FILE_SELECTED, "");
    choose(MAINMENU_BOARD_DISK);
    ASSERT_EQ(ui::script::ShownPopups().size(), 1u);
    EXPECT_EQ(ui::script::ShownPopups()[0].title, "Select a File");
    // The file popup's text field carries the default spec that SELECT_DISK passes, *.add.
    EXPECT_EQ(ui::script::ShownPopups()[0].text, "*.add");
    // Cancelling keeps the source there was: Collect must not turn to a
    // file no one chose. The panels open all the same.
    EXPECT_EQ(port_number, SOURCE_NONE);
    EXPECT_STREQ(comm_type, "previous.add");
    EXPECT_EQ(dimmed(MAINMENU_BOARD_STARTUP), 0);
    EXPECT_EQ(dimmed(MAINMENU_BOARD_PULSE), 0);
    EXPECT_EQ(dimmed(MAINMENU_PANELS), 0);

    // A chosen file becomes input_file and comm_type, switches the source to disk and dims Repeat.
    ui::script::QueueFileAnswer(ui::VAL_EXISTING_FILE_SELECTED, "/data/block.add");
    choose(MAINMENU_BOARD_DISK);
    EXPECT_EQ(port_number, SOURCE_DISK);
    EXPECT_STREQ(comm_type, "/data/block.add");
    EXPECT_STREQ(input_file, "/data/block.add");
    EXPECT_EQ(ctrl_attr(pnl_data, PNL_DATA_REPEAT, ui::ATTR_DIMMED), 1);
}

// An old sweep log is read without a board or a data file: the Board
// menu reaches the accuracy curves before any source is chosen.
TEST_F(Shell, AccuracyCurvesAreReachedWithoutASource) {
    // This local shadows the dimmed helper, so the menu attribute is read directly; it starts at 1
    // so only an actual read of 0 passes.
    int dimmed = 1;
    ui::GetMenuBarAttribute(menu_bar(), MAINMENU_BOARD_ACCURACY, ui::ATTR_MENU_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 0);
    choose(MAINMENU_BOARD_ACCURACY);
    EXPECT_TRUE(visible(pnl_accuracy));
    ui::HidePanel(pnl_accuracy);
}

// A board capture needs the capture settings first; a data file brings its
// own, so Collect is live as soon as one is chosen, and stays so when the
// data panel is opened again.
TEST_F(Shell, CollectWaitsForTheCaptureSettingsOnlyForABoard) {
    // Collect is dimmed first so the test sees SELECT_DISK undim it.
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED, 1);
    ui::script::QueueFileAnswer(ui::VAL_EXISTING_FILE_SELECTED, "/data/block.add");
    choose(MAINMENU_BOARD_DISK);
    EXPECT_EQ(ctrl_attr(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED), 0);
    ui::script::ClearShownPopups();
    choose(MAINMENU_PANELS_COLLECTION); // no block: nothing to show yet
    EXPECT_EQ(ctrl_attr(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED), 0);
    // With a board as the source, reopening the data panel dims Collect again until the capture
    // settings are given. port_number is reset at the end so later tests start with no source.
    port_number = SOURCE_BOARD;
    choose(MAINMENU_PANELS_COLLECTION);
    EXPECT_EQ(ctrl_attr(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED), 1);
    ui::HidePanel(pnl_data);
    port_number = SOURCE_NONE;
}

// Two quit choices load two separate PNL_QUIT panels. The scan stops at the lowest such handle,
// and answering No there unloads that panel alone without asking to quit.
TEST_F(Shell, EachQuitOpensItsOwnConfirmation) {
    const int before = quit_panels_open();
    choose(MAINMENU_BOARD_QUIT);
    choose(MAINMENU_BOARD_QUIT);
    ASSERT_EQ(quit_panels_open(), before + 2);
    int first = 0;
    for (int handle = 1; handle < 200 && first == 0; ++handle) {
        if (ui::PanelResource(handle) == PNL_QUIT) {
            first = handle;
        }
    }
    ASSERT_EQ(ui::CommitCtrl(first, PNL_QUIT_NO), ui::kUiOk);
    EXPECT_EQ(quit_panels_open(), before + 1);
    EXPECT_EQ(ui::PanelResource(first), ui::kUiBadHandle);
    EXPECT_FALSE(ui::QuitRequested());
}

// The scan keeps the last match, the highest handle holding PNL_QUIT. Yes must request the quit
// without showing any message, even though no board is attached.
TEST_F(Shell, QuitYesClosesTheLinkAndEndsTheProgram) {
    choose(MAINMENU_BOARD_QUIT);
    int confirm = 0;
    for (int handle = 1; handle < 200; ++handle) {
        if (ui::PanelResource(handle) == PNL_QUIT) {
            confirm = handle;
        }
    }
    ASSERT_EQ(ui::CommitCtrl(confirm, PNL_QUIT_YES), ui::kUiOk);
    EXPECT_TRUE(ui::QuitRequested());
    EXPECT_TRUE(ui::script::ShownPopups().empty());
}

// Closing the start panel, unlike closing the others, asks the event loop to end.
TEST_F(Shell, ClosingTheStartPanelEndsTheProgram) {
    STARTPANEL(pnl_start, ui::EVENT_CLOSE, nullptr, 0, 0);
    EXPECT_TRUE(ui::QuitRequested());
}

// With LUMO_BUS set to none, the board search fails: one popup reports it, and the source and the
// USB tick stay unset.
TEST_F(Shell, NoBoardAttachedIsReported) {
    port_number = SOURCE_NONE;
    choose(MAINMENU_BOARD_USB);
    ASSERT_EQ(ui::script::ShownPopups().size(), 1u);
    EXPECT_EQ(ui::script::ShownPopups()[0].title, "EVK4417U not found.");
    EXPECT_EQ(ui::script::ShownPopups()[0].text,
              "Be sure it is properly connected and powered up.");
    EXPECT_EQ(port_number, SOURCE_NONE);
    EXPECT_EQ(checked(MAINMENU_BOARD_USB), 0);
}

// A running conversion is faked by setting the flag and button states by hand. Losing focus must
// clear the flag, undim every command button and hide the running indicator.
TEST_F(Shell, LeavingTheConversionPanelStopsARun) {
    convert_flag = 1;
    ui::SetCtrlAttribute(pnl_conv, PNL_CONV_SINGLE, ui::ATTR_DIMMED, 1);
    ui::SetCtrlAttribute(pnl_conv, PNL_CONV_STANDBY, ui::ATTR_DIMMED, 1);
    ui::SetCtrlAttribute(pnl_conv, PNL_CONV_RUNNING, ui::ATTR_VISIBLE, 1);
    CONVPANEL(pnl_conv, ui::EVENT_LOST_FOCUS, nullptr, 0, 0);
    EXPECT_EQ(convert_flag, 0);
    for (int button : {PNL_CONV_SINGLE, PNL_CONV_CONTINUOUS, PNL_CONV_POWER_UP, PNL_CONV_SLEEP,
                       PNL_CONV_STANDBY}) {
        EXPECT_EQ(ctrl_attr(pnl_conv, button, ui::ATTR_DIMMED), 0) << button;
    }
    EXPECT_EQ(ctrl_attr(pnl_conv, PNL_CONV_RUNNING, ui::ATTR_VISIBLE), 0);
}

// The channel captions come from buttonlabel1 and buttonlabel2. Graph type 0 shows Repeat, the
// time test, while opening the panel hides the progress bar and dims Collect.
TEST_F(Shell, CollectionPreparesTheDataPanel) {
    choose(MAINMENU_BOARD_DISK);
    std::strcpy(buttonlabel1, "Current");
    std::strcpy(buttonlabel2, "Voltage");
    ui::SetCtrlVal(pnl_data, PNL_DATA_GRAPHTYPE, 0);
    ui::SetCtrlAttribute(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED, 0);
    choose(MAINMENU_PANELS_COLLECTION);
    std::string caption;
    ui::GetCtrlAttribute(pnl_data, PNL_DATA_CHAN1, ui::ATTR_LABEL_TEXT, &caption);
    EXPECT_EQ(caption, "Current");
    ui::GetCtrlAttribute(pnl_data, PNL_DATA_CHAN2, ui::ATTR_LABEL_TEXT, &caption);
    EXPECT_EQ(caption, "Voltage");
    EXPECT_EQ(ctrl_attr(pnl_data, PNL_DATA_CHAN1, ui::ATTR_VISIBLE), 1);
    EXPECT_EQ(ctrl_attr(pnl_data, PNL_DATA_COLLECT, ui::ATTR_DIMMED), 1);
    EXPECT_EQ(ctrl_attr(pnl_data, PNL_DATA_PROGRESS, ui::ATTR_VISIBLE), 0);
    EXPECT_EQ(ctrl_attr(pnl_data, PNL_DATA_REPEAT, ui::ATTR_VISIBLE), 1); // time test
    EXPECT_TRUE(visible(pnl_data));

    // The test selector re-reads the test; the cursor read-outs follow cursor 1.
    ui::SetGraphCursor(pnl_data, PNL_DATA_GRAPH, 1, 1.5, 2.5);
    // Committing the graph type runs its callback, which stores the choice in test and refreshes
    // the cursor X read-out from cursor 1.
    ui::SetCtrlVal(pnl_data, PNL_DATA_GRAPHTYPE, 2);
    ASSERT_EQ(ui::CommitCtrl(pnl_data, PNL_DATA_GRAPHTYPE), ui::kUiOk);
    EXPECT_EQ(test, 2);
    double x = 0, cursor_x = -1, cursor_y = -1;
    ui::GetCtrlVal(pnl_data, PNL_DATA_CURSOR_X, &x);
    ui::GetGraphCursor(pnl_data, PNL_DATA_GRAPH, 1, &cursor_x, &cursor_y);
    EXPECT_EQ(x, cursor_x);
    // With test 2 chosen, reopening the panel hides Repeat, so Repeat appears only for the time
    // test.
    choose(MAINMENU_PANELS_COLLECTION);
    EXPECT_EQ(ctrl_attr(pnl_data, PNL_DATA_REPEAT, ui::ATTR_VISIBLE), 0);
}

// Both commands must hide Stop and undim Start, so each pass of the loop sets them the other way
// first.
TEST_F(Shell, EngineeringAndPulseCommandsResetThePulseButtons) {
    choose(MAINMENU_BOARD_DISK);
    for (int item : {MAINMENU_PANELS_ENGINEERING, MAINMENU_BOARD_PULSE}) {
        ui::SetCtrlAttribute(pnl_pulse, PNL_PULSE_STOP, ui::ATTR_VISIBLE, 1);
        ui::SetCtrlAttribute(pnl_pulse, PNL_PULSE_START, ui::ATTR_DIMMED, 1);
        choose(item);
        EXPECT_EQ(ctrl_attr(pnl_pulse, PNL_PULSE_STOP, ui::ATTR_VISIBLE), 0);
        EXPECT_EQ(ctrl_attr(pnl_pulse, PNL_PULSE_START, ui::ATTR_DIMMED), 0);
    }
    EXPECT_TRUE(visible(pnl_engr));
    EXPECT_TRUE(visible(pnl_pulse));
    EXPECT_EQ(PNL_PULSE_STOP, 2) << "the pulse measurement polls for a commit on control 2";
}

} // namespace
