// The automation script's syntax: what a hand-written script may say, and
// the line and reason of the first line that is not a command.
#include <gtest/gtest.h>
#include <string>

#include "platform/ui/script_parser.h"

namespace ui::automation {
namespace {

// The reason is matched with find, so any wording around the expected piece may differ.
struct Bad {
    const char* script;
    int line;
    const char* why; // part of the reason
};

TEST(ScriptParser, RefusesTheFirstLineThatIsNotACommand) {
    const Bad cases[] = {
        {"frobnicate P_N", 1, "unknown command 'frobnicate'"},
        {"menu", 1, "menu takes one menu item"},
        {"commit P_GO P_N", 1, "commit takes one control"},
        {"print-panel", 1, "print-panel takes one panel"},
        {"set P_N", 1, "set takes a control and a value"},
        {"wait", 1, "wait takes a number of seconds"},
        {"wait -1", 1, "wait takes a number of seconds"},
        {"wait nan", 1, "wait takes a number of seconds"},
        {"wait inf", 1, "wait takes a number of seconds"},
        {"wait 1e999", 1, "wait takes a number of seconds"},
        {"wait 2 s", 1, "wait takes a number of seconds"},
        {"wait 0.5s", 1, "wait takes a number of seconds"},
        {"quit x", 1, "quit takes an exit status"},
        {"quit 99999999999", 1, "quit takes an exit status"},
        {"quit 1 2", 1, "quit takes an exit status"},
        {"answer", 1, "answer what?"},
        {"answer file", 1, "answer what?"},
        {"answer cancel now", 1, "answer what?"},
        {"answer maybe x.add", 1, "answer what?"},
        {"answer yes please", 1, "answer what?"},
        {"screenshot P", 1, "screenshot takes a panel and a file name"},
        {"export-graph P_G", 1, "export-graph takes a graph and a file name"},
        {"\n# a comment\n\n  menu BAR_FILE_OPEN\r\nfocus\n", 5, "focus takes one panel"},
    };
    for (const auto& c : cases) {
        const Script script = ParseScript(c.script);
        EXPECT_EQ(script.error_line, c.line) << c.script;
        EXPECT_NE(script.error.find(c.why), std::string::npos) << c.script << ": " << script.error;
    }
}

TEST(ScriptParser, ConfirmationAnswers) {
    const Script script = ParseScript("answer yes\nanswer no\n");
    // ASSERT stops the test before commands is indexed after a parse error.
    ASSERT_EQ(script.error_line, 0) << script.error;
    ASSERT_EQ(script.commands.size(), 2u);
    EXPECT_EQ(script.commands[0].verb, Verb::AnswerYes);
    EXPECT_EQ(script.commands[1].verb, Verb::AnswerNo);
}

TEST(ScriptParser, ReadsEachCommandWithItsArguments) {
    // Each line checks one rule: a '#' inside quotes against one after them, CRLF endings, a path
    // with spaces, a comment line between commands, and a final quit with no newline and no
    // status.
    const Script script = ParseScript("set P_S \"a # b\"  # why\r\n"
                                      "set P_N 42\r\n"
                                      "answer file my data.add\n"
                                      "answer cancel\n"
                                      "wait 0.25\n"
                                      "screenshot P shots/p 1.png\n"
                                      "# the end\n"
                                      "quit -3\n"
                                      "quit");
    ASSERT_EQ(script.error_line, 0) << script.error;
    // Nine lines give eight commands because the comment line is skipped. 'quit -3' therefore sits
    // at index 6 but keeps its line number 8.
    ASSERT_EQ(script.commands.size(), 8u);
    const auto& c = script.commands;
    EXPECT_EQ(c[0].verb, Verb::Set);
    EXPECT_EQ(c[0].name, "P_S");
    EXPECT_EQ(c[0].text, "a # b") << "a '#' in quotes is text; after them a comment";
    EXPECT_EQ(c[1].text, "42") << "no carriage return in the value";
    EXPECT_EQ(c[2].verb, Verb::AnswerFile);
    EXPECT_EQ(c[2].text, "my data.add");
    EXPECT_EQ(c[3].verb, Verb::AnswerCancel);
    EXPECT_EQ(c[4].seconds, 0.25);
    EXPECT_EQ(c[5].name, "P");
    EXPECT_EQ(c[5].text, "shots/p 1.png");
    EXPECT_EQ(c[6].status, -3);
    EXPECT_EQ(c[6].line, 8);
    // A quit with no status keeps the default 0.
    EXPECT_EQ(c[7].status, 0);
}

} // namespace
} // namespace ui::automation
