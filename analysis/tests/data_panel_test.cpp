// What the data panel shows around each test's plot: its figures with
// their units, the axis titles, the cursor and its read-outs, the markers,
// and a layout that stays put when controls come and go.
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "analysis/tests/program_fixture.h"
#include "platform/ui/ui_internal.h"

int OVERLAY(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int ZOOM(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int RESTORE(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

namespace analysis_test {
namespace {

constexpr double kTwoPi = 6.283185307179586;

class DataPanelTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        ui::DisplayPanel(pnl_data);
        put_tone(0.5);
        for (int i = 0; i < samples; ++i) {
            chan1_data[i] = work_samples[i];
            chan2_data[i] = -work_samples[i];
            capture_buffer[2 * i] = chan1_data[i];
            capture_buffer[2 * i + 1] = chan2_data[i];
        }
    }
    // A tone of `amplitude` full scales at 101.3 cycles over the block.
    static void put_tone(double amplitude) {
        for (int i = 0; i < samples; ++i) {
            work_samples[i] = static_cast<int32_t>(
                std::lround(amplitude * (range - 1) * std::sin(kTwoPi * 101.3 * i / samples)));
        }
    }
    static void run(int which) {
        test = which;
        run_test();
    }
    static void overlay() { OVERLAY(pnl_data, PNL_DATA_OVERLAY, ui::EVENT_COMMIT, nullptr, 0, 0); }
    static bool visible(int control) {
        int v = 0;
        ui::GetCtrlAttribute(pnl_data, control, ui::ATTR_VISIBLE, &v);
        return v != 0;
    }
    static std::string text(int control, int attr) {
        std::string t;
        ui::GetCtrlAttribute(pnl_data, control, attr, &t);
        return t;
    }
    // The text the field shows, unit included.
    static std::string shown(int control) {
        int error = 0;
        auto* c = ui::detail::find_control(pnl_data, control, &error);
        auto* edit = c != nullptr ? qobject_cast<QLineEdit*>(c->widget.data()) : nullptr;
        return edit != nullptr ? edit->text().toStdString() : "";
    }
};

struct Expected {
    const char* labels[5]; // "" for a hidden indicator
    const char* units[5];
    bool enob, averages;
    const char *x_axis, *y_axis, *cursor_x;
};

const Expected kTime{{"", "", "", "MAXIMUM", "MINIMUM"},
                     {"", "", "", "codes", "codes"},
                     false,
                     false,
                     "Sample",
                     "Code",
                     "COUNT"};
const Expected kHistogram{{"MEAN", "STD_DEV", "VARIANCE", "MAXIMUM", "MINIMUM"},
                          {"codes", "codes", "codes²", "codes", "codes"},
                          false,
                          false,
                          "Code",
                          "Count",
                          "BIN"};
const Expected kSpectrum{{"S/PN", "SINAD", "S/D", "SNR", "FS-PdB"},
                         {"dB", "dB", "dB", "dB", "dB"},
                         true,
                         true,
                         "Frequency (Hz)",
                         "Power per bin (dB relative to a full-scale sine)",
                         "FREQUENCY"};

// Every test, the overlay among them, sets all of its own captions, units,
// visible indicators and axis titles, whichever test ran before it.
TEST_F(DataPanelTest, EveryTestShowsItsOwnFiguresAndAxesWhateverRanBefore) {
    struct Step {
        const char* name;
        void (*action)();
        const Expected* expected;
    };
    const Step steps[] = {
        {"FFT", [] { run(1); }, &kSpectrum},        {"overlay", [] { overlay(); }, &kTime},
        {"FFT", [] { run(1); }, &kSpectrum},        {"time", [] { run(0); }, &kTime},
        {"histogram", [] { run(2); }, &kHistogram}, {"FFT", [] { run(1); }, &kSpectrum},
        {"histogram", [] { run(2); }, &kHistogram}, {"overlay", [] { overlay(); }, &kTime},
        {"time", [] { time_test(); }, &kTime},
    };
    const int figures[5] = {PNL_DATA_FIG1, PNL_DATA_FIG2, PNL_DATA_FIG3, PNL_DATA_FIG4,
                            PNL_DATA_FIG5};
    std::string before = "start";
    for (const Step& step : steps) {
        SCOPED_TRACE(before + ", then " + step.name);
        // A warning left yellow by the last test must not colour the next.
        for (int f : figures) {
            ui::SetCtrlAttribute(pnl_data, f, ui::ATTR_TEXT_COLOR, ui::PaletteColor(14));
        }
        step.action();
        const Expected& e = *step.expected;
        for (int i = 0; i < 5; ++i) {
            const bool shows = e.labels[i][0] != '\0';
            EXPECT_EQ(visible(figures[i]), shows) << "indicator " << i + 1;
            if (shows) {
                EXPECT_EQ(label(figures[i]), e.labels[i]);
                EXPECT_EQ(text(figures[i], ui::ATTR_UNIT), e.units[i]) << e.labels[i];
                EXPECT_EQ(text_colour(figures[i]), ui::PaletteColor(11)) << e.labels[i];
            }
        }
        EXPECT_EQ(visible(PNL_DATA_ENOB), e.enob);
        // The converter figures come and go with ENOB: with a spectrum.
        for (int c : {PNL_DATA_SFDR_DBC, PNL_DATA_SFDR_DBFS, PNL_DATA_THD, PNL_DATA_NOISE_DENSITY,
                      PNL_DATA_HARMONICS}) {
            EXPECT_EQ(visible(c), e.enob) << "control " << c;
        }
        EXPECT_EQ(visible(PNL_DATA_AVERAGES), e.averages);
        EXPECT_EQ(visible(PNL_DATA_AVG_LABEL), e.averages);
        EXPECT_EQ(text(PNL_DATA_GRAPH, ui::ATTR_XNAME), e.x_axis);
        EXPECT_EQ(text(PNL_DATA_GRAPH, ui::ATTR_YNAME), e.y_axis);
        EXPECT_EQ(label(PNL_DATA_CURSOR_X), e.cursor_x);
        EXPECT_EQ(label(PNL_DATA_CURSOR_Y), "MAGNITUDE");
        before = step.name;
    }
    EXPECT_TRUE(messages().empty()) << messages().front();
}

// A first click on FFT, before any Collect, says what is missing; a block
// collected as all zeros is still refused as a spectrum that cannot be
// plotted.
TEST_F(DataPanelTest, AnFftBeforeAnyBlockAsksForACollect) {
    std::fill(work_samples, work_samples + samples, 0);
    block_held = false;
    run(1);
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"There is no block to analyse yet: press Collect first."}));
    EXPECT_EQ(text(PNL_DATA_GRAPH, ui::ATTR_XNAME), kSpectrum.x_axis);
    ui::script::ClearShownPopups();
    block_held = true;
    run(1);
    EXPECT_EQ(messages(), (std::vector<std::string>{"Plotting Error"}));
}

