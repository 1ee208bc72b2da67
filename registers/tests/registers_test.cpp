// Register access through the whole path: panel callbacks -> Fun_USB ->
// lumolink -> lumodrv -> simulated board, with the bytes checked as the
// board receives them.
#include <QMetaObject>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/tests/bench_fixture.h"
#include "registers/decode.h"
#include "registers/registers.h"
#include "registers/setup_display.h"

namespace {

using simbench::packets;
using Packets = std::vector<std::string>;

// Packets here read as the board receives them: a command byte, then a 24-bit word low byte first,
// then two zero bytes. A write's command is 0x40 plus twice the address and a read's is twice the
// address, so 4A writes address 5 and 0A reads it back.
class Registers : public simbench::BenchTest {};

// One field entry: what is typed into which control, the two packets that must follow it, and what
// the hex field and the value field show afterwards.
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

// Each case types into either the value field or the hex field; both fields must then show the
// read-back word rather than the text typed. For the E pulse rate, 100.03 × 32 = 3200.96 is sent
// as 0xC80, so the field then shows 100.0. For the F pulse rate, 0x21 = 33 shows as 33 / 32 =
// 1.03125; for the sag level, 0x000001 shows as 2^-23.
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
        // Empties the recorded packets so that only this case's write and read are compared.
        simbench::clear();
        ui::SetCtrlVal(pnl_setup, c.control, c.typed);
        commit(pnl_setup, c.control);
        EXPECT_EQ(packets(), c.sent) << c.name;
        EXPECT_EQ(int_field(pnl_setup, c.hex_control), c.shown_word) << c.name;
        EXPECT_EQ(double_field(pnl_setup, c.value_control), c.shown_value) << c.name;
    }
    // No case may raise a message box.
    EXPECT_TRUE(popup_texts().empty());
}

// Clear Status writes all ones to address 15 (5E), then reads it back. Only bit 0 of the read-back
// is pinned, to 0, together with its light; the bit-23 light just has to agree with the word
// shown.
TEST_F(Registers, ClearStatusWritesOnesAndShowsTheLights) {
    commit(pnl_setup, PNL_SETUP_CLEAR_STATUS);
    EXPECT_EQ(packets(), (Packets{"5E FF FF FF 00 00", "1E 00 00 00 00 00"}));
    const int shown = int_field(pnl_setup, PNL_SETUP_STATUS_HEX);
    EXPECT_EQ(shown & 1, 0) << "the reset bit was cleared";
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_ST_0), 0);
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_ST_23), (shown >> 23) & 1);
}

// Every Config control packs the whole word from all eleven controls, so the refresh first makes
// them show the chip's word. Setting bits 23..17 to -1 then gives 0xFE0000 | 0x000001 = 0xFE0001,
// sent low byte first as 01 00 FE.
TEST_F(Registers, ConfigFieldChangePacksTheWord) {
    commit(pnl_setup, PNL_SETUP_REFRESH); // the controls show the reset word 0x000001
    simbench::clear();
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_CFG_23_17, -1);
    commit(pnl_setup, PNL_SETUP_CFG_23_17);
    EXPECT_EQ(packets(), (Packets{"40 01 00 FE 00 00", "00 00 00 00 00 00"}));
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CONFIG_HEX), 0xFE0001);
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CFG_23_17), -1);

    // Through the hex field: bit 7 is not implemented and reads back 0.
    simbench::clear();
    // 0x0001F3 is sent as typed but reads back as 0x173, since 0xF3 loses its bit 7 (0x80). The
    // read-back 0x73 = 0111 0011 sets bits 3..0 to 3 and bit 6 to 1, and the 0x01 above it sets
    // bits 9..8 to 1.
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_CONFIG_HEX, 0x0001F3);
    commit(pnl_setup, PNL_SETUP_CONFIG_HEX);
    EXPECT_EQ(packets(), (Packets{"40 F3 01 00 00 00", "00 00 00 00 00 00"}));
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CONFIG_HEX), 0x000173);
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CFG_3_0), 3);
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CFG_9_8), 1);
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CFG_6), 1);
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CFG_23_17), 0);
}

// Committing any one Mask switch packs all fifteen, so setting them all and committing MK_0 sends
// 0xF3E81F.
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

    simbench::clear();
    // Typing all ones into the hex field sends FF FF FF, but the read-back, and so the field,
    // keeps only the fifteen bits the chip has.
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_MASK_HEX, 0xFFFFFF);
    commit(pnl_setup, PNL_SETUP_MASK_HEX);
    EXPECT_EQ(packets(), (Packets{"74 FF FF FF 00 00", "34 00 00 00 00 00"}));
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_MASK_HEX), 0xF3E81F) << "the chip's bits only";
}

