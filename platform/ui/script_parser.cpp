/*
 * Turns a script's text into a list of commands, one per line. ParseScript cuts the text at each
 * newline and counts lines from 1. It drops a '#' comment with strip_comment, takes the first word
 * as the verb and hands the rest to parse_arguments, which fills a Command or says why the words
 * do not fit. next_word takes each word as a run of non-space characters and moves the remaining
 * view past it. Parsing stops at the first bad line and records its number and reason; the
 * commands read before that line stay in the list.
 */
#include "platform/ui/script_parser.h"

#include <charconv>
#include <cmath>

namespace ui::automation {

namespace {

// These are the six characters the C locale's isspace accepts, tested with no locale involved. The
// '\r' of a CRLF line ending is among them, so trim and next_word drop it.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// The line without its comment: '#' starts one outside double quotes, so
// that a value or a path may hold it when quoted.
std::string_view strip_comment(std::string_view line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Each '"' flips the state, and there is no escape. An odd number of quotes leaves the
        // rest of the line quoted, so any later '#' stays text.
        if (line[i] == '"') {
            quoted = !quoted;
        } else if (line[i] == '#' && !quoted) {
            return line.substr(0, i);
        }
    }
    return line;
}

// Takes the next word off *rest; empty when there is none.
std::string_view next_word(std::string_view* rest) {
    std::string_view s = trim(*rest);
    std::size_t end = 0;
    // A word ends at the first space. The remainder keeps its leading spaces, which the next trim
    // removes.
    while (end < s.size() && !is_space(s[end])) {
        ++end;
    }
    *rest = s.substr(end);
    return s.substr(0, end);
}

bool parse_seconds(std::string_view word, double* seconds) {
    // from_chars must consume the whole word, so '0.5s' stops at 's' and fails, and '1e999'
    // reports result_out_of_range. 'nan' and 'inf' parse but fail isfinite, '-1' fails the last
    // test, and an empty word holds no number at all.
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *seconds);
    return error == std::errc() && end == word.data() + word.size() && std::isfinite(*seconds) &&
           *seconds >= 0;
}

bool parse_status(std::string_view word, int* status) {
    // The status is read in base 10 and must use the whole word. A value beyond int, such as
    // 99999999999, gives result_out_of_range, while a leading '-' is accepted, so 'quit -3' gives
    // -3.
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *status);
    return error == std::errc() && end == word.data() + word.size();
}

// Parses the words after the verb into *command; false with *why when they
// do not fit the verb.
bool parse_arguments(std::string_view verb, std::string_view rest, Command* command,
                     std::string* why) {
    // Exactly one word must follow the verb; a second word, as in 'commit P_GO P_N', is refused.
    auto one_name = [&](Verb v, const char* what) {
        command->verb = v;
        command->name = std::string(next_word(&rest));
        if (command->name.empty() || !trim(rest).empty()) {
            *why = std::string(verb) + " takes one " + what;
            return false;
        }
        return true;
    };
    // The first word is the name and everything after it, inner spaces kept, is the path:
    // 'screenshot P shots/p 1.png' gives name P and text 'shots/p 1.png'.
    auto name_and_path = [&](Verb v, const char* what) {
        command->verb = v;
        command->name = std::string(next_word(&rest));
        command->text = std::string(trim(rest));
        if (command->name.empty() || command->text.empty()) {
            *why = std::string(verb) + " takes " + what + " and a file name";
            return false;
        }
        return true;
    };
    if (verb == "menu") {
        return one_name(Verb::Menu, "menu item");
    }
    if (verb == "commit") {
        return one_name(Verb::Commit, "control");
    }
    if (verb == "print") {
        return one_name(Verb::Print, "control");
    }
    if (verb == "focus") {
        return one_name(Verb::Focus, "panel");
    }
    if (verb == "close") {
        return one_name(Verb::Close, "panel");
    }
    if (verb == "print-panel") {
        return one_name(Verb::PrintPanel, "panel");
    }
    if (verb == "screenshot") {
        return name_and_path(Verb::Screenshot, "a panel");
    }
    if (verb == "export-graph") {
        return name_and_path(Verb::ExportGraph, "a graph");
    }
    if (verb == "set") {
        command->verb = Verb::Set;
        command->name = std::string(next_word(&rest));
        std::string_view value = trim(rest);
        if (command->name.empty() || value.empty()) {
            *why = "set takes a control and a value";
            return false;
        }
        // One pair of enclosing quotes is removed only when both ends are quotes, so '"a # b"'
        // becomes 'a # b'. An unquoted value is kept as written, inner spaces included.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        command->text = std::string(value);
        return true;
    }
    if (verb == "answer") {
        const std::string_view kind = next_word(&rest);
        command->text = std::string(trim(rest));
        // cancel, yes and no must stand alone, while file, new and print need a path. Any other
        // kind, or a missing or extra word, falls through to the single reason below.
        if (kind == "cancel" && command->text.empty()) {
            command->verb = Verb::AnswerCancel;
            return true;
        }
        if ((kind == "yes" || kind == "no") && command->text.empty()) {
            command->verb = kind == "yes" ? Verb::AnswerYes : Verb::AnswerNo;
            return true;
        }
        const bool with_path = !command->text.empty();
        if (kind == "file" && with_path) {
            command->verb = Verb::AnswerFile;
            return true;
        }
        if (kind == "new" && with_path) {
            command->verb = Verb::AnswerNew;
            return true;
        }
        if (kind == "print" && with_path) {
            command->verb = Verb::AnswerPrint;
            return true;
        }
        *why = "answer what? (file PATH, new PATH, cancel, print PATH, yes, no)";
        return false;
    }
    if (verb == "wait") {
        command->verb = Verb::Wait;
        // A trailing word, as in 'wait 2 s', fails just like a bad number.
        if (!parse_seconds(next_word(&rest), &command->seconds) || !trim(rest).empty()) {
            *why = "wait takes a number of seconds";
            return false;
        }
        return true;
    }
    if (verb == "quit") {
        command->verb = Verb::Quit;
        const std::string_view word = next_word(&rest);
        // The status is optional: a bare quit keeps the default 0 from Command.
        if ((!word.empty() && !parse_status(word, &command->status)) || !trim(rest).empty()) {
            *why = "quit takes an exit status";
            return false;
        }
        return true;
    }
    *why = "unknown command '" + std::string(verb) + "'";
    return false;
}

} // namespace

Script ParseScript(std::string_view text) {
    Script script;
    int number = 0;
    while (!text.empty()) {
        // A final line without '\n' is still read, and a '\r' before the newline is left for trim
        // to drop.
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A text ending in '\n' leaves an empty view here, so no extra empty line is read.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Blank and comment lines are counted too, so error_line and Command::line match the
        // script as written.
        ++number;
        std::string_view rest = strip_comment(line);
        const std::string_view verb = next_word(&rest);
        if (verb.empty()) {
            continue;
        }
        Command command;
        command.line = number;
        std::string why;
        // A failing line's half-filled Command is discarded, and no line after it is read.
        if (!parse_arguments(verb, rest, &command, &why)) {
            script.error_line = number;
            script.error = std::move(why);
            break;
        }
        script.commands.push_back(std::move(command));
    }
    return script;
}

} // namespace ui::automation
