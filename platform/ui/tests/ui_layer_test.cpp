// The user-interface layer's contracts, driven headless.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>
#include <vector>

#include <qcustomplot.h>

#include "platform/ui/automation.h"
#include "platform/ui/busy_controls.h"
#include "platform/ui/graph_control.h"
#include "platform/ui/popup_script.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/userint.h"

namespace {

// Identifiers of layer_test.uir (controls from 2 in file order).
enum { MAIN = 1, CHILD = 2, BROKEN = 3, UNITS = 4 };
enum { LEVEL = 2, COMING, STAYING, READING, NOTE }; // on UNITS
enum { COUNT = 2, VALUE, WORD, NAME, KIND, LIGHT, GO, POLL, PLOT, BYTE, LOOP, PEEK };
enum { BAR_FILE = 2, BAR_OPEN, BAR_CLOSE, BAR_MORE, BAR_EXTRA };

struct Call {
    int panel, control, event;
};
std::vector<Call> calls;
std::vector<int> menu_calls;
int polled_panel = 0, polled_control = 0, polled_event = -1;

int on_control(int panel, int control, int event, void*, int, int) {
    calls.push_back({panel, control, event});
    return 0;
}
int on_panel(int panel, int event, void*, int, int) {
    calls.push_back({panel, 0, event});
    return 0;
}
void on_menu(int, int item, void*, int) {
    menu_calls.push_back(item);
}
// A callback that waits for the next commit, as a measurement loop does.
int on_poll(int panel, int, int event, void*, int, int) {
    if (event == ui::EVENT_COMMIT) {
        QTimer::singleShot(10, [panel] { ui::CommitCtrl(panel, GO); });
        polled_event = ui::GetUserEvent(true, &polled_panel, &polled_control);
    }
    return 0;
}

bool go_committed() {
    for (const auto& c : calls) {
        if (c.control == GO && c.event == ui::EVENT_COMMIT) {
            return true;
        }
    }
    return false;
}

// Operations that take the user's clicks as they run, as a continuous
// conversion does between blocks and a measurement between passes; each
// ends on a commit of GO (on_loop on a quit too, as a continuous run does). The time limit only
// keeps a fault from hanging the run.
// How on_loop runs: an operation that ends by itself on GO, one that only
// a click would end (a continuous run), the frames of such a run (redraws
// only, within a block), or a stretch of redraws that ends by itself (a
// save, a table download).
enum class LoopKind { EndsOnGo, RunsUntilStopped, FramesUntilStopped, RedrawsThenEnds };
LoopKind loop_kind = LoopKind::EndsOnGo;
bool go_seen_by_loop = false;
bool loop_ran_whole = false; // RedrawsThenEnds: its 100 ms, with no quit meanwhile
int on_loop(int, int, int event, void*, int, int) {
    if (event != ui::EVENT_COMMIT) {
        return 0;
    }
    std::optional<ui::RunsUntilStopped> until_stopped;
    if (loop_kind == LoopKind::RunsUntilStopped || loop_kind == LoopKind::FramesUntilStopped) {
        until_stopped.emplace();
    }
    QElapsedTimer limit;
    limit.start();
    if (loop_kind == LoopKind::RedrawsThenEnds) {
        while (limit.elapsed() < 100) {
            ui::ProcessDrawEvents();
        }
        loop_ran_whole = !ui::QuitRequested();
        return 0;
    }
    while (!go_committed() && !ui::QuitRequested() && limit.elapsed() < 30000) {
        if (loop_kind == LoopKind::FramesUntilStopped) {
            ui::ProcessDrawEvents();
        } else {
            ui::ProcessSystemEvents();
        }
    }
    go_seen_by_loop = go_committed();
    return 0;
}
int on_peek(int panel, int, int event, void*, int, int) {
    if (event == ui::EVENT_COMMIT) {
        QElapsedTimer limit;
        limit.start();
        int p = 0, c = 0;
        while (limit.elapsed() < 30000) {
            if (ui::GetUserEvent(false, &p, &c) == ui::EVENT_COMMIT && p == panel && c == GO) {
                go_seen_by_loop = true;
                break;
            }
        }
    }
    return 0;
}

const ui::CallbackBinding kBindings[] = {
    {"on_control", on_control, nullptr, nullptr}, {"on_panel", nullptr, on_panel, nullptr},
    {"on_menu", nullptr, nullptr, on_menu},       {"on_poll", on_poll, nullptr, nullptr},
    {"on_loop", on_loop, nullptr, nullptr},       {"on_peek", on_peek, nullptr, nullptr},
};

class UiLayer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // A user's locale with its own number format (where installed):
        // the program's numbers must keep their decimal point.
        setenv("LC_ALL", "C.UTF-8", 1);
        static char name[] = "ui_layer_test";
        static char* argv[] = {name, nullptr};
        ASSERT_EQ(ui::InitUserInterface(1, argv), ui::kUiOk);
        ui::SetCallbackTable({kBindings, std::size(kBindings)});
    }
    void SetUp() override {
        ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
        calls.clear();
        menu_calls.clear();
        ui::script::ClearShownPopups();
        panel = ui::LoadPanel(0, LAYER_TEST_UIR, MAIN);
        ASSERT_GT(panel, 0);
    }
    void TearDown() override { ui::DiscardPanel(panel); }
    int panel = 0;
};

TEST_F(UiLayer, LoadingRefusesUnknownPanelsAndUnboundCallbacks) {
    EXPECT_EQ(ui::LoadPanel(0, LAYER_TEST_UIR, 99), ui::kUiNoSuchPanel);
    EXPECT_EQ(ui::LoadPanel(0, LAYER_TEST_UIR, BROKEN), ui::kUiUnboundCallback);
    EXPECT_EQ(ui::LoadPanel(0, "/no/such/file.uir", MAIN), ui::kUiFileNotFound);
    EXPECT_EQ(ui::LoadPanel(12345, LAYER_TEST_UIR, CHILD), ui::kUiBadHandle);
    const int child = ui::LoadPanel(panel, LAYER_TEST_UIR, CHILD);
    ASSERT_GT(child, 0);
    EXPECT_EQ(ui::SetPanelAttribute(child, ui::ATTR_PANEL_FIXED_IN_PARENT, 0), ui::kUiOk);
    // Discarding the parent takes its children along.
    ui::DiscardPanel(panel);
    EXPECT_EQ(ui::SetCtrlVal(child, 2, 1), ui::kUiBadHandle);
    panel = ui::LoadPanel(0, LAYER_TEST_UIR, MAIN);
}