// Patterns where every switch and light differs from its neighbours, so
// that two swapped bits cannot pass unseen.
TEST_F(Registers, AlternatingBitsReachTheirOwnSwitchesAndLights) {
    // bits[i], mask_switches[i] and status_lights[i] must stay aligned, since the checks below
    // take the expected state of switch i and light i from bit bits[i].
    const int bits[] = {23, 22, 21, 20, 17, 16, 15, 14, 13, 11, 4, 3, 2, 1, 0};
    const int mask_switches[] = {PNL_SETUP_MK_23, PNL_SETUP_MK_22, PNL_SETUP_MK_21, PNL_SETUP_MK_20,
                                 PNL_SETUP_MK_17, PNL_SETUP_MK_16, PNL_SETUP_MK_15, PNL_SETUP_MK_14,
                                 PNL_SETUP_MK_13, PNL_SETUP_MK_11, PNL_SETUP_MK_4,  PNL_SETUP_MK_3,
                                 PNL_SETUP_MK_2,  PNL_SETUP_MK_1,  PNL_SETUP_MK_0};
    const int status_lights[] = {PNL_SETUP_ST_23, PNL_SETUP_ST_22, PNL_SETUP_ST_21, PNL_SETUP_ST_20,
                                 PNL_SETUP_ST_17, PNL_SETUP_ST_16, PNL_SETUP_ST_15, PNL_SETUP_ST_14,
                                 PNL_SETUP_ST_13, PNL_SETUP_ST_11, PNL_SETUP_ST_4,  PNL_SETUP_ST_3,
                                 PNL_SETUP_ST_2,  PNL_SETUP_ST_1,  PNL_SETUP_ST_0};
    // The even-index switches alone make 0xA2A015 (bits 23, 21, 17, 15, 13, 4, 2 and 0); the
    // odd-index ones make 0x51480A.
    struct Pattern {
        int first; // 1: the first switch on, then every other one
        int word;
        const char* packet;
    } patterns[] = {{1, 0xA2A015, "74 15 A0 A2 00 00"}, {0, 0x51480A, "74 0A 48 51 00 00"}};
    for (const auto& p : patterns) {
        for (int i = 0; i < 15; ++i) {
            // Switch i is on when its index parity matches first: with first = 1, indices 0, 2, 4
            // and so on are on.
            ui::SetCtrlVal(pnl_setup, mask_switches[i], (i % 2 == 0) == (p.first == 1) ? 1 : 0);
        }
        simbench::clear();
        commit(pnl_setup, PNL_SETUP_MK_0);
        // ASSERT stops the test before packets()[0] would read an empty list.
        ASSERT_FALSE(packets().empty());
        EXPECT_EQ(packets()[0], p.packet);
        EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_MASK_HEX), p.word);

        // Back from the hex field: each switch from its own bit.
        for (int sw : mask_switches) {
            // The switches are cleared first, so any switch found on afterwards was set from the
            // hex field's read-back.
            ui::SetCtrlVal(pnl_setup, sw, 0);
        }
        ui::SetCtrlVal(pnl_setup, PNL_SETUP_MASK_HEX, p.word);
        commit(pnl_setup, PNL_SETUP_MASK_HEX);
        // The status lights are set here straight from the same word, so that their bit order is
        // checked against the Mask switches'.
        DecodeStatus(pnl_setup, p.word);
        for (int i = 0; i < 15; ++i) {
            const int on = (p.word >> bits[i]) & 1;
            EXPECT_EQ(int_field(pnl_setup, mask_switches[i]), on) << "mask bit " << bits[i];
            EXPECT_EQ(int_field(pnl_setup, status_lights[i]), on) << "status bit " << bits[i];
        }
    }
    // The Control switches, packed: every other one on.
    const std::pair<int, int> control[] = {{PNL_SETUP_CT_10, 0x400}, {PNL_SETUP_CT_9, 0x200},
                                           {PNL_SETUP_CT_8, 0x100},  {PNL_SETUP_CT_6, 0x40},
                                           {PNL_SETUP_CT_4, 0x10},   {PNL_SETUP_CT_2, 0x04},
                                           {PNL_SETUP_CT_1, 0x02},   {PNL_SETUP_CT_0, 0x01}};
    // For first = 1, CT_10, CT_8, CT_4 and CT_1 are on, the word is 0x512 and the packet reads 78
    // 12 05. For first = 0 the word is 0x245 and the packet reads 78 45 02.
    for (int first : {0, 1}) {
        int word = 0;
        for (int i = 0; i < 8; ++i) {
            const int on = (i % 2 == 0) == (first == 1) ? 1 : 0;
            ui::SetCtrlVal(pnl_setup, control[i].first, on);
            word |= on ? control[i].second : 0;
        }
        simbench::clear();
        commit(pnl_setup, PNL_SETUP_CT_0);
        ASSERT_FALSE(packets().empty());
        char packet[32];
        // The word fits in 11 bits, so its high byte is always 00.
        std::snprintf(packet, sizeof packet, "78 %02X %02X 00 00 00", word & 0xFF, word >> 8);
        EXPECT_EQ(packets()[0], packet);
    }
}

// A typed Control word goes to the chip whole, 0x000C81, and the chip keeps 0xC81 & 0x757 = 0x401
// at address 28. The hex field keeps the typed value while the switches follow the read-back:
// CT_10 and CT_0 on, CT_1 off.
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
    simbench::clear();
    // A switch commit packs the switches instead: CT_10, CT_9 and CT_0 give 0x601, and this time
    // the hex field shows the read-back.
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_CT_9, 1);
    commit(pnl_setup, PNL_SETUP_CT_9);
    EXPECT_EQ(packets(), (Packets{"78 01 06 00 00 00", "38 00 00 00 00 00"}));
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CONTROL_HEX), 0x000601);
}

// The engineering panel writes its three bytes to the typed address with no read-back. Read then
// sends only the read command and spreads the reply over three fields, low to high. Packets are
// not cleared between the two commits, so the write still heads the list.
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

    simbench::clear();
    // Address 31 gives the command bytes 7E and 3E, so the address fills bits 1 to 5 of the
    // command byte.
    ui::SetCtrlVal(pnl_engr, PNL_ENGR_ADDRESS, 31);
    commit(pnl_engr, PNL_ENGR_WRITE);
    commit(pnl_engr, PNL_ENGR_READ);
    EXPECT_EQ(packets(), (Packets{"7E 56 34 12 00 00", "3E 00 00 00 00 00"}));
}

// The registers are set inside the chip directly, with no packets. The refresh then reads Config
// (0), Mask (26), Status (15), the seven settings at 5, 21, 23, 24, 6, 18 and 13, and Control
// (28), in that order, one read command each.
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
    // The E pulse rate was not set above; 100.0 is what the refresh read from the chip as it
    // stood.
    EXPECT_EQ(double_field(pnl_setup, PNL_SETUP_PULSE_RATE_E), 100.0);
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CONTROL_HEX), 0x757);
    // 0x757 sets every Control bit, so CT_8 is on.
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CT_8), 1);
}