// The figures show with their unit; ENOB in bits.
TEST_F(DataPanelTest, FiguresReadWithTheirUnits) {
    run(1);
    EXPECT_NE(shown(PNL_DATA_FIG2).find(" dB"), std::string::npos) << shown(PNL_DATA_FIG2);
    EXPECT_NE(shown(PNL_DATA_ENOB).find(" bits"), std::string::npos) << shown(PNL_DATA_ENOB);
    EXPECT_NE(shown(PNL_DATA_CURSOR_X).find(" Hz"), std::string::npos);
    EXPECT_NE(shown(PNL_DATA_SFDR_DBC).find(" dBc"), std::string::npos);
    EXPECT_NE(shown(PNL_DATA_SFDR_DBFS).find(" dBFS"), std::string::npos);
    EXPECT_NE(shown(PNL_DATA_THD).find(" dBc"), std::string::npos);
    EXPECT_NE(shown(PNL_DATA_NOISE_DENSITY).find(" dBFS/Hz"), std::string::npos);
    run(2);
    EXPECT_NE(shown(PNL_DATA_FIG3).find(" codes²"), std::string::npos) << shown(PNL_DATA_FIG3);
}

// The cursor read-outs show where the cursor is after every test, not
// what the last test left in them.
TEST_F(DataPanelTest, CursorReadoutsAreRefreshedAfterEveryTest) {
    const struct {
        const char* name;
        void (*action)();
    } tests[] = {{"time", [] { run(0); }},
                 {"FFT", [] { run(1); }},
                 {"histogram", [] { run(2); }},
                 {"overlay", [] { overlay(); }},
                 {"time, as Collect runs it", [] { time_test(); }}};
    for (const auto& t : tests) {
        SCOPED_TRACE(t.name);
        ui::SetCtrlVal(pnl_data, PNL_DATA_CURSOR_X, -12345.0);
        ui::SetCtrlVal(pnl_data, PNL_DATA_CURSOR_Y, -12345.0);
        t.action();
        double x = 0, y = 0;
        ui::GetGraphCursor(pnl_data, PNL_DATA_GRAPH, 1, &x, &y);
        EXPECT_DOUBLE_EQ(field(PNL_DATA_CURSOR_X), x);
        EXPECT_DOUBLE_EQ(field(PNL_DATA_CURSOR_Y), y);
    }
}