TEST_F(UiLayer, ValuesKeepWhatWasSetWhateverTheDisplay) {
    // A two-decimal field still reads back the exact value it was given.
    ASSERT_EQ(ui::SetCtrlVal(panel, VALUE, std::ldexp(1.0, -23)), ui::kUiOk);
    double value = 0;
    ASSERT_EQ(ui::GetCtrlVal(panel, VALUE, &value), ui::kUiOk);
    EXPECT_EQ(value, std::ldexp(1.0, -23));

    ASSERT_EQ(ui::SetCtrlVal(panel, WORD, 0x123456), ui::kUiOk);
    int word = 0;
    ASSERT_EQ(ui::GetCtrlVal(panel, WORD, &word), ui::kUiOk);
    EXPECT_EQ(word, 0x123456);
    int hex = 0;
    ui::GetCtrlAttribute(panel, WORD, ui::ATTR_HEX_DISPLAY, &hex);
    EXPECT_EQ(hex, 1);
    ui::SetCtrlVal(panel, WORD, 0x7FFFFFFF); // clamped to the field's range
    ui::GetCtrlVal(panel, WORD, &word);
    EXPECT_EQ(word, 0xFFFFFF);

    ASSERT_EQ(ui::SetCtrlVal(panel, KIND, 30), ui::kUiOk);
    int kind = 0, index = -1;
    ui::GetCtrlVal(panel, KIND, &kind);
    ui::GetCtrlIndex(panel, KIND, &index);
    EXPECT_EQ(kind, 30);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(ui::SetCtrlVal(panel, KIND, 25), ui::kUiBadValue);

    ui::SetCtrlVal(panel, NAME, "bench");
    char name[4];
    ASSERT_EQ(ui::GetCtrlVal(panel, NAME, name, sizeof name), ui::kUiOk);
    EXPECT_STREQ(name, "ben"); // cut to the buffer, terminated
    EXPECT_EQ(ui::SetCtrlVal(panel, LIGHT, "text"), ui::kUiWrongType);
    EXPECT_EQ(ui::SetCtrlVal(panel, 99, 1), ui::kUiNoSuchControl);
    EXPECT_TRUE(calls.empty()) << "setting values raises no callback";
}

QLineEdit* line_edit(int panel, int control) {
    int error = 0;
    ui::detail::ControlState* c = ui::detail::find_control(panel, control, &error);
    return c ? qobject_cast<QLineEdit*>(c->widget.data()) : nullptr;
}

// Types text into a field as the user does and presses Enter.
void type_and_enter(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

int commits_on(int control) {
    int n = 0;
    for (const auto& c : calls) {
        n += c.control == control && c.event == ui::EVENT_COMMIT ? 1 : 0;
    }
    return n;
}

TEST_F(UiLayer, TypedNumbersReachTheProgramExactly) {
    struct Case {
        int control;
        const char* typed;
        double expected;
    };
    const Case cases[] = {
        {COUNT, "0400", 400},           // decimal, not octal
        {COUNT, "0900", 900},           // not a bad octal number either
        {COUNT, "-12", -12},            //
        {WORD, "1234567", 0x234567},    // bits above 24 fall off, no clamping
        {WORD, "0xFFFFFFFF", 0xFFFFFF}, //
        {WORD, "ab", 0xAB},             //
        {BYTE, "1FF", 0xFF},            // a byte field keeps 8 bits
        {BYTE, "100", 0x00},            //
        {VALUE, "0.125", 0.125},        //
    };
    for (const auto& c : cases) {
        calls.clear();
        QLineEdit* edit = line_edit(panel, c.control);
        ASSERT_NE(edit, nullptr);
        type_and_enter(edit, c.typed);
        double value = -1;
        ui::GetCtrlVal(panel, c.control, &value);
        EXPECT_EQ(value, c.expected) << c.typed;
        if (c.control != VALUE) {
            EXPECT_EQ(commits_on(c.control), 1) << c.typed;
        }
    }
    // Text that is not a number is refused: no commit, the old value shown.
    calls.clear();
    ui::SetCtrlVal(panel, COUNT, 7);
    type_and_enter(line_edit(panel, COUNT), "12x");
    int count = 0;
    ui::GetCtrlVal(panel, COUNT, &count);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(commits_on(COUNT), 0);
    EXPECT_EQ(line_edit(panel, COUNT)->text(), "7");
}

TEST_F(UiLayer, EnterCommitsTheHeldValueEvenUnchanged) {
    // A two-decimal field holding 2^-23 shows 0.00; Enter on it must not
    // commit 0.
    ui::SetCtrlVal(panel, WORD, 0x000010);
    ui::SetCtrlVal(panel, COUNT, 5);
    QLineEdit* word = line_edit(panel, WORD);
    word->setFocus();
    QTest::keyClick(word, Qt::Key_Return);
    QTest::keyClick(word, Qt::Key_Return);
    EXPECT_EQ(commits_on(WORD), 2) << "the same value twice is two writes";
    type_and_enter(word, "10");
    EXPECT_EQ(commits_on(WORD), 3) << "retyping the same value commits";

    QLineEdit* count = line_edit(panel, COUNT);
    count->setFocus();
    QTest::keyClick(count, Qt::Key_Return);
    EXPECT_EQ(commits_on(COUNT), 1);
    // Leaving a field the user did not edit commits nothing.
    word->setFocus();
    EXPECT_EQ(commits_on(COUNT), 1);
}

TEST_F(UiLayer, EnterOnAnUntouchedFieldKeepsItsExactValue) {
    ui::SetCtrlVal(panel, VALUE, std::ldexp(1.0, -23));
    QLineEdit* value_edit = line_edit(panel, VALUE);
    EXPECT_EQ(value_edit->text(), "0.00");
    value_edit->setFocus();
    QTest::keyClick(value_edit, Qt::Key_Return);
    double value = 0;
    ui::GetCtrlVal(panel, VALUE, &value);
    EXPECT_EQ(value, std::ldexp(1.0, -23));
}

TEST_F(UiLayer, HexFieldsShowTheDigitsOfTheirWidth) {
    ui::SetCtrlVal(panel, BYTE, 0x0A);
    ui::SetCtrlVal(panel, WORD, 0x0A);
    EXPECT_EQ(line_edit(panel, BYTE)->text(), "0A");
    EXPECT_EQ(line_edit(panel, WORD)->text(), "00000A");
}

TEST_F(UiLayer, CommitsReachTheCallbackUnlessDimmed) {
    ASSERT_EQ(ui::CommitCtrl(panel, GO), ui::kUiOk);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].panel, panel);
    EXPECT_EQ(calls[0].control, GO);
    EXPECT_EQ(calls[0].event, ui::EVENT_COMMIT);

    ui::SetCtrlAttribute(panel, GO, ui::ATTR_DIMMED, 1);
    EXPECT_EQ(ui::CommitCtrl(panel, GO), ui::kUiDimmed);
    ui::SetCtrlAttribute(panel, GO, ui::ATTR_DIMMED, 0);
    ui::SetPanelAttribute(panel, ui::ATTR_PANEL_DIMMED, 1);
    EXPECT_EQ(ui::CommitCtrl(panel, GO), ui::kUiDimmed);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(UiLayer, ClosingAPanelAsksItsCallback) {
    ui::DisplayPanel(panel);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "MAIN" && w->isVisible()) {
            w->close();
        }
    }
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().event, ui::EVENT_CLOSE);
    int visible = 0;
    ui::GetPanelAttribute(panel, ui::ATTR_PANEL_VISIBLE, &visible);
    EXPECT_EQ(visible, 1) << "the callback, not the layer, decides to hide";
}

