/*
 * Checks uir::Parse against one sample text that holds a menu bar and a panel, and against short
 * texts that each break one rule. The tests read back names, numeric ids, options, groups and the
 * list of callbacks. Each failure message is compared word for word, its line number included.
 */
#include <gtest/gtest.h>

#include "platform/ui/uir_model.h"

namespace {

const char* kSample = R"(
# a comment
menubar BAR
  menu FILE "&File"
    item OPEN "Open..." callback=on_open checked
    separator
    item QUIT "Quit" callback=on_quit dimmed
  menu VIEW "View" dimmed
    item ZOOM "Zoom" callback=on_zoom
end
panel PNL_A 14 title="Panel \"A\"" callback=panel_a menubar=BAR size=400x300
  group "Values" row=0 col=1 columns=2
    numeric COUNT "Count" min=0 max=0xFFFFFF hex callback=on_count
    string NAME "Name" indicator
  group "Graph" row=1 col=0 stretch
    graph PLOT "Plot" callback=on_plot
    ring KIND "Kind" items="a|b|c" values="10|20|30" callback=on_count
end
)";

TEST(UirParser, ReadsPanelsControlsAndMenus) {
    std::string error;
    auto file = uir::Parse(kSample, &error);
    // Streaming error into the assertion shows the parser's "line N: ..." text when parsing fails.
    ASSERT_TRUE(file) << error;
    const uir::Panel* panel = file->panel(14);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->name, "PNL_A");
    // The title is written with \" escapes inside quotes; the tokenizer drops the outer quotes and
    // keeps the escaped ones.
    EXPECT_EQ(panel->title, "Panel \"A\"");
    EXPECT_EQ(panel->width, 400);
    EXPECT_EQ(panel->height, 300);
    ASSERT_EQ(panel->controls.size(), 4u);
    // Controls are numbered from 2 in file order.
    EXPECT_EQ(panel->find("COUNT")->id, 2);
    // COUNT, NAME, PLOT and KIND get 2, 3, 4 and 5, so the numbering runs across groups, not
    // within each group.
    EXPECT_EQ(panel->find("KIND")->id, 5);
    // int_option parses with base 0, so the written 0xFFFFFF comes back as 16777215.
    EXPECT_EQ(panel->find("COUNT")->int_option("max", 0), 0xFFFFFF);
    EXPECT_TRUE(panel->find("COUNT")->flag("hex"));
    EXPECT_EQ(panel->find("KIND")->group, 1);
    EXPECT_EQ(panel->groups[0].columns, 2);
    EXPECT_TRUE(panel->groups[1].stretch);

    const uir::MenuBar* bar = file->menubar("BAR");
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->menus.size(), 2u);
    // Menus and items share one sequence from 2, separators included.
    EXPECT_EQ(bar->menus[0].id, 2);
    EXPECT_EQ(bar->menus[0].items[0].id, 3);
    EXPECT_TRUE(bar->menus[0].items[0].checked);
    EXPECT_TRUE(bar->menus[0].items[1].separator);
    // OPEN is 3 and the separator takes 4, so QUIT is 5 and the next menu, VIEW, is 6.
    EXPECT_EQ(bar->menus[0].items[2].id, 5);
    EXPECT_TRUE(bar->menus[0].items[2].dimmed);
    EXPECT_EQ(bar->menus[1].id, 6);
    EXPECT_TRUE(bar->menus[1].dimmed);
}

TEST(UirParser, ListsEachCallbackOnceWithItsKind) {
    std::string error;
    auto file = uir::Parse(kSample, &error);
    ASSERT_TRUE(file) << error;
    // NAME has no callback and is skipped. on_count is used by COUNT and KIND but is listed once.
    // The menu items come first because menu bars are walked before panels.
    const auto uses = file->callbacks();
    std::vector<std::pair<std::string, uir::CallbackKind>> got;
    for (const auto& use : uses) {
        got.emplace_back(use.name, use.kind);
    }
    const std::vector<std::pair<std::string, uir::CallbackKind>> expected = {
        {"on_open", uir::CallbackKind::Menu},     {"on_quit", uir::CallbackKind::Menu},
        {"on_zoom", uir::CallbackKind::Menu},     {"panel_a", uir::CallbackKind::Panel},
        {"on_count", uir::CallbackKind::Control}, {"on_plot", uir::CallbackKind::Control},
    };
    EXPECT_EQ(got, expected);
}

TEST(UirParser, ReportsTheLineOfEachError) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"panel P 1\n  button\nend\n", "line 2: button needs a name"},
        {"panel P 1\n  knob K\nend\n", "line 2: unexpected 'knob'"},
        {"panel P x\nend\n", "line 1: bad resource number 'x'"},
        {"panel P 1\n  button B \"unterminated\nend\n", "line 2: unterminated quoted text"},
        {"panel P 1\n  button B\n  button B\nend\n", "line 3: control B defined twice in P"},
        {"panel P 1\nend\npanel Q 1\nend\n", "line 3: panel Q or resource 1 defined twice"},
        {"panel P 1\n  button B\n", "line 2: missing 'end'"},
        {"menubar M\n  item I \"x\"\nend\n", "line 2: item outside a menu"},
        {"panel P 1\n  numeric N min=abc\nend\n", "line 2: bad number in an option of N"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(uir::Parse(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

} // namespace
