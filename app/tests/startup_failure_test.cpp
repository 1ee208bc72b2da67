// A start without a project directory reports it and ends the event loop,
// after the remaining start-up steps have run.
#include <cstdlib>
#include <gtest/gtest.h>

#include "EVK4417_uir.h"
#include "app/panel_handles.h"
#include "app/startup.h"
#include "capture/capture.h"
#include "platform/ui/popup_script.h"
#include "platform/util/utility.h"

TEST(Startup, MissingProjectDirectoryEndsTheLoop) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static char name[] = "startup_failure_test";
    static char* argv[] = {name, nullptr};
    ASSERT_EQ(ui::InitUserInterface(1, argv), ui::kUiOk);
    ui::SetCallbackTable(EVK4417_callbacks);
    util::SetProjectDirFails(true);
    start_program();
    const auto& shown = ui::script::ShownPopups();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].title, "Error");
    EXPECT_EQ(shown[0].text, "Couldn't find project directory\n");
    EXPECT_TRUE(ui::QuitRequested());
    EXPECT_EQ(range, 8388608); // later steps still ran
    EXPECT_EQ(ui::RunUserInterface(), 0);
}