// Sleep (90) and Standby (88) each send one packet, dim all four conversion controls and leave
// Power Up live; Power Up (A0) makes the four live again.
TEST_F(Registers, PowerSleepAndStandbyDimTheConversionControls) {
    auto dimmed = [](int control) {
        int v = -1;
        ui::GetCtrlAttribute(pnl_conv, control, ui::ATTR_DIMMED, &v);
        return v;
    };
    const int four[] = {PNL_CONV_SINGLE, PNL_CONV_CONTINUOUS, PNL_CONV_SLEEP, PNL_CONV_STANDBY};
    for (auto [control, code] : {std::pair{PNL_CONV_SLEEP, "90"}, {PNL_CONV_STANDBY, "88"}}) {
        // The control is made live before its commit, since the previous pass of the loop dimmed
        // it.
        ui::SetCtrlAttribute(pnl_conv, control, ui::ATTR_DIMMED, 0);
        simbench::clear();
        commit(pnl_conv, control);
        EXPECT_EQ(packets(), (Packets{std::string(code) + " 00 00 00 00 00"}));
        for (int c : four) {
            EXPECT_EQ(dimmed(c), 1) << code;
        }
        EXPECT_EQ(dimmed(PNL_CONV_POWER_UP), 0) << code;
    }
    simbench::clear();
    commit(pnl_conv, PNL_CONV_POWER_UP);
    EXPECT_EQ(packets(), (Packets{"A0 00 00 00 00 00"}));
    for (int c : four) {
        EXPECT_EQ(dimmed(c), 0);
    }
}

// With the board gone the exchange fails after its message; the fields go
// back to what they showed before the entry instead of showing the entry
// as if the chip held it.
TEST_F(Registers, AFailedExchangeShowsTheValueBeforeTheEntry) {
    // The refresh makes the panel show the chip before the board is unplugged: cycle count 4000,
    // time base 0x800000, Config 0x000001 and Mask 0.
    commit(pnl_setup, PNL_SETUP_REFRESH);
    lumo::Bench()->unplug();
    struct Case {
        const char* name;
        int typed_control;
        double typed;
        int hex_control;
        int shown_word;
        int value_control;
        double shown_value;
    };
    const Case cases[] = {
        {"cycle count hex", PNL_SETUP_CY_COUNT_HEX, 0x55, PNL_SETUP_CY_COUNT_HEX, 4000,
         PNL_SETUP_CY_COUNT, 4000},
        {"cycle count", PNL_SETUP_CY_COUNT, 55, PNL_SETUP_CY_COUNT_HEX, 4000, PNL_SETUP_CY_COUNT,
         4000},
        {"time base hex", PNL_SETUP_TIME_BASE_HEX, 0x123, PNL_SETUP_TIME_BASE_HEX, 0x800000,
         PNL_SETUP_TIME_BASE, 1.0},
        {"config hex", PNL_SETUP_CONFIG_HEX, 0xABCDEF, PNL_SETUP_CONFIG_HEX, 0x000001,
         PNL_SETUP_CFG_3_0, 1},
        {"mask hex", PNL_SETUP_MASK_HEX, 0xFFFFFF, PNL_SETUP_MASK_HEX, 0, PNL_SETUP_MK_23, 0},
    };
    // Each entry, typed into the hex field or the value field, must raise a message and leave both
    // fields at the values they showed before the entry.
    for (const auto& c : cases) {
        ui::script::ClearShownPopups();
        ui::SetCtrlVal(pnl_setup, c.typed_control, c.typed);
        commit(pnl_setup, c.typed_control);
        EXPECT_FALSE(popup_texts().empty()) << c.name;
        EXPECT_EQ(int_field(pnl_setup, c.hex_control), c.shown_word) << c.name;
        EXPECT_EQ(double_field(pnl_setup, c.value_control), c.shown_value) << c.name;
    }
    // A refresh that fails leaves every field as it was.
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_PULSE_WIDTH, 4);
    // PULSE_WIDTH was changed on the panel but never committed. A refresh whose reads all fail
    // must leave it at 4 and every other field as it was.
    commit(pnl_setup, PNL_SETUP_REFRESH);
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CY_COUNT), 4000);
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_PULSE_WIDTH), 4);
    EXPECT_EQ(double_field(pnl_setup, PNL_SETUP_VSAG_LEVEL), DECODE_SIGNED(0x199999));
}