TEST_F(UiLayer, UserEventsWithAndWithoutWaiting) {
    int p = 0, c = 0;
    EXPECT_EQ(ui::GetUserEvent(false, &p, &c), ui::EVENT_NONE);
    // A commit made while nobody polls is not kept for later.
    ui::CommitCtrl(panel, GO);
    EXPECT_EQ(ui::GetUserEvent(false, &p, &c), ui::EVENT_NONE);
    // A callback waiting for the next commit gets it.
    polled_event = -1;
    ui::CommitCtrl(panel, POLL);
    EXPECT_EQ(polled_event, ui::EVENT_COMMIT);
    EXPECT_EQ(polled_panel, panel);
    EXPECT_EQ(polled_control, GO);
}

QWidget* stdio_window() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowTitle() == "Standard Input/Output" && w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}

// The wait for Enter ends on each thing a person can do to it; quitting
// above all, or the program would stay up behind a closed link.
TEST_F(UiLayer, TheWaitForEnterEndsOnEnterOnClosingAndOnQuit) {
    struct Case {
        const char* name;
        void (*act)();
    };
    const Case cases[] = {
        {"Enter", [] { QTest::keyClick(stdio_window(), Qt::Key_Return); }},
        {"window closed", [] { stdio_window()->close(); }},
        {"quit", [] { ui::QuitUserInterface(0); }},
    };
    for (const auto& c : cases) {
        bool acted = false;
        QTimer::singleShot(0, [&] {
            acted = stdio_window() != nullptr;
            if (acted) {
                c.act();
            }
        });
        // A wait that does not end fails here rather than hanging the run.
        bool rescued = false;
        QTimer rescue;
        rescue.setSingleShot(true);
        QObject::connect(&rescue, &QTimer::timeout, [&] {
            rescued = true;
            ui::detail::end_enter_wait();
        });
        rescue.start(60000);
        ui::detail::wait_for_enter_key();
        EXPECT_TRUE(acted) << c.name << ": the window was shown for the wait";
        EXPECT_FALSE(rescued) << c.name;
        ui::SetStdioWindowVisibility(false);
    }
    EXPECT_TRUE(ui::QuitRequested());
    ui::RunUserInterface(); // takes the quit request
    EXPECT_FALSE(ui::QuitRequested());
}

TEST_F(UiLayer, ConfirmationsAnswerFromTheScriptYesUnlessToldNo) {
    EXPECT_EQ(ui::ConfirmPopup("Reset chip", "Reset the chip?"), 1);
    EXPECT_EQ(ui::automation::RunScript("answer no\nanswer yes\n"), 0);
    EXPECT_EQ(ui::ConfirmPopup("Reset chip", "Reset the chip?"), 0);
    EXPECT_EQ(ui::ConfirmPopup("Reset chip", "Reset the chip?"), 1);
    const auto& shown = ui::script::ShownPopups();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].kind, "confirm");
    EXPECT_EQ(shown[0].title, "Reset chip");
    EXPECT_EQ(shown[0].text, "Reset the chip?");
}

// A switch reads at a glance: on and off look different (not two empty
// boxes), and a control that comes and goes leaves its neighbours still.
TEST_F(UiLayer, SwitchesShowTheirStateAndHiddenControlsKeepTheirPlace) {
    const int child = ui::LoadPanel(0, LAYER_TEST_UIR, CHILD);
    ASSERT_GT(child, 0);
    ui::DisplayPanel(child);
    int error = 0;
    constexpr int kSwitch = 3; // CHILD's SW
    QWidget* flag = ui::detail::find_control(child, kSwitch, &error)->widget;
    ui::SetCtrlVal(child, kSwitch, 0);
    const QImage off = flag->grab().toImage();
    ui::SetCtrlVal(child, kSwitch, 1);
    const QImage on = flag->grab().toImage();
    EXPECT_NE(off, on);
    // Drawn as a check box: a square box for the tick, not a wide empty
    // field that reads as a text box.
    QStyleOptionButton option;
    option.initFrom(flag);
    const QRect box = flag->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, flag);
    EXPECT_EQ(box.width(), box.height());
    ui::DiscardPanel(child);

    ui::DisplayPanel(panel);
    QCoreApplication::processEvents();
    QWidget* go = ui::detail::find_control(panel, GO, &error)->widget;
    const QRect before = go->geometry();
    ui::SetCtrlAttribute(panel, LIGHT, ui::ATTR_VISIBLE, 0);
    ui::SetCtrlAttribute(panel, NAME, ui::ATTR_VISIBLE, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(go->geometry(), before);
    ui::SetCtrlAttribute(panel, LIGHT, ui::ATTR_VISIBLE, 1);
    ui::SetCtrlAttribute(panel, NAME, ui::ATTR_VISIBLE, 1);
}

TEST_F(UiLayer, PopupsAnswerFromTheScriptAndAreRecorded) {
    ui::MessagePopup("Error Message.", "USB communication error.");
    ui::FileSelectOptions options;
    options.title = "Select a File";
    options.default_spec = "*.add";
    std::string path = "unchanged";
    EXPECT_EQ(ui::FileSelectPopup(options, &path), ui::VAL_NO_FILE_SELECTED);
    EXPECT_EQ(path, "unchanged");
    ui::script::QueueFileAnswer(ui::VAL_EXISTING_FILE_SELECTED, "/tmp/block.add");
    EXPECT_EQ(ui::FileSelectPopup(options, &path), ui::VAL_EXISTING_FILE_SELECTED);
    EXPECT_EQ(path, "/tmp/block.add");
    const auto& shown = ui::script::ShownPopups();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].title, "Error Message.");
    EXPECT_EQ(shown[0].text, "USB communication error.");
    EXPECT_EQ(shown[1].kind, "file");
    EXPECT_EQ(shown[1].title, "Select a File");
}

