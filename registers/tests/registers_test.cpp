// Register access through the whole path: panel callbacks -> Fun_USB ->
// lumolink -> lumodrv -> simulated board, with the bytes checked as the
// board receives them.
#include <QMetaObject>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "registers/decode.h"
#include "registers/registers.h"
#include "registers/tests/bench_fixture.h"

namespace {

using bench::packets;
using Packets = std::vector<std::string>;

class Registers : public bench::BenchTest {};

struct FieldCase {
    const char* name;
    int control;
    double typed;
    Packets sent;      // the write, then the read-back
    int hex_control;   // shows the read-back word
    int shown_word;    //
    int value_control; // and its decoded or decimal value
    double shown_value;
};

TEST_F(Registers, FieldsWriteThenShowTheReadBack) {
    const FieldCase cases[] = {
        {"cycle count, decimal",
         PNL_SETUP_CY_COUNT,
         4000,
         {"4A A0 0F 00 00 00", "0A 00 00 00 00 00"},
         PNL_SETUP_CY_COUNT_HEX,
         0xFA0,
         PNL_SETUP_CY_COUNT,
         4000},
        {"cycle count, hex",
         PNL_SETUP_CY_COUNT_HEX,
         0x1234,
         {"4A 34 12 00 00 00", "0A 00 00 00 00 00"},
         PNL_SETUP_CY_COUNT_HEX,
         0x1234,
         PNL_SETUP_CY_COUNT,
         4660},
        {"time base 1.0",
         PNL_SETUP_TIME_BASE,
         1.0,
         {"5A 00 00 80 00 00", "1A 00 00 00 00 00"},
         PNL_SETUP_TIME_BASE_HEX,
         0x800000,
         PNL_SETUP_TIME_BASE,
         1.0},
        {"sag level 0.5",
         PNL_SETUP_VSAG_LEVEL,
         0.5,
         {"6E 00 00 40 00 00", "2E 00 00 00 00 00"},
         PNL_SETUP_VSAG_LEVEL_HEX,
         0x400000,
         PNL_SETUP_VSAG_LEVEL,
         0.5},
        {"sag level -0.5",
         PNL_SETUP_VSAG_LEVEL,
         -0.5,
         {"6E 00 00 C0 00 00", "2E 00 00 00 00 00"},
         PNL_SETUP_VSAG_LEVEL_HEX,
         0xC00000,
         PNL_SETUP_VSAG_LEVEL,
         -0.5},
        {"E pulse rate 100.03",
         PNL_SETUP_PULSE_RATE_E,
         100.03,
         {"4C 80 0C 00 00 00", "0C 00 00 00 00 00"},
         PNL_SETUP_PULSE_RATE_HEX_E,
         0xC80,
         PNL_SETUP_PULSE_RATE_E,
         100.0},
        {"F pulse rate hex",
         PNL_SETUP_PULSE_RATE_HEX_F,
         0x000021,
         {"64 21 00 00 00 00", "24 00 00 00 00 00"},
         PNL_SETUP_PULSE_RATE_HEX_F,
         0x21,
         PNL_SETUP_PULSE_RATE_F,
         1.03125},
        {"pulse width",
         PNL_SETUP_PULSE_WIDTH,
         7,
         {"6A 07 00 00 00 00", "2A 00 00 00 00 00"},
         PNL_SETUP_PULSE_WIDTH_HEX,
         7,
         PNL_SETUP_PULSE_WIDTH,
         7},
        {"sag duration hex",
         PNL_SETUP_VSAG_DURATION_HEX,
         0x0105,
         {"70 05 01 00 00 00", "30 00 00 00 00 00"},
         PNL_SETUP_VSAG_DURATION_HEX,
         0x105,
         PNL_SETUP_VSAG_DURATION,
         261},
        {"sag level hex",
         PNL_SETUP_VSAG_LEVEL_HEX,
         0x000001,
         {"6E 01 00 00 00 00", "2E 00 00 00 00 00"},
         PNL_SETUP_VSAG_LEVEL_HEX,
         1,
         PNL_SETUP_VSAG_LEVEL,
         std::ldexp(1.0, -23)},
    };
    for (const auto& c : cases) {
        bench::clear();
        ui::SetCtrlVal(pnl_setup, c.control, c.typed);
        commit(pnl_setup, c.control);
        EXPECT_EQ(packets(), c.sent) << c.name;
        EXPECT_EQ(int_field(pnl_setup, c.hex_control), c.shown_word) << c.name;
        EXPECT_EQ(double_field(pnl_setup, c.value_control), c.shown_value) << c.name;
    }
    EXPECT_TRUE(popup_texts().empty());
}

TEST_F(Registers, ClearStatusWritesOnesAndShowsTheLights) {
    commit(pnl_setup, PNL_SETUP_CLEAR_STATUS);
    EXPECT_EQ(packets(), (Packets{"5E FF FF FF 00 00", "1E 00 00 00 00 00"}));
    const int shown = int_field(pnl_setup, PNL_SETUP_STATUS_HEX);
    EXPECT_EQ(shown & 1, 0) << "the reset bit was cleared";
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_ST_0), 0);
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_ST_23), (shown >> 23) & 1);
}

