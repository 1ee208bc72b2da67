// Controller maintenance through the whole path, with the packets checked
// as the board receives them and the long fixed waits observed, not slept.
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/tests/bench_fixture.h"
#include "app/tests/queued_click.h"

namespace {

using simbench::packets;
using Packets = std::vector<std::string>;

std::vector<double> delays;
std::string ident_during_wait;
int click_again = 0; // a button clicked again during the first wait

void observe_delay(double seconds) {
    delays.push_back(seconds);
    if (click_again != 0 && delays.size() == 1) {
        simbench::queue_click(pnl_setup, click_again);
    }
    if (seconds == 2.0) {
        char text[32] = {};
        ui::GetCtrlVal(pnl_setup, PNL_SETUP_IDENT, text, sizeof text);
        ident_during_wait = text;
    }
}

class Maintenance : public simbench::BenchTest {
  protected:
    void SetUp() override {
        BenchTest::SetUp();
        delays.clear();
        ident_during_wait.clear();
        click_again = 0;
        util::SetDelayObserver(observe_delay);
        std::strcpy(saved_dir_, projectDir);
        std::snprintf(projectDir, sizeof projectDir, "%s", ::testing::TempDir().c_str());
    }
    void TearDown() override {
        std::strcpy(projectDir, saved_dir_);
        BenchTest::TearDown();
    }
    // The first three bytes of each packet: bytes 3..5 of the writes keep
    // whatever the buffer held.
    static Packets heads() {
        Packets out;
        for (const auto& p : packets()) {
            out.push_back(p.substr(0, 8));
        }
        return out;
    }
    static void boot_code(const std::string& text) {
        std::ofstream(std::string(projectDir) + "/bootcode.dat") << text;
    }
    char saved_dir_[512] = {};
};

TEST_F(Maintenance, IdentificationWrittenReadsBack) {
    commit(pnl_setup, PNL_SETUP_WRITE_IDENT);
    EXPECT_EQ(heads(), (Packets{"FE 00 45", "FE 01 56", "FE 02 4B", "FE 03 34", "FE 04 34",
                                "FE 05 31", "FE 06 37", "FE 07 41", "FE 08 30"}));
    EXPECT_EQ(delays, std::vector<double>(9, 0.9));

    simbench::clear();
    delays.clear();
    commit(pnl_setup, PNL_SETUP_READ_IDENT);
    EXPECT_EQ(packets(), (Packets{"FD 00 00 00 00 00"}));
    EXPECT_EQ(ident_during_wait, "EVK4417A0") << "shown for the 2 s wait";
    EXPECT_EQ(delays, std::vector<double>{2.0});
    char text[32] = {'x'};
    ui::GetCtrlVal(pnl_setup, PNL_SETUP_IDENT, text, sizeof text);
    EXPECT_STREQ(text, "") << "emptied afterwards";
    EXPECT_EQ(ui::StdioWindowText(), "") << "no link errors";
}

// A reply cut short shows what arrived, not bytes left in the buffer by an
// earlier exchange as if the board had sent them.
TEST_F(Maintenance, ACutShortIdentificationShowsOnlyWhatArrived) {
    commit(pnl_setup, PNL_SETUP_WRITE_IDENT);
    std::memset(rBuffer, 'X', 16);
    lumo::Bench()->board().usb().truncate_next_reply(4);
    commit(pnl_setup, PNL_SETUP_READ_IDENT);
    EXPECT_EQ(ident_during_wait, "EVK4");
    EXPECT_NE(ui::StdioWindowText().find("stat from Lumo_Read is "), std::string::npos);
}

TEST_F(Maintenance, MemoryByteWriteAndMemoryRead) {
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_MEM_ADDRESS, 0x02);
    ui::SetCtrlVal(pnl_setup, PNL_SETUP_MEM_DATA, 0xAB);
    commit(pnl_setup, PNL_SETUP_WRITE_BYTE);
    EXPECT_EQ(heads(), (Packets{"FE 02 AB"}));

    simbench::clear();
    commit(pnl_setup, PNL_SETUP_READ_MEMORY);
    EXPECT_EQ(packets(), (Packets{"FC 00 00 00 00 00"}));
    const std::string printed = ui::StdioWindowText();
    ASSERT_EQ(printed.size(), 40u * 3) << printed;
    EXPECT_EQ(printed.substr(6, 3), "ab ") << "byte 2, two lower-case digits";
    EXPECT_FALSE(ui::StdioWindowVisible());
}