TEST_F(UiLayer, MenuTicksDimmingAndChoosing) {
    const int bar = ui::GetPanelMenuBar(panel);
    ASSERT_GT(bar, 0);
    int value = -1;
    // A plain command shows no check box until the program ticks it.
    auto is_checkable = [&](const QString& label) {
        auto* view = line_edit(panel, COUNT)->window()->findChild<QMenuBar*>();
        for (QAction* menu : view ? view->actions() : QList<QAction*>{}) {
            for (QAction* a : menu->menu() ? menu->menu()->actions() : QList<QAction*>{}) {
                if (a->text() == label) {
                    return a->isCheckable();
                }
            }
        }
        ADD_FAILURE() << "no menu item " << label.toStdString();
        return true;
    };
    EXPECT_FALSE(is_checkable("Close"));
    ui::SetMenuBarAttribute(bar, BAR_OPEN, ui::ATTR_MENU_CHECKED, 0);
    EXPECT_FALSE(is_checkable("Open"));
    ASSERT_EQ(ui::SetMenuBarAttribute(bar, BAR_OPEN, ui::ATTR_MENU_CHECKED, 1), ui::kUiOk);
    ui::GetMenuBarAttribute(bar, BAR_OPEN, ui::ATTR_MENU_CHECKED, &value);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(ui::ChooseMenuItem(bar, BAR_OPEN, panel), ui::kUiOk);
    EXPECT_EQ(ui::ChooseMenuItem(bar, BAR_CLOSE, panel), ui::kUiBadValue); // dimmed item
    EXPECT_EQ(ui::ChooseMenuItem(bar, BAR_EXTRA, panel), ui::kUiBadValue); // dimmed menu
    ui::SetMenuBarAttribute(bar, BAR_MORE, ui::ATTR_MENU_INPUT_MODE, 1);
    EXPECT_EQ(ui::ChooseMenuItem(bar, BAR_EXTRA, panel), ui::kUiOk);
    EXPECT_EQ(menu_calls, (std::vector<int>{BAR_OPEN, BAR_EXTRA}));
    EXPECT_EQ(ui::SetMenuBarAttribute(bar, 99, ui::ATTR_MENU_CHECKED, 1), ui::kUiNoSuchMenuItem);
    ui::SetMenuBarAttribute(bar, BAR_MORE, ui::ATTR_MENU_INPUT_MODE, 0);
}

TEST_F(UiLayer, GraphPlotsCursorAndRanges) {
    std::vector<int32_t> codes(65536);
    for (int i = 0; i < 65536; ++i) {
        codes[i] = static_cast<int32_t>(8000000 * std::sin(i * 0.01));
    }
    const int plot =
        ui::PlotY(panel, PLOT, codes.data(), 65536, ui::VAL_INTEGER, ui::VAL_THIN_LINE, 13);
    ASSERT_GT(plot, 0);
    ui::PlotText(panel, PLOT, 10, 10, "S/PN", 0);
    ui::PlotLine(panel, PLOT, 0, 0, 100, 100, 0xff0000);
    EXPECT_EQ(ui::GraphPlotCount(panel, PLOT), 3);

    // Snap-to-point puts the cursor on the nearest data point.
    ui::SetCursorMode(panel, PLOT, 1, ui::VAL_SNAP_TO_POINT);
    ASSERT_EQ(ui::SetGraphCursor(panel, PLOT, 1, 100.3, 0), ui::kUiOk);
    double x = 0, y = 0;
    ui::GetGraphCursor(panel, PLOT, 1, &x, &y);
    EXPECT_EQ(x, 100.0);
    EXPECT_EQ(y, codes[100]);
    ui::SetCursorMode(panel, PLOT, 1, ui::VAL_FREE_FORM);
    ui::SetGraphCursor(panel, PLOT, 1, 5.5, 7.25);
    ui::GetGraphCursor(panel, PLOT, 1, &x, &y);
    EXPECT_EQ(x, 5.5);
    EXPECT_EQ(y, 7.25);

    ASSERT_EQ(ui::SetAxisRange(panel, PLOT, ui::VAL_MANUAL, 0, 1000, ui::VAL_AUTOSCALE, 0, 0),
              ui::kUiOk);
    double x0, x1, y0, y1;
    ui::GetAxisRange(panel, PLOT, &x0, &x1, &y0, &y1);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, 1000);
    EXPECT_LT(y0, -7.9e6);
    EXPECT_GT(y1, 7.9e6);
    EXPECT_EQ(ui::SetAxisRange(panel, PLOT, ui::VAL_MANUAL, 5, 5, ui::VAL_NO_CHANGE, 0, 0),
              ui::kUiBadValue);

    EXPECT_EQ(ui::DeleteGraphPlot(panel, PLOT, plot), ui::kUiOk);
    EXPECT_EQ(ui::DeleteGraphPlot(panel, PLOT, plot), ui::kUiBadValue);
    EXPECT_EQ(ui::DeleteGraphPlot(panel, PLOT, -1), ui::kUiOk);
    EXPECT_EQ(ui::GraphPlotCount(panel, PLOT), 0);
    EXPECT_EQ(ui::PlotY(panel, COUNT, codes.data(), 3, ui::VAL_INTEGER, 0, 0), ui::kUiNotAGraph);
}

TEST_F(UiLayer, AutomationDrivesTheSamePathsAsTheUser) {
    testing::internal::CaptureStdout();
    const int failed = ui::automation::RunScript("set MAIN_COUNT 42\n"
                                                 "commit MAIN_GO\n"
                                                 "menu BAR_FILE_OPEN\n"
                                                 "print MAIN_COUNT\n"
                                                 "set MAIN_NAME \"two words\"\n"
                                                 "print MAIN_NAME\n");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(failed, 0);
    EXPECT_NE(out.find("MAIN_COUNT = 42"), std::string::npos) << out;
    EXPECT_NE(out.find("MAIN_NAME = \"two words\""), std::string::npos) << out;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].control, GO);
    EXPECT_EQ(menu_calls, std::vector<int>{BAR_OPEN});

    // A failing line stops the script and names itself.
    EXPECT_EQ(ui::automation::RunScript("commit MAIN_GO\ncommit MAIN_NOPE\ncommit MAIN_GO\n"), 2);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(ui::automation::RunScript("menu BAR_FILE_CLOSE\n"), 1); // dimmed
}