// Before the first refresh the setup panel shows the chip as it comes out
// of reset: a Config, Mask or Control switch packs the whole word from the
// panel, so any other default would write it into the chip (a clock
// divider of 0, say) with the first change of another field.
TEST_F(Registers, AFreshSetupPanelShowsTheChipAfterReset) {
    // A panel loaded fresh from its resource file is compared, control by control, with the one
    // the refresh filled from the chip. Each control is read as a double, so the integer fields
    // are compared as well.
    commit(pnl_setup, PNL_SETUP_REFRESH);
    const int fresh = ui::LoadPanel(0, "EVK4417.uir", PNL_SETUP);
    ASSERT_GT(fresh, 0);
    const int fields[] = {PNL_SETUP_CONFIG_HEX,
                          PNL_SETUP_CFG_23_17,
                          PNL_SETUP_CFG_16,
                          PNL_SETUP_CFG_15,
                          PNL_SETUP_CFG_14_13,
                          PNL_SETUP_CFG_12_11,
                          PNL_SETUP_CFG_10,
                          PNL_SETUP_CFG_9_8,
                          PNL_SETUP_CFG_6,
                          PNL_SETUP_CFG_5,
                          PNL_SETUP_CFG_4,
                          PNL_SETUP_CFG_3_0,
                          PNL_SETUP_CONTROL_HEX,
                          PNL_SETUP_CT_10,
                          PNL_SETUP_CT_9,
                          PNL_SETUP_CT_8,
                          PNL_SETUP_CT_6,
                          PNL_SETUP_CT_4,
                          PNL_SETUP_CT_2,
                          PNL_SETUP_CT_1,
                          PNL_SETUP_CT_0,
                          PNL_SETUP_MASK_HEX,
                          PNL_SETUP_MK_23,
                          PNL_SETUP_MK_22,
                          PNL_SETUP_MK_21,
                          PNL_SETUP_MK_20,
                          PNL_SETUP_MK_17,
                          PNL_SETUP_MK_16,
                          PNL_SETUP_MK_15,
                          PNL_SETUP_MK_14,
                          PNL_SETUP_MK_13,
                          PNL_SETUP_MK_11,
                          PNL_SETUP_MK_4,
                          PNL_SETUP_MK_3,
                          PNL_SETUP_MK_2,
                          PNL_SETUP_MK_1,
                          PNL_SETUP_MK_0,
                          PNL_SETUP_PULSE_RATE_E,
                          PNL_SETUP_PULSE_RATE_HEX_E,
                          PNL_SETUP_PULSE_RATE_F,
                          PNL_SETUP_PULSE_RATE_HEX_F,
                          PNL_SETUP_PULSE_WIDTH,
                          PNL_SETUP_PULSE_WIDTH_HEX,
                          PNL_SETUP_TIME_BASE,
                          PNL_SETUP_TIME_BASE_HEX,
                          PNL_SETUP_VSAG_LEVEL,
                          PNL_SETUP_VSAG_LEVEL_HEX,
                          PNL_SETUP_VSAG_DURATION,
                          PNL_SETUP_VSAG_DURATION_HEX,
                          PNL_SETUP_CY_COUNT,
                          PNL_SETUP_CY_COUNT_HEX};
    for (int control : fields) {
        EXPECT_EQ(double_field(fresh, control), double_field(pnl_setup, control))
            << "control " << control;
    }
    // The extra panel is discarded so that no later test finds it loaded.
    ui::DiscardPanel(fresh);
}

// The clock field only stores its value in the global xtal_speed; the board gets nothing.
TEST_F(Registers, ClockFrequencyIsKeptAndNothingIsSent) {
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_XTAL, 3.579545);
    commit(pnl_setup, PNL_SETUP_XTAL);
    EXPECT_EQ(xtal_speed, 3.579545);
    EXPECT_TRUE(packets().empty());
    // Committed again so that xtal_speed is not left holding this test's frequency.
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_XTAL, 4.096);
    commit(pnl_setup, PNL_SETUP_XTAL);
}

} // namespace