TEST_F(Maintenance, BootCodeWrapsItsAddressAfter256Bytes) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += (i % 16 == 0 ? "\n" : " ") + std::to_string(i % 10) + "A";
    }
    boot_code(text);
    commit(pnl_setup, PNL_SETUP_BOOTBURN);
    const Packets sent = heads();
    ASSERT_EQ(sent.size(), 300u);
    EXPECT_EQ(sent[0], "FF 00 0A");
    EXPECT_EQ(sent[1], "FF 01 1A");
    EXPECT_EQ(sent[255], "FF FF 5A");
    EXPECT_EQ(sent[256], "FF 00 6A") << "byte 256 goes to address 0";
    EXPECT_EQ(delays, std::vector<double>(300, 1.2));
    int dimmed = -1;
    ui::GetCtrlAttribute(pnl_setup, PNL_SETUP_BOOTBURN, ui::ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 0);
}

TEST_F(Maintenance, ABadBootCodeFileWritesNothing) {
    std::string too_long;
    for (int i = 0; i < 513; ++i) {
        too_long += "1 ";
    }
    const std::pair<const char*, std::string> files[] = {{"missing", ""},
                                                         {"unreadable", ""},
                                                         {"513 values", too_long},
                                                         {"not hex", "12 34 zz 56"},
                                                         {"NUL byte", std::string("12 3\0 56", 8)},
                                                         {"binary", std::string(5000, '\xff')},
                                                         {"empty", " \n"}};
    for (const auto& [what, text] : files) {
        ui::script::ClearShownPopups();
        simbench::clear();
        const std::string path = std::string(projectDir) + "/bootcode.dat";
        std::remove(path.c_str());
        if (std::string(what) == "unreadable") {
            mkdir(path.c_str(), 0700); // opens, but every read fails
        } else if (std::string(what) != "missing") {
            boot_code(text);
        }
        commit(pnl_setup, PNL_SETUP_BOOTBURN);
        EXPECT_TRUE(packets().empty()) << what;
        const bool empty_file = std::string(what) == "empty";
        EXPECT_EQ(popup_texts().size(), empty_file ? 0u : 1u) << what;
        int dimmed = -1;
        ui::GetCtrlAttribute(pnl_setup, PNL_SETUP_BOOTBURN, ui::ATTR_DIMMED, &dimmed);
        EXPECT_EQ(dimmed, 0) << what;
        std::remove(path.c_str());
    }
}

// A second click on a long write, made while it runs, writes nothing more.
TEST_F(Maintenance, AClickDuringALongWriteDoesNotRunItAgain) {
    boot_code("11 22 33");
    const std::pair<int, std::size_t> writes[] = {{PNL_SETUP_BOOTBURN, 3},
                                                  {PNL_SETUP_WRITE_IDENT, 9}};
    for (const auto& [button, bytes] : writes) {
        simbench::clear();
        delays.clear();
        click_again = button;
        commit(pnl_setup, button);
        QCoreApplication::processEvents(); // where a queued click would land
        EXPECT_EQ(packets().size(), bytes) << button;
        int dimmed = -1;
        ui::GetCtrlAttribute(pnl_setup, button, ui::ATTR_DIMMED, &dimmed);
        EXPECT_EQ(dimmed, 0) << button;
    }
}

// Resetting the chip and writing the boot code cannot be taken back: each
// asks first, and a No sends nothing.
TEST_F(Maintenance, ActionsThatCannotBeTakenBackAskFirst) {
    boot_code("11 22 33");
    const std::pair<int, const char*> actions[] = {{PNL_SETUP_RESET_DUT, "Reset chip"},
                                                   {PNL_SETUP_BOOTBURN, "Write boot code"}};
    for (const auto& [button, title] : actions) {
        for (bool yes : {false, true}) {
            simbench::clear();
            ui::script::ClearShownPopups();
            ui::script::QueueConfirmAnswer(yes);
            commit(pnl_setup, button);
            const auto& shown = ui::script::ShownPopups();
            ASSERT_EQ(shown.size(), 1u) << title;
            EXPECT_EQ(shown[0].kind, "confirm");
            EXPECT_EQ(shown[0].title, title);
            EXPECT_EQ(packets().empty(), !yes) << title << (yes ? ": yes" : ": no");
        }
    }
}