// A script is read whole first: a line that is not a command stops it
// before anything has run.
// A script stops what it started: its next line runs where the operation
// takes the user's clicks, and a wait there lets the operation run on.
TEST_F(UiLayer, AScriptReachesAnOperationThatTakesClicks) {
    const char* scripts[] = {
        "commit MAIN_LOOP\ncommit MAIN_GO\n",
        "commit MAIN_LOOP\nwait 0.05\nset MAIN_COUNT 7\ncommit MAIN_GO\nprint MAIN_COUNT\n",
        "commit MAIN_PEEK\ncommit MAIN_GO\n",
        "commit MAIN_PEEK\nwait 0.05\ncommit MAIN_GO\n",
    };
    for (const char* script : scripts) {
        calls.clear();
        go_seen_by_loop = false;
        EXPECT_EQ(ui::automation::RunScript(script), 0) << script;
        EXPECT_TRUE(go_seen_by_loop) << script;
    }
}

// evalgui --script: a line that fails inside an operation that runs until
// it is stopped ends the program there with status 1; the script has
// stopped, and the program would otherwise run for ever.
TEST_F(UiLayer, AScriptThatFailsInsideAnOperationEndsTheProgram) {
    struct Case {
        const char* script;
        int failed_line;
    };
    const Case cases[] = {
        {"commit MAIN_LOOP\ncommit MAIN_COUNT\n", 2}, // COUNT is dimmed
        {"commit MAIN_LOOP\nwait 0.05\ncommit MAIN_COUNT\n", 3},
    };
    ui::SetCtrlAttribute(panel, COUNT, ui::ATTR_DIMMED, 1);
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        calls.clear();
        go_seen_by_loop = false;
        EXPECT_EQ(ui::automation::RunScript(c.script, true), c.failed_line) << c.script;
        EXPECT_FALSE(go_seen_by_loop) << c.script;
        EXPECT_TRUE(ui::QuitRequested()) << c.script;
        EXPECT_EQ(ui::RunUserInterface(), 1) << c.script; // takes the quit request
    }
    testing::internal::GetCapturedStderr();
    ui::SetCtrlAttribute(panel, COUNT, ui::ATTR_DIMMED, 0);
    // A script that ends well leaves the operation to run on, and a script
    // run as a test does leaves the program running.
    EXPECT_EQ(ui::automation::RunScript("commit MAIN_LOOP\ncommit MAIN_GO\n", true), 0);
    EXPECT_TRUE(go_seen_by_loop);
    EXPECT_FALSE(ui::QuitRequested());
}

// evalgui --script: a script that runs out of lines inside an operation
// that only a click would end ends the program, as it would have after the
// script; an operation that ends by itself is left to end (above). Inside
// such an operation a quit is taken even between clicks, where it only
// redraws, as closing the window is; elsewhere a quit waits for the
// operation's end, as a person's would.
TEST_F(UiLayer, TheEndOfAScriptOrItsQuitEndsAnOperationThatRunsUntilStopped) {
    struct Case {
        LoopKind kind;
        const char* script;
        int status;
    };
    const Case cases[] = {
        {LoopKind::RunsUntilStopped, "commit MAIN_LOOP\n", 0},
        {LoopKind::RunsUntilStopped, "commit MAIN_LOOP\nwait 0.05\n", 0},
        {LoopKind::RunsUntilStopped, "commit MAIN_LOOP\nquit 3\n", 3},
        {LoopKind::FramesUntilStopped, "commit MAIN_LOOP\nquit 4\n", 4},
        {LoopKind::FramesUntilStopped, "commit MAIN_LOOP\nwait 0.05\nquit 5\n", 5},
    };
    for (const auto& c : cases) {
        loop_kind = c.kind;
        go_seen_by_loop = true;
        EXPECT_EQ(ui::automation::RunScript(c.script, true), 0) << c.script;
        EXPECT_FALSE(go_seen_by_loop) << c.script; // ended by the quit, not the 30 s guard
        EXPECT_TRUE(ui::QuitRequested()) << c.script;
        EXPECT_EQ(ui::RunUserInterface(), c.status) << c.script; // takes the quit request
    }
    loop_kind = LoopKind::RedrawsThenEnds;
    loop_ran_whole = false;
    EXPECT_EQ(ui::automation::RunScript("commit MAIN_LOOP\nquit 6\n", true), 0);
    EXPECT_TRUE(loop_ran_whole) << "cut short by the quit";
    EXPECT_EQ(ui::RunUserInterface(), 6);
    loop_kind = LoopKind::EndsOnGo;
    // Run as a test (no quit when done), the script's end leaves it running.
    EXPECT_EQ(ui::automation::RunScript("commit MAIN_LOOP\nwait 0.05\ncommit MAIN_GO\n"), 0);
    EXPECT_FALSE(ui::QuitRequested());
}

// Nobody can type into a dimmed field, so neither can a script.
TEST_F(UiLayer, AScriptCannotSetADimmedField) {
    ui::SetCtrlVal(panel, COUNT, 1);
    ui::SetCtrlAttribute(panel, COUNT, ui::ATTR_DIMMED, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ui::automation::RunScript("set MAIN_COUNT 9\n"), 1);
    const std::string why = testing::internal::GetCapturedStderr();
    EXPECT_NE(why.find("MAIN_COUNT"), std::string::npos) << why;
    ui::SetCtrlAttribute(panel, COUNT, ui::ATTR_DIMMED, 0);
    int count = 0;
    ui::GetCtrlVal(panel, COUNT, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ui::automation::RunScript("set MAIN_COUNT 9\n"), 0);
    ui::GetCtrlVal(panel, COUNT, &count);
    EXPECT_EQ(count, 9);
}

// A wait on the script's last line lets the program run that long before
// the script ends (and with it, under --script, the program).
TEST_F(UiLayer, AWaitOnTheLastLineIsWaitedFor) {
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(ui::automation::RunScript("set MAIN_COUNT 3\nwait 0.3\n"), 0);
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_FALSE(ui::QuitRequested());
}

// A click made while the program was busy, queued until it takes input
// again, does nothing: it would start the operation a second time.
TEST_F(UiLayer, ClicksQueuedWhileBusyAreDroppedAndDimmingComesBack) {
    ui::DisplayPanel(panel);
    ui::SetCtrlAttribute(panel, COUNT, ui::ATTR_DIMMED, 1);
    auto click = [this](int control) {
        int error = 0;
        QWidget* w = ui::detail::find_control(panel, control, &error)->widget;
        const QPointF at = QRectF(w->rect()).center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QCoreApplication::postEvent(w, new QMouseEvent(type, at, w->mapToGlobal(at),
                                                           Qt::LeftButton, Qt::LeftButton,
                                                           Qt::NoModifier));
        }
    };
    calls.clear();
    {
        ui::BusyControls busy{{panel, GO}, {panel, COUNT}};
        int dimmed = 0;
        ui::GetCtrlAttribute(panel, GO, ui::ATTR_DIMMED, &dimmed);
        EXPECT_EQ(dimmed, 1);
        EXPECT_EQ(ui::CommitCtrl(panel, GO), ui::kUiDimmed);
        click(GO);
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(go_committed()) << "the queued click was dropped";
    int dimmed = -1;
    ui::GetCtrlAttribute(panel, GO, ui::ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 0);
    ui::GetCtrlAttribute(panel, COUNT, ui::ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 1) << "a control dimmed before stays dimmed";
    click(GO);
    QCoreApplication::processEvents();
    EXPECT_TRUE(go_committed()) << "a click made afterwards counts";
    ui::SetCtrlAttribute(panel, COUNT, ui::ATTR_DIMMED, 0);
}