TEST_F(Registers, ConfigFieldChangePacksTheWord) {
    commit(pnl_setup, PNL_SETUP_REFRESH); // the controls show the reset word 0x000001
    bench::clear();
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_CFG_23_17, -1);
    commit(pnl_setup, PNL_SETUP_CFG_23_17);
    EXPECT_EQ(packets(), (Packets{"40 01 00 FE 00 00", "00 00 00 00 00 00"}));
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CONFIG_HEX), 0xFE0001);
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CFG_23_17), -1);

    // Through the hex field: bit 7 is not implemented and reads back 0.
    bench::clear();
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_CONFIG_HEX, 0x0001F3);
    commit(pnl_setup, PNL_SETUP_CONFIG_HEX);
    EXPECT_EQ(packets(), (Packets{"40 F3 01 00 00 00", "00 00 00 00 00 00"}));
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CONFIG_HEX), 0x000173);
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CFG_3_0), 3);
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CFG_9_8), 1);
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CFG_6), 1);
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CFG_23_17), 0);
}

TEST_F(Registers, MaskSwitchesAndHexField) {
    for (int sw :
         {PNL_SETUP_MK_23, PNL_SETUP_MK_22, PNL_SETUP_MK_21, PNL_SETUP_MK_20, PNL_SETUP_MK_17,
          PNL_SETUP_MK_16, PNL_SETUP_MK_15, PNL_SETUP_MK_14, PNL_SETUP_MK_13, PNL_SETUP_MK_11,
          PNL_SETUP_MK_4, PNL_SETUP_MK_3, PNL_SETUP_MK_2, PNL_SETUP_MK_1, PNL_SETUP_MK_0}) {
        ui::SetCtrlVal(pnl_setup, sw, 1);
    }
    commit(pnl_setup, PNL_SETUP_MK_0);
    EXPECT_EQ(packets(), (Packets{"74 1F E8 F3 00 00", "34 00 00 00 00 00"}));
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_MASK_HEX), 0xF3E81F);

    bench::clear();
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_MASK_HEX, 0xFFFFFF);
    commit(pnl_setup, PNL_SETUP_MASK_HEX);
    EXPECT_EQ(packets(), (Packets{"74 FF FF FF 00 00", "34 00 00 00 00 00"}));
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_MASK_HEX), 0xF3E81F) << "the chip's bits only";
}

TEST_F(Registers, ControlHexKeepsWhatWasTypedAndTheSwitchesShowTheChip) {
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_CONTROL_HEX, 0x000C81);
    commit(pnl_setup, PNL_SETUP_CONTROL_HEX);
    EXPECT_EQ(packets(), (Packets{"78 81 0C 00 00 00", "38 00 00 00 00 00"}));
    EXPECT_EQ(chip_register(28), 0x000401u);
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CONTROL_HEX), 0x000C81) << "as typed";
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CT_10), 1);
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CT_0), 1);
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CT_1), 0);

    // The switches keep their state; the hex field shows the read-back.
    bench::clear();
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_CT_9, 1);
    commit(pnl_setup, PNL_SETUP_CT_9);
    EXPECT_EQ(packets(), (Packets{"78 01 06 00 00 00", "38 00 00 00 00 00"}));
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CONTROL_HEX), 0x000601);
}