// A value too large to read is named as such, not as text that is not
// hexadecimal, so that the engineer knows what to look for in the file.
TEST_F(Maintenance, ABootCodeValueTooLargeIsNamed) {
    const std::pair<const char*, const char*> files[] = {
        {"12 34 123456789 56",
         "bootcode.dat holds 123456789 after value 2, which is larger than a byte. Nothing was "
         "written."},
        {"0x1FFFFFFFFF",
         "bootcode.dat holds 0x1FFFFFFFFF after value 0, which is larger than a byte. Nothing was "
         "written."},
        {"12 0xZZ", "bootcode.dat holds text that is not hexadecimal after value 1. Nothing was "
                    "written."},
    };
    for (const auto& [text, message] : files) {
        ui::script::ClearShownPopups();
        simbench::clear();
        boot_code(text);
        commit(pnl_setup, PNL_SETUP_BOOTBURN);
        EXPECT_TRUE(packets().empty()) << text;
        EXPECT_EQ(popup_texts(), std::vector<std::string>{message}) << text;
    }
}

// A boot code or identification with a byte missing is a broken one: the
// first write the board does not take ends the command, with a line saying
// so, instead of writing the rest around the hole (and waiting for each).
TEST_F(Maintenance, WritesStopAtTheFirstByteTheBoardDoesNotTake) {
    boot_code("11 22 33 44 55");
    lumo::Bench()->unplug();
    const std::pair<int, const char*> commands[] = {
        {PNL_SETUP_BOOTBURN, "Boot code not written: byte 0 of 5 failed\n"},
        {PNL_SETUP_WRITE_IDENT, "Identification not written: byte 0 of 9 failed\n"}};
    for (auto [control, line] : commands) {
        ui::ClearStdioWindow();
        delays.clear();
        commit(pnl_setup, control);
        const std::string printed = ui::StdioWindowText();
        EXPECT_NE(printed.find("stat from Lumo_Write is "), std::string::npos) << line;
        EXPECT_NE(printed.find(line), std::string::npos) << printed;
        EXPECT_TRUE(delays.empty()) << "no wait after a failed write: " << line;
    }
    int dimmed = -1;
    ui::GetCtrlAttribute(pnl_setup, PNL_SETUP_BOOTBURN, ui::ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 0);
}

// While a capture has the link, a maintenance packet would flush its
// stream and race its receiver for the reply buffer.
TEST_F(Maintenance, NothingIsSentWhileACaptureHasTheLink) {
    boot_code("11 22");
    link_busy = true;
    for (int control : {PNL_SETUP_READ_MEMORY, PNL_SETUP_BOOTBURN, PNL_SETUP_WRITE_BYTE,
                        PNL_SETUP_WRITE_IDENT, PNL_SETUP_READ_IDENT}) {
        ui::script::ClearShownPopups();
        commit(pnl_setup, control);
        EXPECT_EQ(popup_texts(), (std::vector<std::string>{"The board is busy with a capture."}))
            << control;
    }
    link_busy = false;
    sync_with_board();
    EXPECT_EQ(packets(), (Packets{"0A 00 00 00 00 00"})) << "only the test's own read";
}

// On a board that is attached but whose reply was lost, the queue answers
// every poll: only the poll limit ends the wait.
TEST_F(Maintenance, ALostReplyEndsTheWaitAtThePollLimit) {
    lumo::Bench()->board().usb().lose_next_reply();
    EXPECT_EQ(cbfcb(pnl_setup, PNL_SETUP_READ_IDENT, ui::EVENT_COMMIT, nullptr, 0, 0), -1);
    EXPECT_EQ(ui::StdioWindowText(), "EPROM READ error\n") << "and no failed call";
    EXPECT_EQ(delays, std::vector<double>{4.0});
    EXPECT_FALSE(ui::StdioWindowVisible());
    EXPECT_TRUE(lumo::Bench()->plugged());
}

TEST_F(Maintenance, NoReplyFromAGoneBoardEndsTheWait) {
    lumo::Bench()->unplug();
    EXPECT_EQ(cbfcb(pnl_setup, PNL_SETUP_READ_IDENT, ui::EVENT_COMMIT, nullptr, 0, 0), -1);
    EXPECT_NE(ui::StdioWindowText().find("EPROM READ error\n"), std::string::npos);
    EXPECT_NE(ui::StdioWindowText().find("stat from Lumo_Write is "), std::string::npos);
    EXPECT_EQ(delays, std::vector<double>{4.0});
    EXPECT_FALSE(ui::StdioWindowVisible());
    EXPECT_EQ(cbfrd_br(pnl_setup, PNL_SETUP_READ_MEMORY, ui::EVENT_COMMIT, nullptr, 0, 0), -1);
}

} // namespace