// The spectrum's markers stay inside the plot for every level, the usual
// test level just under full scale among them.
TEST_F(DataPanelTest, EveryMarkerStaysInsideThePlot) {
    for (double amplitude : {0.999, 0.9, 0.5, 0.001}) {
        SCOPED_TRACE(amplitude);
        put_tone(amplitude);
        run(1);
        const auto texts = ui::GetGraphTexts(pnl_data, PNL_DATA_GRAPH);
        ASSERT_EQ(texts.size(), 10u); // F, harmonics 2 to 9, the largest spur
        EXPECT_EQ(texts[0].text, "F");
        EXPECT_EQ(texts[9].text, "S");
        for (const auto& t : texts) {
            EXPECT_TRUE(t.inside) << "\"" << t.text << "\" at " << t.x << ", " << t.y;
        }
    }
}

void click_at(double x, double y) {
    ui::SetGraphCursor(pnl_data, PNL_DATA_GRAPH, 1, x, y);
    ui::CommitCtrl(pnl_data, PNL_DATA_GRAPH);
}

bool cross_hair() {
    bool shown = false;
    ui::GetCursorCrossHair(pnl_data, PNL_DATA_GRAPH, 1, &shown);
    return shown;
}

// A zoom hides the cursor's cross-hair while the corners are picked;
// Restore and every later test show it again.
TEST_F(DataPanelTest, TheCursorShowsAgainAfterAZoom) {
    run(0);
    QTimer::singleShot(0, [] {
        click_at(100, -1000);
        QTimer::singleShot(0, [] { click_at(900, 1000); });
    });
    ZOOM(pnl_data, PNL_DATA_ZOOM, ui::EVENT_COMMIT, nullptr, 0, 0);
    ASSERT_TRUE(visible(PNL_DATA_RESTORE));
    RESTORE(pnl_data, PNL_DATA_RESTORE, ui::EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_TRUE(cross_hair()) << "after Restore";
    for (int which : {0, 1, 2}) {
        ui::SetCursorCrossHair(pnl_data, PNL_DATA_GRAPH, 1, false);
        run(which);
        EXPECT_TRUE(cross_hair()) << "after test " << which;
    }
    ui::SetCursorCrossHair(pnl_data, PNL_DATA_GRAPH, 1, false);
    overlay();
    EXPECT_TRUE(cross_hair()) << "after the overlay";
}

// Controls that come and go (Restore, the channel buttons, ENOB, the
// averages) keep their room: no button moves under the user's pointer.
TEST_F(DataPanelTest, NothingMovesWhenControlsComeAndGo) {
    const int watched[] = {PNL_DATA_ZOOM,  PNL_DATA_REPEAT, PNL_DATA_COLLECT, PNL_DATA_DATA_IO,
                           PNL_DATA_GRAPH, PNL_DATA_FIG4,   PNL_DATA_OVERLAY, PNL_DATA_GRAPHTYPE};
    const int coming_and_going[] = {PNL_DATA_RESTORE, PNL_DATA_CHAN1,    PNL_DATA_CHAN2,
                                    PNL_DATA_ENOB,    PNL_DATA_AVERAGES, PNL_DATA_AVG_LABEL,
                                    PNL_DATA_FIG1,    PNL_DATA_PROGRESS, PNL_DATA_SFDR_DBC,
                                    PNL_DATA_THD,     PNL_DATA_HARMONICS};
    auto positions = [&] {
        ui::ProcessDrawEvents();
        std::vector<std::pair<int, int>> at;
        for (int c : watched) {
            int left = 0, top = 0;
            ui::GetCtrlAttribute(pnl_data, c, ui::ATTR_LEFT, &left);
            ui::GetCtrlAttribute(pnl_data, c, ui::ATTR_TOP, &top);
            at.emplace_back(left, top);
        }
        return at;
    };
    for (int c : coming_and_going) {
        ui::SetCtrlAttribute(pnl_data, c, ui::ATTR_VISIBLE, 0);
    }
    const auto hidden = positions();
    for (int c : coming_and_going) {
        ui::SetCtrlAttribute(pnl_data, c, ui::ATTR_VISIBLE, 1);
        EXPECT_EQ(positions(), hidden) << "control " << c << " shown";
    }
}

} // namespace
} // namespace analysis_test