namespace {

using simbench::packets;
using Packets = std::vector<std::string>;

// Files are written to gtest's temporary directory. A file is loaded by queuing the file dialog's
// answer and then committing Retrieve, which takes that answer.
class RegisterFiles : public simbench::BenchTest {
  protected:
    std::string path(const char* name) { return ::testing::TempDir() + name; }
    std::string file_with(const char* name, const std::string& text) {
        // The temporary stream is flushed and closed at the end of the statement, before the path
        // is handed back.
        std::ofstream(path(name)) << text;
        return path(name);
    }
    void retrieve(const std::string& file) {
        ui::script::QueueFileAnswer(ui::VAL_EXISTING_FILE_SELECTED, file);
        commit(pnl_setup, PNL_SETUP_RETRIEVE);
    }
};

// Actions of many exchanges ask the link once, before the first: during a
// capture each would otherwise pile up a refusal per register.
TEST_F(RegisterFiles, ActionsOfManyRegistersRefuseOnceDuringACapture) {
    // Refresh, Retrieve and Save each meet a busy link. Each must send nothing and give exactly
    // one message.
    const std::string file =
        file_with("busy.rsf", "QZ4417 0 0 4194304 0 4194304 4000 0 8388608 0 0 0 0 1 0 0 0 0\n");
    const int controls[] = {PNL_SETUP_REFRESH, PNL_SETUP_RETRIEVE, PNL_SETUP_SAVE_SETTINGS};
    for (int control : controls) {
        ui::script::ClearShownPopups();
        simbench::clear();
        ui::script::QueueFileAnswer(ui::VAL_EXISTING_FILE_SELECTED, file);
        link_busy = true;
        commit(pnl_setup, control);
        link_busy = false;
        EXPECT_TRUE(packets().empty()) << control;
        EXPECT_EQ(popup_texts(), (std::vector<std::string>{"The board is busy with a capture."}))
            << control;
        // NO_FILE_SELECTED is queued as an end marker, and the loop pops answers until that one
        // comes back. A file answer left unused by the refusal therefore cannot answer the next
        // control's dialog.
        ui::script::QueueFileAnswer(ui::VAL_NO_FILE_SELECTED, ""); // unused answers go
        ui::FileSelectOptions drain;
        std::string ignored;
        while (ui::FileSelectPopup(drain, &ignored) != ui::VAL_NO_FILE_SELECTED) {
        }
    }
}

// The file's seventeen values go, in order, to addresses 0, 1, 2, 3, 4, 5, 6, 13, 15, 16, 17, 18,
// 21, 23, 24, 26 and 28. 4194304 is sent as 00 00 40 and 4000 as A0 0F 00. A retrieve writes
// without reading back.
TEST_F(RegisterFiles, RetrieveWritesTheSeventeenRegistersInFileOrder) {
    retrieve(file_with("example.rsf",
                       "QZ4417 0 0 4194304 0 4194304 4000 0 8388608 0 0 0 0 1 0 0 0 0\n"));
    EXPECT_EQ(packets(), (Packets{"40 00 00 00 00 00", "42 00 00 00 00 00", "44 00 00 40 00 00",
                                  "46 00 00 00 00 00", "48 00 00 40 00 00", "4A A0 0F 00 00 00",
                                  "4C 00 00 00 00 00", "5A 00 00 80 00 00", "5E 00 00 00 00 00",
                                  "60 00 00 00 00 00", "62 00 00 00 00 00", "64 00 00 00 00 00",
                                  "6A 01 00 00 00 00", "6E 00 00 00 00 00", "70 00 00 00 00 00",
                                  "74 00 00 00 00 00", "78 00 00 00 00 00"}))
        << "no read-back";
    EXPECT_EQ(popup_texts(), (std::vector<std::string>{"File Retrieved"}));
    // The thirteenth value (1) lands at address 21, and the eighth (8388608 = 0x800000) at address
    // 13.
    EXPECT_EQ(chip_register(21), 1u);
    EXPECT_EQ(chip_register(13), 0x800000u);
}

// Negative values are written as their low 24 bits: -1 as FF FF FF, -4194304 as 0xC00000 and
// -8388608 as 0x800000. The first word here is "tag", not QZ4417, and the file still loads.
TEST_F(RegisterFiles, NegativeValuesKeepTheirLow24Bits) {
    retrieve(
        file_with("negative.rsf", "tag -1 0 0 0 0 0 0 0 0 0 0 0 0 -4194304 0 -8388608 16777215"));
    EXPECT_EQ(packets()[0], "40 FF FF FF 00 00");
    EXPECT_EQ(packets()[13], "6E 00 00 C0 00 00");
    EXPECT_EQ(packets()[15], "74 00 00 80 00 00");
    EXPECT_EQ(packets()[16], "78 FF FF FF 00 00");
}

// Files from other systems: CR-only or CRLF line ends, tabs, no final line end.
TEST_F(RegisterFiles, AnyWhiteSpaceSeparatesTheValues) {
    // The thirteenth value is -1, so register 21 reading 0xFFFFFF shows that the value was read,
    // sign and all, across each separator.
    for (const char* separator : {"\r", "\r\n", "\t", "\n\n"}) {
        std::string text = "QZ4417";
        for (int i = 0; i < 17; ++i) {
            text += separator + std::to_string(i == 12 ? -1 : i);
        }
        simbench::clear();
        ui::script::ClearShownPopups();
        retrieve(file_with("line_ends.rsf", text));
        EXPECT_EQ(popup_texts(), (std::vector<std::string>{"File Retrieved"})) << text;
        EXPECT_EQ(chip_register(21), 0xFFFFFFu) << text;
    }
}

// Each file is refused with the same message and no packet. The cases are: too few values, a word
// that is no number, an empty file and a number beyond 32 bits. Values just outside
// -8388608..16777215 are refused, as are values whose 32-bit patterns would read -1 and -8388608.
// So are a NUL inside the text and a run of 0xFF bytes.
TEST_F(RegisterFiles, AFileThatIsNotRegisterSettingsWritesNothing) {
    using namespace std::string_literals;
    const std::pair<std::string, std::string> files[] = {
        {"short.rsf", "QZ4417 1 2 3 4 5"},
        {"text.rsf", "QZ4417 1 2 3 4 5 6 7 8 9 ten 11 12 13 14 15 16 17"},
        {"empty.rsf", ""},
        {"huge.rsf", "QZ4417 99999999999 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16"},
        // Beyond 24 bits, unsigned or signed: no register holds them.
        {"wide.rsf", "QZ4417 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16777216"},
        {"low.rsf", "QZ4417 0 1 2 3 -8388609 5 6 7 8 9 10 11 12 13 14 15 16"},
        // Beyond 32 bits signed, whose 32-bit pattern is a small negative.
        {"wrapped.rsf", "QZ4417 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 4294967295"},
        {"wrapped_low.rsf", "QZ4417 4286578688 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16"},
        {"nul.rsf", "QZ4417 0 1 2 3 4 5 6 7 8\0 9 10 11 12 13 14 15 16"s},
        {"binary.rsf", std::string(5000, '\xff')},
    };
    for (const auto& [name, text] : files) {
        ui::script::ClearShownPopups();
        simbench::clear();
        retrieve(file_with(name.c_str(), text));
        EXPECT_TRUE(packets().empty()) << name;
        EXPECT_EQ(popup_texts(), (std::vector<std::string>{"ERROR: Incompatible Data File"}))
            << name;
    }
    // A directory chosen as the file opens, but every read of it fails.
    ui::script::ClearShownPopups();
    // A directory gets through the dialog and opens, yet no value can be read from it, so it gets
    // the same refusal.
    simbench::clear();
    retrieve(::testing::TempDir());
    EXPECT_TRUE(packets().empty()) << "directory";
    EXPECT_EQ(popup_texts(), (std::vector<std::string>{"ERROR: Incompatible Data File"}));
    ui::script::ClearShownPopups();
    // No answer is queued, so the dialog reports no file and the reply is "File not Retrieved".
    // ShownPopups then holds the dialog itself, titled "Retrieve Registers" with the filter
    // "*.rsf", and that message.
    commit(pnl_setup, PNL_SETUP_RETRIEVE); // no answer queued: cancelled
    EXPECT_EQ(popup_texts(), (std::vector<std::string>{"File not Retrieved"}));
    ASSERT_EQ(ui::script::ShownPopups().size(), 2u);
    EXPECT_EQ(ui::script::ShownPopups()[0].title, "Retrieve Registers");
    EXPECT_EQ(ui::script::ShownPopups()[0].text, "*.rsf");
    EXPECT_TRUE(packets().empty());
}

// With the board gone every write fails with the link's message; the
// file must not then be reported as loaded.
TEST_F(RegisterFiles, AFileThatDidNotReachTheChipIsNotReportedRetrieved) {
    // With the board unplugged, the last message must report the failed writes, and "File
    // Retrieved" must not appear at all.
    lumo::Bench()->unplug();
    retrieve(file_with("example.rsf",
                       "QZ4417 0 0 4194304 0 4194304 4000 0 8388608 0 0 0 0 1 0 0 0 0\n"));
    const auto texts = popup_texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "ERROR: Not every register was written");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "File Retrieved"), 0);
}