TEST_F(UiLayer, AScriptWithABadLineRunsNothing) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(ui::automation::RunScript("commit MAIN_GO\nset MAIN_COUNT 5\nwait soon\n"), 3);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("line 3: wait takes"), std::string::npos);
    EXPECT_TRUE(calls.empty());
    double count = -1;
    ui::GetCtrlVal(panel, COUNT, &count);
    EXPECT_EQ(count, 0);
}

// A typed number is taken whole and must fit the field's int: no digits
// dropped, no value wrapped round.
TEST_F(UiLayer, ScriptValuesAreRefusedRatherThanCutShort) {
    struct Case {
        const char* line;
        int failed;
        double count;
    };
    const Case cases[] = {
        {"set MAIN_COUNT 4294967297", 1, 7}, // once wrapped to 1
        {"set MAIN_COUNT 12abc", 1, 7},      // once read as 12
        {"set MAIN_COUNT 0x", 1, 7},
        {"set MAIN_COUNT -2147483649", 1, 7},
        {"set MAIN_VALUE 1e999", 1, 7},
        {"set MAIN_VALUE 2.5x", 1, 7},
        {"set MAIN_COUNT -2147483648", 0, -2147483648.0},
        {"set MAIN_COUNT 0x7FFFFFFF", 0, 2147483647.0},
        {"set MAIN_COUNT 010", 0, 10},
    };
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        ui::SetCtrlVal(panel, COUNT, 7);
        EXPECT_EQ(ui::automation::RunScript(c.line), c.failed) << c.line;
        double count = 0;
        ui::GetCtrlVal(panel, COUNT, &count);
        EXPECT_EQ(count, c.count) << c.line;
    }
    testing::internal::GetCapturedStderr();
}

// A hex field without a minimum may hold a negative value; print shows its
// bits (a negative double converted straight to unsigned is undefined).
TEST_F(UiLayer, PrintShowsTheBitsOfANegativeHexValue) {
    ASSERT_EQ(ui::SetCtrlAttribute(panel, WORD, ui::ATTR_MIN_VALUE, -100.0), ui::kUiOk);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ui::automation::RunScript("set MAIN_WORD -5\nprint MAIN_WORD\n"), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("MAIN_WORD = 0xFFFFFFFB"), std::string::npos) << out;
}

// A dimmed panel takes no input on its own controls, but its child panels
// and its menu bar stay live, and each control keeps its own dimming.
TEST_F(UiLayer, ADimmedPanelLeavesItsChildPanelsAndMenusLive) {
    const int child = ui::LoadPanel(panel, LAYER_TEST_UIR, CHILD);
    ASSERT_GT(child, 0);
    ui::DisplayPanel(panel);
    ui::SetCtrlAttribute(panel, COUNT, ui::ATTR_DIMMED, 1);
    ASSERT_EQ(ui::SetPanelAttribute(panel, ui::ATTR_PANEL_DIMMED, 1), ui::kUiOk);
    int dimmed = 0;
    ui::GetPanelAttribute(panel, ui::ATTR_PANEL_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 1);
    calls.clear();
    EXPECT_NE(ui::CommitCtrl(panel, GO), ui::kUiOk) << "the panel's own control";
    EXPECT_EQ(ui::CommitCtrl(child, 2), ui::kUiOk) << "the child panel's control";
    ui::GetPanelAttribute(child, ui::ATTR_PANEL_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 0);
    ui::ChooseMenuItem(ui::GetPanelMenuBar(panel), BAR_OPEN, panel);
    EXPECT_EQ(menu_calls, std::vector<int>{BAR_OPEN});
    // Undimming the panel brings back its controls, except those dimmed
    // on their own.
    ui::SetPanelAttribute(panel, ui::ATTR_PANEL_DIMMED, 0);
    EXPECT_EQ(ui::CommitCtrl(panel, GO), ui::kUiOk);
    ui::GetCtrlAttribute(panel, COUNT, ui::ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 1);
    EXPECT_NE(ui::CommitCtrl(panel, COUNT), ui::kUiOk);
}

// A value the user changes is announced (value-changed) before it is
// committed; Enter on an unchanged value only commits. Rings and toggles
// announce every pick.
TEST_F(UiLayer, UserChangesSendValueChangedBeforeTheCommit) {
    auto events_on = [](int control) {
        std::vector<int> events;
        for (const auto& c : calls) {
            if (c.control == control) {
                events.push_back(c.event);
            }
        }
        return events;
    };
    ui::SetCtrlVal(panel, COUNT, 5);
    calls.clear();
    QLineEdit* edit = line_edit(panel, COUNT);
    ASSERT_NE(edit, nullptr);
    type_and_enter(edit, "7");
    EXPECT_EQ(events_on(COUNT), (std::vector<int>{ui::EVENT_VAL_CHANGED, ui::EVENT_COMMIT}));
    calls.clear();
    type_and_enter(edit, "7");
    EXPECT_EQ(events_on(COUNT), std::vector<int>{ui::EVENT_COMMIT}) << "unchanged";
    calls.clear();
    ui::SetCtrlVal(panel, COUNT, 9);
    EXPECT_TRUE(events_on(COUNT).empty()) << "the program's own changes are not announced";
}

} // namespace

// While a popup is installed the user's commits and menu choices reach it
// alone; afterwards everything works again.
TEST_F(UiLayer, ModalPopupTakesTheUsersEventsAlone) {
    const int popup = ui::LoadPanel(0, LAYER_TEST_UIR, CHILD);
    ASSERT_GT(popup, 0);
    ASSERT_EQ(ui::InstallPopup(popup), ui::kUiOk);
    EXPECT_EQ(ui::ActivePopup(), popup);
    EXPECT_EQ(ui::CommitCtrl(panel, GO), ui::kUiBlockedByPopup);
    EXPECT_EQ(ui::ChooseMenuItem(ui::GetPanelMenuBar(panel), BAR_OPEN, panel),
              ui::kUiBlockedByPopup);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(menu_calls.empty());
    EXPECT_EQ(ui::CommitCtrl(popup, 2), ui::kUiOk); // the popup's own toggle

    ASSERT_EQ(ui::DiscardPanel(popup), ui::kUiOk); // discarding removes it
    EXPECT_EQ(ui::ActivePopup(), 0);
    EXPECT_EQ(ui::CommitCtrl(panel, GO), ui::kUiOk);
    ASSERT_EQ(calls.size(), 1u);
}

