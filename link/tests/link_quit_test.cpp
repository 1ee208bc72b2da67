// Quitting during a capture: the capture ends before the program's handle
// is closed. It ends the program, so it runs in a test program of its own.
#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <thread>

#include "link/tests/link_fixture.h"

namespace {

using namespace link_testing;

int quit_panel() {
    ui::ChooseMenuItem(menu_bar(), MAINMENU_BOARD_QUIT, pnl_start);
    int confirm = 0;
    for (int handle = 1; handle < 300; ++handle) {
        if (ui::PanelResource(handle) == PNL_QUIT) {
            confirm = handle;
        }
    }
    return confirm;
}

} // namespace

// It ends the program, so it runs in a program of its own.
TEST_F(Link, QuittingDuringACaptureEndsItFirst) {
    // A slow board, so that even a sanitizer build keeps pace until the
    // engineer quits.
    lumo::Bench()->board().set_time_scale(0.1);
    samples = 65536;
    samples_index = 12;
    const int confirm = quit_panel();
    ASSERT_NE(confirm, 0);
    // The engineer answers Yes once the stream is under way: the click is
    // posted to the user-interface thread, which the capture keeps alive.
    std::thread engineer([confirm] {
        ASSERT_TRUE(wait_for_stream_packet());
        ASSERT_TRUE(wait_for_stream_blocks(4));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [confirm] { ui::CommitCtrl(confirm, PNL_QUIT_YES); },
            Qt::QueuedConnection);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fun_USB(0xF8, 0x0E, 0x10, 0, 24, nullptr), LINK_CLOSED);
    engineer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(12))
        << "the stream was not ended";
    EXPECT_TRUE(ui::QuitRequested());
    EXPECT_FALSE(receiver_running);
    EXPECT_FALSE(link_busy);
    uint32_t queued = 0, status = 0;
    EXPECT_EQ(Lumo_CheckRXQueue(usbHandle, &queued, &status), LUMO_INVALID_HANDLE) << "closed";
    // What the capture's code does afterwards finds the link closed, quietly.
    EXPECT_EQ(Fun_USB(0x0A, 0, 0, 0, 24, nullptr), LINK_CLOSED);
    EXPECT_TRUE(popups().empty());
    ui::RunUserInterface(); // takes the quit request
    lumo::Bench()->board().set_time_scale(1.0);
    usbHandle = nullptr;
    samples = 16;
    samples_index = 0;
}