// A retrieve changes only the chip: the cycle count field keeps 4000 until the next refresh reads
// 1234.
TEST_F(RegisterFiles, RetrieveLeavesThePanelUntilRefresh) {
    commit(pnl_setup, PNL_SETUP_REFRESH);
    retrieve(file_with("example.rsf",
                       "QZ4417 0 0 4194304 0 4194304 1234 0 8388608 0 0 0 0 1 0 0 0 0\n"));
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CY_COUNT), 4000);
    commit(pnl_setup, PNL_SETUP_REFRESH);
    EXPECT_EQ(int_field(pnl_setup, PNL_SETUP_CY_COUNT), 1234);
}

// Sixteen registers get bit patterns through the engineering panel, and the settings are then
// saved. Reset DUT puts the chip back to its reset words, so the cycle count reads 4000 instead of
// 777. The retrieve must then restore each of the sixteen exactly.
TEST_F(RegisterFiles, SavedSettingsLoadBackBitForBit) {
    const std::pair<int, uint32_t> settings[] = {
        {0, 0xFE0A13},  {1, 0xFFFF01},  {2, 0x3FFFFF},  {3, 0x000123},  {4, 0x412345},  {5, 777},
        {6, 0x00ABCD},  {13, 0x7FFFFF}, {16, 0x000010}, {17, 0x000020}, {18, 0x001234}, {21, 9},
        {23, 0xC00001}, {24, 5},        {26, 0xF3E81F}, {28, 0x000555}};
    for (auto [address, value] : settings) {
        ui::SetCtrlVal(pnl_engr, PNL_ENGR_ADDRESS, address);
        ui::SetCtrlVal(pnl_engr, PNL_ENGR_LOW, static_cast<int>(value & 0xFF));
        ui::SetCtrlVal(pnl_engr, PNL_ENGR_MIDDLE, static_cast<int>((value >> 8) & 0xFF));
        // Every value fits in 24 bits, so value >> 16 is the high byte without a mask.
        ui::SetCtrlVal(pnl_engr, PNL_ENGR_HIGH, static_cast<int>(value >> 16));
        commit(pnl_engr, PNL_ENGR_WRITE);
    }
    ui::script::QueueFileAnswer(ui::VAL_NEW_FILE_SELECTED, path("saved.rsf"));
    commit(pnl_setup, PNL_SETUP_SAVE_SETTINGS);
    EXPECT_EQ(popup_texts(), (std::vector<std::string>{"File Saved"}));
    std::ifstream saved(path("saved.rsf"));
    std::string tag;
    saved >> tag;
    EXPECT_EQ(tag, "QZ4417");

    commit(pnl_setup, PNL_SETUP_RESET_DUT);
    EXPECT_EQ(chip_register(5), 4000u);
    retrieve(path("saved.rsf"));
    for (auto [address, value] : settings) {
        EXPECT_EQ(chip_register(address), value) << "register " << address;
    }
}

// No answer is queued, so the save dialog is cancelled: the only message is "File not Saved" and
// nothing is sent.
TEST_F(RegisterFiles, SaveCancelledWritesNoFile) {
    commit(pnl_setup, PNL_SETUP_SAVE_SETTINGS);
    EXPECT_EQ(popup_texts(), (std::vector<std::string>{"File not Saved"}));
    EXPECT_TRUE(packets().empty());
}

// A pulse measurement sends packets beginning F6 that carry the gate count, one per pass.
class PulseCount : public simbench::BenchTest {
  protected:
    // The counts of each 0xF6 reply, in counter order (reply words 0, 1, 2).
    static std::vector<std::array<int, 3>> counts_replied() {
        // Only replies of exactly nine bytes are taken as count replies. Each triple is assembled
        // low byte first, so 10 00 00 is 16.
        std::vector<std::array<int, 3>> all;
        for (const auto& reply : simbench::replies()) {
            std::istringstream bytes(reply);
            std::vector<int> b;
            unsigned v = 0;
            // std::hex stays set on the stream, so every token is read as hex.
            while (bytes >> std::hex >> v) {
                b.push_back(static_cast<int>(v));
            }
            if (b.size() == 9) {
                all.push_back({b[0] | b[1] << 8 | b[2] << 16, b[3] | b[4] << 8 | b[5] << 16,
                               b[6] | b[7] << 8 | b[8] << 16});
            }
        }
        return all;
    }
    static int pulse_packets() {
        int n = 0;
        for (const auto& p : packets()) {
            // rfind from position 0 can match only at the start, so this counts the packets
            // beginning F6.
            n += p.rfind("F6", 0) == 0 ? 1 : 0;
        }
        return n;
    }
    static void set_up(double seconds, int count) {
        ui::SetCtrlVal(pnl_pulse, PNL_PULSE_TIME, seconds);
        ui::SetCtrlVal(pnl_pulse, PNL_PULSE_COUNT, count);
    }
    static int attr(int control, int attribute) {
        int v = -1;
        ui::GetCtrlAttribute(pnl_pulse, control, attribute, &v);
        return v;
    }
};