// Zoom stores the scaling modes and ranges; the cross-hair hides and shows;
// bars are filled; colours are RGB whatever their value; an indicator
// refuses a value that is not finite.
TEST_F(UiLayer, GraphModesCrossHairBarsAndColours) {
    const double xs[3] = {1, 2, 3}, ys[3] = {4, 8, 6};
    ASSERT_EQ(ui::SetAxisRange(panel, PLOT, ui::VAL_MANUAL, -5, 50, ui::VAL_AUTOSCALE, 0, 0),
              ui::kUiOk);
    const int bars = ui::PlotXY(panel, PLOT, xs, ys, 3, ui::VAL_DOUBLE, ui::VAL_DOUBLE,
                                ui::VAL_VERTICAL_BAR, 0x00000A);
    ASSERT_GT(bars, 0);
    int mode = -1;
    double lo = 0, hi = 0;
    ASSERT_EQ(ui::GetAxisScalingMode(panel, PLOT, ui::VAL_X_AXIS, &mode, &lo, &hi), ui::kUiOk);
    EXPECT_EQ(mode, ui::VAL_MANUAL);
    EXPECT_EQ(lo, -5);
    EXPECT_EQ(hi, 50);
    ui::GetAxisScalingMode(panel, PLOT, ui::VAL_Y_AXIS, &mode, &lo, &hi);
    EXPECT_EQ(mode, ui::VAL_AUTOSCALE);
    EXPECT_LE(lo, 0);
    EXPECT_GE(hi, 8);

    int error = 0;
    auto* graph = ui::detail::as_graph(panel, PLOT, &error);
    ASSERT_NE(graph, nullptr);
    auto* plot = graph->plot_widget();
    auto* filled = dynamic_cast<QCPBars*>(plot->plottable(0));
    ASSERT_NE(filled, nullptr) << "histogram bars are filled bars, not hairlines";
    EXPECT_EQ(filled->brush().color(), QColor(0x00, 0x00, 0x0A)) << "0x00000A is RGB";

    bool shown = false;
    ui::SetCursorCrossHair(panel, PLOT, 1, false);
    ui::GetCursorCrossHair(panel, PLOT, 1, &shown);
    EXPECT_FALSE(shown);
    ui::SetCursorCrossHair(panel, PLOT, 1, true);
    ui::GetCursorCrossHair(panel, PLOT, 1, &shown);
    EXPECT_TRUE(shown);

    ui::SetCtrlVal(panel, VALUE, 1.5);
    EXPECT_EQ(ui::SetCtrlVal(panel, VALUE, std::nan("")), ui::kUiBadValue);
    EXPECT_EQ(ui::SetCtrlVal(panel, VALUE, INFINITY), ui::kUiBadValue);
    double v = 0;
    ui::GetCtrlVal(panel, VALUE, &v);
    EXPECT_EQ(v, 1.5);

    ui::SetCtrlAttribute(panel, NAME, ui::ATTR_TEXT_COLOR, 14);
    int rgb = -1;
    ui::GetCtrlAttribute(panel, NAME, ui::ATTR_TEXT_COLOR, &rgb);
    EXPECT_EQ(rgb, 14) << "text colours are RGB as well";
    ui::DeleteGraphPlot(panel, PLOT, -1);
}

// A graph saved as PNG or PDF is written whole, or the save is an error:
// a full disk (/dev/full) takes the bytes into its buffer and fails only at
// the flush, which the plot library's own savers do not check.
TEST_F(UiLayer, AGraphSavedToAFullDiskIsAnError) {
    const double xs[3] = {1, 2, 3}, ys[3] = {4, 8, 6};
    ASSERT_GT(ui::PlotXY(panel, PLOT, xs, ys, 3, ui::VAL_DOUBLE, ui::VAL_DOUBLE, ui::VAL_THIN_LINE,
                         0x000000),
              0);
    const std::string dir = ::testing::TempDir();
    for (const char* extension : {".png", ".pdf"}) {
        // A name with the extension that chooses the format, on the full disk.
        const std::string full = dir + "/full" + extension;
        std::remove(full.c_str());
        ASSERT_EQ(::symlink("/dev/full", full.c_str()), 0);
        EXPECT_EQ(ui::SaveGraphImage(panel, PLOT, full), ui::kUiIoError) << extension;
        std::remove(full.c_str());
    }
    EXPECT_EQ(ui::SaveGraphImage(panel, PLOT, dir + "/no_such_folder/graph.png"), ui::kUiIoError);
    for (const char* name : {"/graph.png", "/graph.pdf"}) {
        const std::string path = dir + name;
        ASSERT_EQ(ui::SaveGraphImage(panel, PLOT, path), ui::kUiOk) << path;
        std::ifstream in(path, std::ios::binary);
        std::string head(4, '\0');
        in.read(head.data(), 4);
        EXPECT_EQ(head, std::string(name).ends_with(".pdf") ? "%PDF" : "\x89PNG") << path;
        std::remove(path.c_str());
    }
    ui::DeleteGraphPlot(panel, PLOT, -1);
}

// A numeric field shows its unit after the value; typed text may carry it.
TEST_F(UiLayer, NumericFieldsShowTheirUnit) {
    const int units = ui::LoadPanel(0, LAYER_TEST_UIR, UNITS);
    ASSERT_GT(units, 0);
    ui::SetCtrlVal(units, LEVEL, 3.5);
    EXPECT_EQ(line_edit(units, LEVEL)->text(), "3.50 dB");
    std::string unit;
    ASSERT_EQ(ui::GetCtrlAttribute(units, LEVEL, ui::ATTR_UNIT, &unit), ui::kUiOk);
    EXPECT_EQ(unit, "dB");
    ASSERT_EQ(ui::SetCtrlAttribute(units, LEVEL, ui::ATTR_UNIT, std::string("codes²")), ui::kUiOk);
    EXPECT_EQ(line_edit(units, LEVEL)->text(), "3.50 codes²");
    type_and_enter(line_edit(units, LEVEL), "4.25 codes²");
    double v = 0;
    ui::GetCtrlVal(units, LEVEL, &v);
    EXPECT_EQ(v, 4.25);
    EXPECT_GE(line_edit(units, LEVEL)->minimumWidth(), 200);
    EXPECT_EQ(ui::SetCtrlAttribute(panel, NAME, ui::ATTR_UNIT, std::string("V")),
              ui::kUiBadAttribute);
    ui::DiscardPanel(units);
}

