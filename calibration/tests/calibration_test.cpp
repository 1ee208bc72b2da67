// The calibration panel through the whole path to the simulated board:
// the packets at the board, the waits, the fields, and the chip's own
// calibrations converging on their targets.
#include <QMetaObject>
#include <cmath>
#include <memory>

#include "app/tests/bench_fixture.h"
#include "app/tests/queued_click.h"
#include "capture/capture.h"
#include "platform/ui/automation.h"
#include "sim/chip/analog_source.h"

namespace {

using simbench::packets;
using Packets = std::vector<std::string>;

std::vector<double> waits;
bool countdown_shown_in_every_wait = true;
// What the panel shows during the first wait, and a click made then on
// the button that started it.
int click_again = 0;
std::string first_wait_text;
int refresh_dimmed_in_wait = -1;

void observe(double seconds) {
    waits.push_back(seconds);
    if (waits.size() == 1) {
        ui::GetCtrlVal(pnl_cal, PNL_CAL_WAIT_TEXT, &first_wait_text);
        ui::GetCtrlAttribute(pnl_cal, PNL_CAL_REFRESH, ui::ATTR_DIMMED, &refresh_dimmed_in_wait);
        if (click_again != 0) {
            simbench::queue_click(pnl_cal, click_again);
        }
    }
    int visible = 0;
    ui::GetCtrlAttribute(pnl_cal, PNL_CAL_WAIT_TEXT, ui::ATTR_VISIBLE, &visible);
    countdown_shown_in_every_wait = countdown_shown_in_every_wait && visible == 1;
}

double total_wait() {
    double sum = 0;
    for (double w : waits) {
        sum += w;
    }
    return sum;
}

class Calibration : public simbench::BenchTest {
  protected:
    // The program keeps its handle for its lifetime; the test process
    // closes it before the bench goes away.
    static void TearDownTestSuite() {
        Lumo_Close(usbHandle);
        usbHandle = nullptr;
    }
    void SetUp() override {
        BenchTest::SetUp();
        waits.clear();
        countdown_shown_in_every_wait = true;
        click_again = 0;
        first_wait_text.clear();
        refresh_dimmed_in_wait = -1;
        util::SetDelayObserver(observe);
    }
    void TearDown() override {
        lumo::Bench()->use_bench_inputs();
        BenchTest::TearDown();
    }
    static void write_chip(int address, int value) {
        ASSERT_EQ(Fun_USB(0x40 + 2 * address, value & 0xFF, (value >> 8) & 0xFF,
                          (value >> 16) & 0xFF, 24, nullptr),
                  0);
    }
};

struct CalCase {
    int button;
    const char* code;
    double wait;
    Packets reads;
};

TEST_F(Calibration, EachCalibrationWaitsThenReadsVoltageBeforeCurrent) {
    const CalCase cases[] = {
        {PNL_CAL_IOFF_CAL, "C9", 2.0, {"02"}},
        {PNL_CAL_IGAIN_CAL, "CA", 2.0, {"04"}},
        {PNL_CAL_VOFF_CAL, "D1", 2.0, {"06"}},
        {PNL_CAL_VGAIN_CAL, "D2", 2.0, {"08"}},
        {PNL_CAL_BOTHOFF_CAL, "D9", 2.0, {"06", "02"}},
        {PNL_CAL_BOTHGAIN_CAL, "DA", 2.0, {"08", "04"}},
        {PNL_CAL_IOFF_CAL_AC, "CD", 4.0, {"20"}},
        {PNL_CAL_IGAIN_CAL_AC, "CE", 4.0, {"04"}},
        {PNL_CAL_VOFF_CAL_AC, "D5", 4.0, {"22"}},
        {PNL_CAL_VGAIN_CAL_AC, "D6", 4.0, {"08"}},
        {PNL_CAL_BOTHOFF_CAL_AC, "DD", 7.0, {"22", "20"}},
        {PNL_CAL_BOTHGAIN_CAL_AC, "DE", 7.0, {"08", "04"}},
    };
    for (const auto& c : cases) {
        simbench::clear();
        waits.clear();
        commit(pnl_cal, c.button);
        Packets expected{std::string(c.code) + " 00 00 00 00 00"};
        for (const auto& r : c.reads) {
            expected.push_back(r + " 00 00 00 00 00");
        }
        EXPECT_EQ(packets(), expected) << c.code;
        EXPECT_NEAR(total_wait(), c.wait, 1e-9) << c.code;
    }
    EXPECT_TRUE(countdown_shown_in_every_wait);
    int visible = 1;
    ui::GetCtrlAttribute(pnl_cal, PNL_CAL_WAIT_TEXT, ui::ATTR_VISIBLE, &visible);
    EXPECT_EQ(visible, 0) << "the countdown goes once the wait is over";
}

// While a calibration waits, the panel says which one runs, and its
// controls are dimmed: a click made then on the same button (or on
// Refresh) would read the chip in the middle of it, or run it again.
TEST_F(Calibration, ACalibrationNamesItselfAndTakesNoSecondClick) {
    const std::pair<int, const char*> cases[] = {
        {PNL_CAL_IOFF_CAL, "Current DC offset calibration: "},
        {PNL_CAL_VGAIN_CAL, "Voltage DC gain calibration: "},
        {PNL_CAL_BOTHGAIN_CAL_AC, "Voltage and current AC gain calibration: "},
    };
    for (const auto& [button, name] : cases) {
        simbench::clear();
        waits.clear();
        first_wait_text.clear();
        click_again = button;
        commit(pnl_cal, button);
        QCoreApplication::processEvents(); // where a queued click would land
        int calibrations = 0;
        for (const auto& p : packets()) {
            calibrations += p[0] == 'C' || p[0] == 'D' ? 1 : 0;
        }
        EXPECT_EQ(calibrations, 1) << name;
        EXPECT_EQ(first_wait_text.rfind(name, 0), 0u) << first_wait_text;
        EXPECT_EQ(refresh_dimmed_in_wait, 1) << name;
        int dimmed = -1;
        ui::GetCtrlAttribute(pnl_cal, button, ui::ATTR_DIMMED, &dimmed);
        EXPECT_EQ(dimmed, 0) << name;
    }
}

// During a calibration's wait the program takes clicks, so that a script
// (or Quit) reaches it; an exchange from another panel is refused once,
// before it could read a register in the middle of the calibration.
TEST_F(Calibration, AScriptReachesTheWaitAndOtherExchangesAreRefused) {
    const int failed = ui::automation::RunScript("commit PNL_CAL_BOTHGAIN_CAL_AC\n"
                                                 "commit PNL_SETUP_REFRESH\n"
                                                 "commit PNL_CONV_SINGLE\n");
    ui::script::EchoPopups(false);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(packets(), (Packets{"DE 00 00 00 00 00", "08 00 00 00 00 00", "04 00 00 00 00 00"}))
        << "nothing between the calibration and its read-back";
    EXPECT_EQ(popup_texts(), (std::vector<std::string>{"The board is busy with a calibration.",
                                                       "The board is busy with a calibration."}));
    EXPECT_FALSE(link_busy) << "the link is free again after the wait";
}

// Until the chip has been read, the panel says that its fields hold
// defaults, not the chip's values.
TEST_F(Calibration, FieldsNotYetReadAreMarked) {
    ui::SetCtrlAttribute(pnl_cal, PNL_CAL_UNREAD, ui::ATTR_VISIBLE, 1); // as the panel loads
    commit(pnl_cal, PNL_CAL_REFRESH);
    int visible = 1;
    ui::GetCtrlAttribute(pnl_cal, PNL_CAL_UNREAD, ui::ATTR_VISIBLE, &visible);
    EXPECT_EQ(visible, 0);
}

// Each register field shows the chip's word and its decoding; the same
// word reads the same whether a calibration or Refresh fetched it.
TEST_F(Calibration, RefreshReadsInOrderAndDecodesAsTheCalibrationsDo) {
    struct Reg {
        int address, raw, value;
        int word;
        double decoded;
    } regs[] = {
        {3, PNL_CAL_VOLTAGE_OFFSET, PNL_CAL_VOLTAGE_OFFSET_VAL, 0xFFFFFF, -1.0 / 8388608},
        {1, PNL_CAL_CURRENT_OFFSET, PNL_CAL_CURRENT_OFFSET_VAL, 0x400000, 0.5},
        {17, PNL_CAL_VRMS_OFFSET, PNL_CAL_VRMS_OFFSET_VAL, 0x000001, 1.0 / 16777216},
        {16, PNL_CAL_IRMS_OFFSET, PNL_CAL_IRMS_OFFSET_VAL, 0x800000, 0.5},
        {4, PNL_CAL_VOLTAGE_GAIN, PNL_CAL_VOLTAGE_GAIN_VAL, 0xFFFFFF, 4.0 - 1.0 / 4194304},
        {2, PNL_CAL_CURRENT_GAIN, PNL_CAL_CURRENT_GAIN_VAL, 0x400000, 1.0},
        {14, PNL_CAL_POWER_OFFSET, PNL_CAL_POWER_OFFSET_VAL, 0xC00000, -0.5},
    };
    for (const auto& r : regs) {
        write_chip(r.address, r.word);
    }
    simbench::clear();
    commit(pnl_cal, PNL_CAL_REFRESH);
    EXPECT_EQ(packets(), (Packets{"06 00 00 00 00 00", "02 00 00 00 00 00", "22 00 00 00 00 00",
                                  "20 00 00 00 00 00", "08 00 00 00 00 00", "04 00 00 00 00 00",
                                  "1C 00 00 00 00 00"}));
    EXPECT_TRUE(waits.empty()) << "Refresh does not wait";
    for (const auto& r : regs) {
        EXPECT_EQ(int_field(pnl_cal, r.raw), r.word) << r.address;
        EXPECT_DOUBLE_EQ(double_field(pnl_cal, r.value), r.decoded) << r.address;
    }

    // An AC offset calibration of the current shows its register as
    // Refresh does.
    commit(pnl_cal, PNL_CAL_IOFF_CAL_AC);
    const int raw = int_field(pnl_cal, PNL_CAL_IRMS_OFFSET);
    const double after_calibration = double_field(pnl_cal, PNL_CAL_IRMS_OFFSET_VAL);
    ui::SetCtrlVal(pnl_cal, PNL_CAL_IRMS_OFFSET_VAL, -1.0);
    commit(pnl_cal, PNL_CAL_REFRESH);
    EXPECT_EQ(int_field(pnl_cal, PNL_CAL_IRMS_OFFSET), raw);
    EXPECT_EQ(double_field(pnl_cal, PNL_CAL_IRMS_OFFSET_VAL), after_calibration);
}

TEST_F(Calibration, EntryFieldsWriteWaitAndReadBack) {
    struct Case {
        int raw, value;
        int typed;
        Packets sent;
        std::vector<double> waits;
        double decoded;
    } cases[] = {
        {PNL_CAL_CURRENT_OFFSET,
         PNL_CAL_CURRENT_OFFSET_VAL,
         0x800000,
         {"42 00 00 80 00 00", "02 00 00 00 00 00"},
         {},
         -1.0},
        {PNL_CAL_CURRENT_GAIN,
         PNL_CAL_CURRENT_GAIN_VAL,
         0x200000,
         {"44 00 00 20 00 00", "04 00 00 00 00 00"},
         {},
         0.5},
        {PNL_CAL_VOLTAGE_OFFSET,
         PNL_CAL_VOLTAGE_OFFSET_VAL,
         0x000100,
         {"46 00 01 00 00 00", "06 00 00 00 00 00"},
         {},
         256.0 / 8388608},
        {PNL_CAL_VOLTAGE_GAIN,
         PNL_CAL_VOLTAGE_GAIN_VAL,
         0x400000,
         {"48 00 00 40 00 00", "08 00 00 00 00 00"},
         {},
         1.0},
        {PNL_CAL_POWER_OFFSET,
         PNL_CAL_POWER_OFFSET_VAL,
         0x000001,
         {"5C 01 00 00 00 00", "1C 00 00 00 00 00"},
         {},
         1.0 / 8388608},
        {PNL_CAL_VRMS_OFFSET,
         PNL_CAL_VRMS_OFFSET_VAL,
         0x123456,
         {"62 56 34 12 00 00", "22 00 00 00 00 00"},
         {1.0},
         0x123456 / 16777216.0},
        {PNL_CAL_IRMS_OFFSET,
         PNL_CAL_IRMS_OFFSET_VAL,
         0x800000,
         {"60 00 00 80 00 00", "20 00 00 00 00 00"},
         {2.0, 2.0},
         0.5},
    };
    for (const auto& c : cases) {
        simbench::clear();
        waits.clear();
        ui::SetCtrlVal(pnl_cal, c.raw, c.typed);
        commit(pnl_cal, c.raw);
        EXPECT_EQ(packets(), c.sent) << c.sent[0];
        // The countdown splits a wait into steps: compare the totals.
        double expected = 0;
        for (double w : c.waits) {
            expected += w;
        }
        EXPECT_NEAR(total_wait(), expected, 1e-9) << c.sent[0];
        EXPECT_EQ(int_field(pnl_cal, c.raw), c.typed);
        EXPECT_DOUBLE_EQ(double_field(pnl_cal, c.value), c.decoded) << c.sent[0];
    }
}

TEST_F(Calibration, TrimsStepOneCodeWithWrap) {
    struct Case {
        int field, value_field, button;
        int before;
        const char* write;
        int after;
        double decoded;
    } cases[] = {
        {PNL_CAL_CURRENT_OFFSET, PNL_CAL_CURRENT_OFFSET_VAL, PNL_CAL_DEC_IOFF, 0,
         "42 FF FF FF 00 00", 0xFFFFFF, -1.0 / 8388608},
        {PNL_CAL_CURRENT_OFFSET, PNL_CAL_CURRENT_OFFSET_VAL, PNL_CAL_INC_IOFF, 0xFFFFFF,
         "42 00 00 00 00 00", 0, 0.0},
        {PNL_CAL_VOLTAGE_OFFSET, PNL_CAL_VOLTAGE_OFFSET_VAL, PNL_CAL_INC_VOFF, 0x7FFFFF,
         "46 00 00 80 00 00", 0x800000, -1.0},
        {PNL_CAL_VOLTAGE_OFFSET, PNL_CAL_VOLTAGE_OFFSET_VAL, PNL_CAL_DEC_VOFF, 0x000010,
         "46 0F 00 00 00 00", 0x00000F, 15.0 / 8388608},
    };
    for (const auto& c : cases) {
        simbench::clear();
        waits.clear();
        ui::SetCtrlVal(pnl_cal, c.field, c.before);
        commit(pnl_cal, c.button);
        ASSERT_EQ(packets().size(), 2u);
        EXPECT_EQ(packets()[0], c.write);
        EXPECT_NEAR(total_wait(), 4.0, 1e-9) << "2.0 s after the write and after the read";
        EXPECT_EQ(int_field(pnl_cal, c.field), c.after);
        EXPECT_DOUBLE_EQ(double_field(pnl_cal, c.value_field), c.decoded);
    }
}

// The chip's calibrations with the signals they expect on the inputs: the
// program's waits (scaled like the board's clock) let them finish.
TEST_F(Calibration, CalibrationsConvergeOnTheirTargets) {
    // The board runs 20 times faster than real time; the waits only 4
    // times, and a short cycle makes the chip finish far within them, even
    // when a loaded machine makes the board's clock slip.
    util::SetDelayScale(0.25);
    write_chip(5, 400);
    auto& bench = *lumo::Bench();
    auto chip = [&](int address) { return chip_register(address); };
    auto signed_value = [](uint32_t w) {
        return (w >= 0x800000 ? static_cast<double>(w) - 16777216.0 : w) / 8388608.0;
    };

    bench.set_inputs(std::make_shared<sim::DcSource>(0.0, 0.0));
    commit(pnl_cal, PNL_CAL_BOTHOFF_CAL);
    // The converters' own offsets are 4e-4 (current) and -2.6e-4 (voltage)
    // of full scale; the registers cancel them.
    EXPECT_NEAR(signed_value(chip(1)), -4e-4, 5e-5);
    EXPECT_NEAR(signed_value(chip(3)), 2.6e-4, 5e-5);
    EXPECT_NEAR(double_field(pnl_cal, PNL_CAL_CURRENT_OFFSET_VAL), signed_value(chip(1)), 1e-12);
    // The instantaneous current now reads near 0, and so does its RMS
    // (the converters' noise, 4e-5, is all that is left of 4e-4).
    EXPECT_NEAR(signed_value(chip(7)), 0.0, 3e-4);
    commit(pnl_conv, PNL_CONV_SINGLE);
    EXPECT_LT(double_field(pnl_conv, PNL_CONV_RESULT1), 1e-4);

    bench.set_inputs(std::make_shared<sim::DcSource>(0.45, 0.55));
    commit(pnl_cal, PNL_CAL_BOTHGAIN_CAL);
    EXPECT_NEAR(double_field(pnl_cal, PNL_CAL_CURRENT_GAIN_VAL), 0.5 / 0.45, 2e-3);
    EXPECT_NEAR(double_field(pnl_cal, PNL_CAL_VOLTAGE_GAIN_VAL), 0.5 / 0.55, 2e-3);
    EXPECT_NEAR(signed_value(chip(7)), 0.5, 2e-3) << "a DC gain calibration reads 0.5";
    EXPECT_NEAR(signed_value(chip(8)), 0.5, 2e-3);

    // AC offset with the inputs at zero: the RMS reads 0. AC gain with a
    // sine of peak 0.5 (nearly: 0.48): its RMS reads 0.5/sqrt(2).
    sim::LineSource::Settings line;
    line.current_peak = 0.0;
    line.voltage_peak = 0.0;
    line.current_harmonics = {};
    line.voltage_harmonics = {};
    bench.set_inputs(std::make_shared<sim::LineSource>(line));
    commit(pnl_cal, PNL_CAL_BOTHOFF_CAL_AC);
    // The registers take the RMS of the noise left after the DC offsets:
    // the converters' 4e-5 of full scale.
    EXPECT_NEAR(double_field(pnl_cal, PNL_CAL_IRMS_OFFSET_VAL), 4e-5, 1e-5);
    EXPECT_NEAR(double_field(pnl_cal, PNL_CAL_VRMS_OFFSET_VAL), 4e-5, 1e-5);
    line.current_peak = 0.48;
    line.voltage_peak = 0.48;
    bench.set_inputs(std::make_shared<sim::LineSource>(line));
    commit(pnl_cal, PNL_CAL_BOTHGAIN_CAL_AC);
    EXPECT_NEAR(double_field(pnl_cal, PNL_CAL_CURRENT_GAIN_VAL), 0.5 / 0.48, 3e-3);
    EXPECT_NEAR(double_field(pnl_cal, PNL_CAL_VOLTAGE_GAIN_VAL), 0.5 / 0.48, 3e-3);
    // A conversion, long after the calibration, shows the target RMS.
    commit(pnl_conv, PNL_CONV_SINGLE);
    EXPECT_NEAR(double_field(pnl_conv, PNL_CONV_RESULT1), 0.5 / std::sqrt(2.0), 1e-3);
    EXPECT_NEAR(double_field(pnl_conv, PNL_CONV_RESULT2), 0.5 / std::sqrt(2.0), 1e-3);

    // Back to zero input: the RMS offsets take the noise away, down to the
    // noise floor of one cycle's estimate (well below the noise's 4e-5).
    line.current_peak = line.voltage_peak = 0.0;
    bench.set_inputs(std::make_shared<sim::LineSource>(line));
    commit(pnl_cal, PNL_CAL_BOTHOFF_CAL_AC);
    commit(pnl_conv, PNL_CONV_SINGLE);
    EXPECT_LT(double_field(pnl_conv, PNL_CONV_RESULT1), 2.5e-5);
    EXPECT_LT(double_field(pnl_conv, PNL_CONV_RESULT2), 2.5e-5);
}

// A calibration on a board that has gone: the link's box, and the fields
// keep what they showed rather than a value never read.
TEST_F(Calibration, AFailedReadBackLeavesTheFields) {
    ui::SetCtrlVal(pnl_cal, PNL_CAL_VOLTAGE_GAIN, 0x123456);
    ui::SetCtrlVal(pnl_cal, PNL_CAL_VOLTAGE_GAIN_VAL, 0.25);
    lumo::Bench()->unplug();
    commit(pnl_cal, PNL_CAL_VGAIN_CAL);
    EXPECT_FALSE(popup_texts().empty());
    EXPECT_EQ(int_field(pnl_cal, PNL_CAL_VOLTAGE_GAIN), 0x123456);
    EXPECT_EQ(double_field(pnl_cal, PNL_CAL_VOLTAGE_GAIN_VAL), 0.25);
}

// Closing the main window during the longest wait ends the wait at the
// next countdown step; the read-backs go quietly (the link is closing).
TEST_F(Calibration, QuittingDuringTheWaitEndsIt) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { STARTPANEL(pnl_start, ui::EVENT_CLOSE, nullptr, 0, 0); },
        Qt::QueuedConnection);
    commit(pnl_cal, PNL_CAL_BOTHGAIN_CAL_AC);
    EXPECT_TRUE(ui::QuitRequested());
    ui::RunUserInterface(); // takes the quit request
    EXPECT_LT(total_wait(), 1.0);
    EXPECT_EQ(packets(), Packets{"DE 00 00 00 00 00"});
    EXPECT_TRUE(popup_texts().empty());
    int visible = 1;
    ui::GetCtrlAttribute(pnl_cal, PNL_CAL_WAIT_TEXT, ui::ATTR_VISIBLE, &visible);
    EXPECT_EQ(visible, 0);
}

// With a cycle long enough that the calibration outlasts the fixed wait,
// the fields show the register as it was: the program reads back early.
TEST_F(Calibration, ALongCycleOutlastsTheWait) {
    util::SetDelayScale(0.05);
    write_chip(5, 400000); // 100 s of chip time per cycle
    write_chip(1, 0x000123);
    commit(pnl_cal, PNL_CAL_IOFF_CAL);
    EXPECT_EQ(int_field(pnl_cal, PNL_CAL_CURRENT_OFFSET), 0x000123);
    EXPECT_TRUE(lumo::Bench()->board().with_chip([](sim::Qz4417& c) { return c.calibrating(); }));
}

} // namespace