TEST_F(PulseCount, StopDuringPassThreeShowsMeansOverThreePasses) {
    set_up(0.2, 10);
    // The stop button is pressed while the board counts the third gate.
    simbench::recorder().on_packet = [calls = std::make_shared<int>(0)](const std::string& packet) {
        // The counter sits behind a shared_ptr so that every copy of the hook counts the same
        // calls. On the third F6 packet, the Stop commit is queued to the Qt event loop. It then
        // runs later, during the third pass, rather than inside the hook.
        if (packet.rfind("F6", 0) == 0 && ++*calls == 3) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { ui::CommitCtrl(pnl_pulse, PNL_PULSE_STOP); },
                Qt::QueuedConnection);
        }
    };
    commit(pnl_pulse, PNL_PULSE_START);
    ASSERT_EQ(pulse_packets(), 3);
    EXPECT_EQ(packets()[0], "F6 0A 00 00 00 00") << "0.2 s is 10 gates of 20 ms";
    const auto counts = counts_replied();
    ASSERT_EQ(counts.size(), 3u);
    const int means[] = {PNL_PULSE_MEAN1, PNL_PULSE_MEAN2, PNL_PULSE_MEAN3};
    const int sdevs[] = {PNL_PULSE_SDEV1, PNL_PULSE_SDEV2, PNL_PULSE_SDEV3};
    // The expected figures come from the replied counts: rate = count / 0.2, mean over the three
    // passes, variance = mean of the squares minus the square of the mean. Counts 10, 12 and 14
    // give rates 50, 60 and 70, a mean of 60 and a variance of 3666.67 − 3600 = 66.67, a deviation
    // of 8.16. A variance under 1e-7 is taken as 0.
    for (int k = 0; k < 3; ++k) {
        double sum = 0, sum_sq = 0;
        for (const auto& c : counts) {
            sum += c[k] / 0.2;
            sum_sq += (c[k] / 0.2) * (c[k] / 0.2);
        }
        const double mean = sum / 3, variance = sum_sq / 3 - mean * mean;
        EXPECT_DOUBLE_EQ(double_field(pnl_pulse, means[k]), mean) << "counter " << k + 1;
        EXPECT_NEAR(double_field(pnl_pulse, sdevs[k]), variance < 1e-7 ? 0 : std::sqrt(variance),
                    1e-9);
    }
    // COUNT1 shows the first counter of the last pass, not a total.
    EXPECT_EQ(int_field(pnl_pulse, PNL_PULSE_COUNT1), counts[2][0]) << "last pass shown";
    EXPECT_GT(counts[0][0] + counts[1][0] + counts[2][0], 0) << "the line makes E pulses";
    EXPECT_EQ(attr(PNL_PULSE_STOP, ui::ATTR_VISIBLE), 0);
    EXPECT_EQ(attr(PNL_PULSE_START, ui::ATTR_DIMMED), 0);
}

// Reopening the pulse panel from the menu during a measurement shows Start
// again; pressing it must not run a second measurement inside the first.
TEST_F(PulseCount, StartDuringAMeasurementStartsNoSecondOne) {
    // On the first F6 packet the menu reopens the pulse panel and Start is pressed again. The
    // count of 3 must still give exactly three F6 packets, and the measurement must end with Stop
    // hidden and Start live.
    set_up(0.2, 3);
    simbench::recorder().on_packet = [calls = std::make_shared<int>(0)](const std::string& packet) {
        if (packet.rfind("F6", 0) == 0 && ++*calls == 1) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [] {
                    ui::ChooseMenuItem(menu_bar(), MAINMENU_BOARD_PULSE, pnl_start);
                    ui::CommitCtrl(pnl_pulse, PNL_PULSE_START);
                },
                Qt::QueuedConnection);
        }
    };
    commit(pnl_pulse, PNL_PULSE_START);
    EXPECT_EQ(pulse_packets(), 3);
    EXPECT_EQ(attr(PNL_PULSE_STOP, ui::ATTR_VISIBLE), 0);
    EXPECT_EQ(attr(PNL_PULSE_START, ui::ATTR_DIMMED), 0);
}

// 0.45 s is 22 whole gates (0.44 s); the rates still divide by the
// entered time.
TEST_F(PulseCount, OneMeasurementHasNoDeviation) {
    // 0.45 s sends 22 gates (16 hex), yet the rate divides by 0.45. With one pass the mean equals
    // that rate, and all three deviations are 0.
    set_up(0.45, 1);
    commit(pnl_pulse, PNL_PULSE_START);
    ASSERT_EQ(pulse_packets(), 1);
    EXPECT_EQ(packets()[0], "F6 16 00 00 00 00");
    const auto counts = counts_replied();
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_GT(counts[0][0], 0);
    EXPECT_EQ(double_field(pnl_pulse, PNL_PULSE_RATE1), counts[0][0] / 0.45);
    EXPECT_EQ(double_field(pnl_pulse, PNL_PULSE_MEAN1), counts[0][0] / 0.45);
    for (int sdev : {PNL_PULSE_SDEV1, PNL_PULSE_SDEV2, PNL_PULSE_SDEV3}) {
        EXPECT_EQ(double_field(pnl_pulse, sdev), 0.0);
    }
}

// The board counts whole 20 ms gates: the field shows the time counted,
// so that a typed time is never shown as one the program then refuses.
TEST_F(PulseCount, TheGateFieldShowsTheGateCounted) {
    // Committing the time field rounds it down to whole 20 ms gates. 0.019 s is no gate, shows 0
    // and makes Start refuse with a message; 0.0299 s is one gate; 1.0 s is 50 (32 hex); 6.0 s is
    // 300 = 0x12C, sent as 2C 01. 0.58 / 0.02 evaluates in doubles to just under 29, so a plain
    // truncation would count 28; the expected 1D is 29 gates.
    struct Case {
        double typed, shown;
        const char* sent; // the first packet of a one-pass measurement
    } cases[] = {
        {0.019, 0.0, nullptr},
        {0.0299, 0.02, "F6 01 00 00 00 00"},
        {0.45, 0.44, "F6 16 00 00 00 00"},
        {0.58, 0.58, "F6 1D 00 00 00 00"},
        {1.0, 1.0, "F6 32 00 00 00 00"},
        // 300 gates: the gate count's middle byte is sent too.
        {6.0, 6.0, "F6 2C 01 00 00 00"},
    };
    for (const auto& c : cases) {
        simbench::clear();
        ui::script::ClearShownPopups();
        set_up(c.typed, 1);
        commit(pnl_pulse, PNL_PULSE_TIME);
        EXPECT_DOUBLE_EQ(double_field(pnl_pulse, PNL_PULSE_TIME), c.shown) << c.typed;
        commit(pnl_pulse, PNL_PULSE_START);
        if (c.sent == nullptr) {
            EXPECT_EQ(pulse_packets(), 0) << c.typed;
            ASSERT_EQ(popup_texts().size(), 1u);
            EXPECT_NE(popup_texts()[0].find("20 ms steps"), std::string::npos);
        } else {
            ASSERT_EQ(pulse_packets(), 1) << c.typed;
            EXPECT_EQ(packets()[0], c.sent) << c.typed;
        }
    }
    std::string label;
    ui::GetCtrlAttribute(pnl_pulse, PNL_PULSE_TIME, ui::ATTR_LABEL_TEXT, &label);
    EXPECT_NE(label.find("20 ms"), std::string::npos) << label;
}