// A string marked align=right stands to the right, as the numbers beside
// it do; other strings stay on the left.
TEST_F(UiLayer, StringsMarkedSoStandToTheRight) {
    const int units = ui::LoadPanel(0, LAYER_TEST_UIR, UNITS);
    ASSERT_GT(units, 0);
    const auto horizontal = [units](int control) {
        return static_cast<int>(line_edit(units, control)->alignment() & Qt::AlignHorizontal_Mask);
    };
    const int right = static_cast<int>(Qt::AlignRight);
    EXPECT_EQ(horizontal(READING), right);
    EXPECT_EQ(horizontal(READING), horizontal(LEVEL));
    EXPECT_NE(horizontal(NOTE), right);
    ui::DiscardPanel(units);
}

// A control marked keep_place holds its room while hidden: what stands
// below it does not move when it comes and goes.
TEST_F(UiLayer, AHiddenControlThatKeepsItsPlaceMovesNothing) {
    const int units = ui::LoadPanel(0, LAYER_TEST_UIR, UNITS);
    ASSERT_GT(units, 0);
    ui::DisplayPanel(units);
    auto where = [units] {
        ui::ProcessDrawEvents();
        int left = -1, top = -1;
        ui::GetCtrlAttribute(units, STAYING, ui::ATTR_LEFT, &left);
        ui::GetCtrlAttribute(units, STAYING, ui::ATTR_TOP, &top);
        return std::pair{left, top};
    };
    const auto hidden = where();
    ui::SetCtrlAttribute(units, COMING, ui::ATTR_VISIBLE, 1);
    EXPECT_EQ(where(), hidden);
    ui::SetCtrlAttribute(units, COMING, ui::ATTR_VISIBLE, 0);
    EXPECT_EQ(where(), hidden);
    ui::HidePanel(units);
    ui::DiscardPanel(units);
}

// Texts on a graph stay whole inside the plot area, wherever they are
// anchored; they report where they were asked for.
TEST_F(UiLayer, GraphTextsStayInsideThePlot) {
    ui::DisplayPanel(panel);
    ui::SetAxisRange(panel, PLOT, ui::VAL_MANUAL, 0, 100, ui::VAL_MANUAL, -100, 0);
    const struct {
        double x, y;
    } anchors[] = {{50, -50}, {50, 5}, {50, -0.5}, {100, -50}, {99.9, 3}, {0, -100}};
    for (const auto& a : anchors) {
        ui::PlotText(panel, PLOT, a.x, a.y, "F", 0);
    }
    const auto texts = ui::GetGraphTexts(panel, PLOT);
    ASSERT_EQ(texts.size(), std::size(anchors));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i].x, anchors[i].x);
        EXPECT_EQ(texts[i].y, anchors[i].y);
        EXPECT_TRUE(texts[i].inside) << anchors[i].x << ", " << anchors[i].y;
    }
    // Two markers over one loud peak, both pinned to the top edge, are not
    // drawn over each other.
    ui::DeleteGraphPlot(panel, PLOT, -1);
    ui::PlotText(panel, PLOT, 50, 2, "3", 0);
    ui::PlotText(panel, PLOT, 50, 12, "S", 0);
    for (const auto& t : ui::GetGraphTexts(panel, PLOT)) {
        EXPECT_TRUE(t.inside) << t.text;
    }
    int error = 0;
    QCustomPlot* plot = ui::detail::as_graph(panel, PLOT, &error)->plot_widget();
    std::vector<QRectF> boxes;
    for (int i = 0; i < plot->itemCount(); ++i) {
        if (auto* item = dynamic_cast<QCPItemText*>(plot->item(i))) {
            boxes.push_back(
                QRectF(item->topLeft->pixelPosition(), item->bottomRight->pixelPosition())
                    .normalized());
        }
    }
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_FALSE(boxes[0].intersects(boxes[1])) << "the markers overlap";
    // A marker whose point is out of view is not pulled in to an edge.
    ui::PlotText(panel, PLOT, 300, -50, "5", 0);
    EXPECT_FALSE(ui::GetGraphTexts(panel, PLOT).back().inside);
    ui::DeleteGraphPlot(panel, PLOT, -1);
    EXPECT_TRUE(ui::GetGraphTexts(panel, PLOT).empty());
    ui::HidePanel(panel);
}

// A long line plot is drawn from each pixel column's lowest and highest
// point: no spike is lost, and zooming in brings every point back.
TEST_F(UiLayer, LongLinesKeepEveryColumnsExtremes) {
    constexpr int n = 100000;
    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = i;
        y[i] = std::sin(i * 0.001);
    }
    y[54321] = 7.0;  // one-sample spikes either way
    y[12345] = -7.0; //
    ui::SetAxisRange(panel, PLOT, ui::VAL_AUTOSCALE, 0, 0, ui::VAL_AUTOSCALE, 0, 0);
    ASSERT_GT(ui::PlotXY(panel, PLOT, x.data(), y.data(), n, ui::VAL_DOUBLE, ui::VAL_DOUBLE,
                         ui::VAL_THIN_LINE, 0),
              0);
    int error = 0;
    auto* plot = ui::detail::as_graph(panel, PLOT, &error)->plot_widget();
    QCPGraph* graph = plot->graph(0);
    auto has = [graph](double key, double value) {
        for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
            if (it->key == key && it->value == value) {
                return true;
            }
        }
        return false;
    };
    EXPECT_LT(graph->data()->size(), 10000) << "a few points per column";
    EXPECT_TRUE(has(54321, 7.0));
    EXPECT_TRUE(has(12345, -7.0));
    EXPECT_TRUE(has(0, 0.0));
    EXPECT_TRUE(has(n - 1, y[n - 1]));
    double lo = 0, hi = 0;
    int mode = 0;
    ui::GetAxisScalingMode(panel, PLOT, ui::VAL_X_AXIS, &mode, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, n - 1);
    ui::GetAxisScalingMode(panel, PLOT, ui::VAL_Y_AXIS, &mode, &lo, &hi);
    EXPECT_LE(lo, -7.0);
    EXPECT_GE(hi, 7.0);

    ui::SetAxisRange(panel, PLOT, ui::VAL_MANUAL, 50000, 50999, ui::VAL_NO_CHANGE, 0, 0);
    plot->replot();
    for (int i = 50000; i <= 50999; ++i) {
        ASSERT_TRUE(has(i, y[i])) << i;
    }
    ui::DeleteGraphPlot(panel, PLOT, -1);
}