TEST_F(Registers, EngineeringPanelSendsBytesAsTyped) {
    ui::SetCtrlVal(pnl_engr, PNL_ENGR_ADDRESS, 5);
    ui::SetCtrlVal(pnl_engr, PNL_ENGR_LOW, 0x56);
    ui::SetCtrlVal(pnl_engr, PNL_ENGR_MIDDLE, 0x34);
    ui::SetCtrlVal(pnl_engr, PNL_ENGR_HIGH, 0x12);
    commit(pnl_engr, PNL_ENGR_WRITE);
    EXPECT_EQ(packets(), (Packets{"4A 56 34 12 00 00"})) << "no read-back";
    commit(pnl_engr, PNL_ENGR_READ);
    EXPECT_EQ(packets(), (Packets{"4A 56 34 12 00 00", "0A 00 00 00 00 00"}));
    EXPECT_EQ(int_field(pnl_engr, PNL_ENGR_READ_LOW), 0x56);
    EXPECT_EQ(int_field(pnl_engr, PNL_ENGR_READ_MIDDLE), 0x34);
    EXPECT_EQ(int_field(pnl_engr, PNL_ENGR_READ_HIGH), 0x12);

    bench::clear();
    ui::SetCtrlVal(pnl_engr, PNL_ENGR_ADDRESS, 31);
    commit(pnl_engr, PNL_ENGR_WRITE);
    commit(pnl_engr, PNL_ENGR_READ);
    EXPECT_EQ(packets(), (Packets{"7E 56 34 12 00 00", "3E 00 00 00 00 00"}));
}

TEST_F(Registers, RefreshReadsTheSetupRegistersInOrder) {
    lumo::Bench()->board().with_chip([](sim::Qz4417& chip) {
        chip.write(5, 1234);
        chip.write(23, 0xC00000);
        chip.write(28, 0x000757);
        return 0;
    });
    commit(pnl_setup, PNL_SETUP_REFRESH);
    EXPECT_EQ(packets(), (Packets{"00 00 00 00 00 00", "34 00 00 00 00 00", "1E 00 00 00 00 00",
                                  "0A 00 00 00 00 00", "2A 00 00 00 00 00", "2E 00 00 00 00 00",
                                  "30 00 00 00 00 00", "0C 00 00 00 00 00", "24 00 00 00 00 00",
                                  "1A 00 00 00 00 00", "38 00 00 00 00 00"}));
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CY_COUNT), 1234);
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CY_COUNT_HEX), 1234);
    EXPECT_EQ(double_field(pnl_setup, PNL_SETUP_VSAG_LEVEL), -0.5);
    EXPECT_EQ(double_field(pnl_setup, PNL_SETUP_TIME_BASE), 1.0);
    EXPECT_EQ(double_field(pnl_setup, PNL_SETUP_PULSE_RATE_E), 100.0);
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CONTROL_HEX), 0x757);
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CT_8), 1);
}

TEST_F(Registers, PowerSleepAndStandbyDimTheConversionControls) {
    auto dimmed = [](int control) {
        int v = -1;
        ui::GetCtrlAttribute(pnl_conv, control, ui::ATTR_DIMMED, &v);
        return v;
    };
    const int four[] = {PNL_CONV_SINGLE, PNL_CONV_CONTINUOUS, PNL_CONV_SLEEP, PNL_CONV_STANDBY};
    for (auto [control, code] : {std::pair{PNL_CONV_SLEEP, "90"}, {PNL_CONV_STANDBY, "88"}}) {
        ui::SetCtrlAttribute(pnl_conv, control, ui::ATTR_DIMMED, 0);
        bench::clear();
        commit(pnl_conv, control);
        EXPECT_EQ(packets(), (Packets{std::string(code) + " 00 00 00 00 00"}));
        for (int c : four) {
            EXPECT_EQ(dimmed(c), 1) << code;
        }
        EXPECT_EQ(dimmed(PNL_CONV_POWER_UP), 0) << code;
    }
    bench::clear();
    commit(pnl_conv, PNL_CONV_POWER_UP);
    EXPECT_EQ(packets(), (Packets{"A0 00 00 00 00 00"}));
    for (int c : four) {
        EXPECT_EQ(dimmed(c), 0);
    }
}

TEST_F(Registers, ClockFrequencyIsKeptAndNothingIsSent) {
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_XTAL, 3.579545);
    commit(pnl_setup, PNL_SETUP_XTAL);
    EXPECT_EQ(xtal_speed, 3.579545);
    EXPECT_TRUE(packets().empty());
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_XTAL, 4.096);
    commit(pnl_setup, PNL_SETUP_XTAL);
}

} // namespace