// A zero, negative or sub-gate time and a count of 0 each give one message, no F6 packet and a
// live Start. The time field's minimum is lowered to -10 so that -1.0 can stand in it, then set
// back to 0 at the end.
TEST_F(PulseCount, ImpossibleSettingsAreRefusedAndNothingIsSent) {
    const std::pair<double, int> refused[] = {{0.0, 10}, {-1.0, 10}, {0.01, 10}, {1.0, 0}};
    for (auto [seconds, count] : refused) {
        ui::script::ClearShownPopups();
        ui::SetCtrlAttribute(pnl_pulse, PNL_PULSE_TIME, ui::ATTR_MIN_VALUE, -10.0);
        set_up(seconds, count);
        commit(pnl_pulse, PNL_PULSE_START);
        EXPECT_EQ(pulse_packets(), 0) << seconds << " s, " << count;
        EXPECT_EQ(ui::script::ShownPopups().size(), 1u) << seconds << " s, " << count;
        EXPECT_EQ(attr(PNL_PULSE_START, ui::ATTR_DIMMED), 0);
    }
    ui::SetCtrlAttribute(pnl_pulse, PNL_PULSE_TIME, ui::ATTR_MIN_VALUE, 0.0);
}

// While a capture holds the link, Start sends nothing, gives the busy message, and leaves Start
// live and Stop hidden.
TEST_F(PulseCount, RefusedWhileACaptureHasTheLink) {
    set_up(0.2, 3);
    link_busy = true;
    commit(pnl_pulse, PNL_PULSE_START);
    link_busy = false;
    EXPECT_EQ(pulse_packets(), 0);
    EXPECT_EQ(popup_texts(), (std::vector<std::string>{"The board is busy with a capture."}));
    EXPECT_EQ(attr(PNL_PULSE_STOP, ui::ATTR_VISIBLE), 0);
    EXPECT_EQ(attr(PNL_PULSE_START, ui::ATTR_DIMMED), 0);
}

// One failure, one box: the link names what failed. The measurement is
// over, so Start is live again and Stop gone.
TEST_F(PulseCount, ALinkErrorGivesOneMessageAndEndsTheMeasurement) {
    set_up(0.2, 3);
    // What an earlier measurement left: it must not stand for this one.
    ui::SetCtrlVal(pnl_pulse, PNL_PULSE_MEAN1, 123.0);
    ui::SetCtrlVal(pnl_pulse, PNL_PULSE_COUNT1, 45);
    lumo::Bench()->unplug();
    commit(pnl_pulse, PNL_PULSE_START);
    EXPECT_EQ(popup_texts(), (std::vector<std::string>{"USB communication error."}));
    EXPECT_EQ(attr(PNL_PULSE_STOP, ui::ATTR_VISIBLE), 0);
    EXPECT_EQ(attr(PNL_PULSE_START, ui::ATTR_DIMMED), 0);
    // The 123.0 and 45 planted above must read 0 after the failure.
    EXPECT_EQ(double_field(pnl_pulse, PNL_PULSE_MEAN1), 0.0);
    EXPECT_EQ(int_field(pnl_pulse, PNL_PULSE_COUNT1), 0);
    // Plugged back in and opened again, as the engineer would: it counts.
    lumo::Bench()->plug();
    // Choosing Board > USB from the menu opens the link again. The next two-pass measurement then
    // sends two F6 packets and shows no message.
    ui::ChooseMenuItem(menu_bar(), MAINMENU_BOARD_USB, pnl_start);
    ui::script::ClearShownPopups();
    simbench::clear();
    set_up(0.2, 2);
    commit(pnl_pulse, PNL_PULSE_START);
    EXPECT_TRUE(popup_texts().empty());
    EXPECT_EQ(pulse_packets(), 2);
    EXPECT_EQ(attr(PNL_PULSE_START, ui::ATTR_DIMMED), 0);
}

// Last: it closes the program's handle. Quitting during a measurement
// ends it quietly; the closed link is no communication error to report
// to someone who is leaving.
TEST_F(PulseCount, QuittingDuringAMeasurementEndsItQuietly) {
    // On the first F6 packet, the quit is chosen from the menu and confirmed. Handles 1 to 299 are
    // scanned for a panel loaded from PNL_QUIT, and its Yes is committed. The measurement must
    // stop after that one packet with no message.
    set_up(0.2, 5);
    simbench::recorder().on_packet = [calls = std::make_shared<int>(0)](const std::string& packet) {
        if (packet.rfind("F6", 0) == 0 && ++*calls == 1) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [] {
                    ui::ChooseMenuItem(menu_bar(), MAINMENU_BOARD_QUIT, pnl_start);
                    for (int handle = 1; handle < 300; ++handle) {
                        if (ui::PanelResource(handle) == PNL_QUIT) {
                            ui::CommitCtrl(handle, PNL_QUIT_YES);
                        }
                    }
                },
                Qt::QueuedConnection);
        }
    };
    commit(pnl_pulse, PNL_PULSE_START);
    EXPECT_TRUE(ui::QuitRequested());
    EXPECT_EQ(pulse_packets(), 1);
    EXPECT_TRUE(popup_texts().empty());
    // usbHandle is set to nullptr because the quit closed the program's handle.
    ui::RunUserInterface(); // takes the quit request
    usbHandle = nullptr;
}

} // namespace
