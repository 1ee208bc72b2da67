/*
 * Turns the line-based resource text into a uir::File. tokenize splits each line into words, and
 * Parser walks the lines as a small state machine: a menubar or panel statement opens a block, and
 * "end" closes it. Each statement inside a block appends to the menu bar or panel added last. The
 * per-block counters that hand out the ids are reset whenever a block opens. Every error stops
 * parsing at once and is returned as "line N: ..." by Parse, with LoadFile adding the path in
 * front.
 */
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/ui/uir_model.h"

namespace uir {

// A bare flag holds "1", so it counts as set; an explicit key=0 counts as unset.
bool Control::flag(const std::string& key) const {
    auto it = options.find(key);
    return it != options.end() && it->second != "0";
}

std::string Control::option(const std::string& key, const std::string& fallback) const {
    auto it = options.find(key);
    return it == options.end() ? fallback : it->second;
}

int Control::int_option(const std::string& key, int fallback) const {
    auto it = options.find(key);
    // std::stol with base 0 reads "0x" as hexadecimal and a leading 0 as octal ("010" gives 8). It
    // throws on text that is not a number, which add_control relies on to reject bad min, max and
    // precision values.
    return it == options.end() ? fallback : static_cast<int>(std::stol(it->second, nullptr, 0));
}

double Control::double_option(const std::string& key, double fallback) const {
    auto it = options.find(key);
    // Throws on text that is not a number; the parser never checks double options ahead of this
    // call.
    return it == options.end() ? fallback : std::stod(it->second);
}

// A linear search that returns the first match. The pointer points into controls, so adding
// controls can invalidate it.
const Control* Panel::find(const std::string& control_name) const {
    for (const auto& c : controls) {
        if (c.name == control_name) {
            return &c;
        }
    }
    return nullptr;
}

const Control* Panel::find(int id) const {
    for (const auto& c : controls) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

// The parser refuses duplicate resources and names, so in a parsed File at most one panel matches
// here.
const Panel* File::panel(int resource) const {
    for (const auto& p : panels) {
        if (p.resource == resource) {
            return &p;
        }
    }
    return nullptr;
}

const Panel* File::panel(const std::string& name) const {
    for (const auto& p : panels) {
        if (p.name == name) {
            return &p;
        }
    }
    return nullptr;
}

const MenuBar* File::menubar(const std::string& name) const {
    for (const auto& m : menubars) {
        if (m.name == name) {
            return &m;
        }
    }
    return nullptr;
}

// Walks every item of every menu bar first, then each panel followed by its controls. A name
// already seen keeps the kind it was first met with, and empty names are skipped. For example,
// on_count used by two controls appears once, as Control.
std::vector<CallbackUse> File::callbacks() const {
    std::vector<CallbackUse> uses;
    std::set<std::string> seen;
    auto add = [&](const std::string& name, CallbackKind kind) {
        if (!name.empty() && seen.insert(name).second) {
            uses.push_back({name, kind});
        }
    };
    for (const auto& bar : menubars) {
        for (const auto& menu : bar.menus) {
            for (const auto& item : menu.items) {
                add(item.callback, CallbackKind::Menu);
            }
        }
    }
    for (const auto& p : panels) {
        add(p.callback, CallbackKind::Panel);
        for (const auto& c : p.controls) {
            add(c.callback, CallbackKind::Control);
        }
    }
    return uses;
}

// The reverse of control_kinds; "?" is returned only for a value outside the enumerators.
const char* KindName(ControlKind kind) {
    switch (kind) {
    case ControlKind::Numeric:
        return "numeric";
    case ControlKind::String:
        return "string";
    case ControlKind::TextBox:
        return "textbox";
    case ControlKind::Toggle:
        return "toggle";
    case ControlKind::Switch:
        return "switch";
    case ControlKind::Led:
        return "led";
    case ControlKind::Ring:
        return "ring";
    case ControlKind::List:
        return "list";
    case ControlKind::Button:
        return "button";
    case ControlKind::Progress:
        return "progress";
    case ControlKind::Graph:
        return "graph";
    case ControlKind::Label:
        return "label";
    }
    return "?";
}

namespace {

// quoted is set if any part of the word came from quotes; name_at uses it to refuse quoted names.
struct Token {
    std::string text;
    bool quoted = false;
};

// Splits a line into words; "quoted text" is one word (\" and \\ escape),
// and key="quoted value" stays one word with the quotes removed.
bool tokenize(const std::string& line, std::vector<Token>* tokens, std::string* error) {
    std::size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        // '#' starts a comment only at the start of a word; inside a word or inside quotes it is
        // kept as text.
        if (line[i] == '#') {
            break;
        }
        Token token;
        // Quotes may sit in the middle of a word and pieces join up, so key="a b" becomes the
        // single word key=a b.
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
            if (line[i] == '"') {
                token.quoted = true;
                ++i;
                while (i < line.size() && line[i] != '"') {
                    // A backslash escapes the next character. A backslash that ends the line is
                    // kept as text, and the line then ends inside the quotes.
                    if (line[i] == '\\' && i + 1 < line.size()) {
                        ++i;
                        // Only \n has a meaning of its own, a newline; any other escaped
                        // character, such as \" or \\, stands for itself.
                        token.text += line[i] == 'n' ? '\n' : line[i];
                    } else {
                        token.text += line[i];
                    }
                    ++i;
                }
                // No line number here; run adds it for every problem a statement reports.
                if (i >= line.size()) {
                    *error = "unterminated quoted text";
                    return false;
                }
                ++i; // closing quote
            } else {
                token.text += line[i++];
            }
        }
        tokens->push_back(token);
    }
    return true;
}

// A letter or underscore, then letters, digits or underscores: "_a1" passes, while "2A" and "a-b"
// fail.
bool is_identifier(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) {
        return false;
    }
    for (char c : s) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) {
            return false;
        }
    }
    return true;
}

// Built once on first use. statement uses it to recognise control words, so the at() call in
// add_control always finds its key.
const std::map<std::string, ControlKind>& control_kinds() {
    static const std::map<std::string, ControlKind> kinds = {
        {"numeric", ControlKind::Numeric}, {"string", ControlKind::String},
        {"textbox", ControlKind::TextBox}, {"toggle", ControlKind::Toggle},
        {"switch", ControlKind::Switch},   {"led", ControlKind::Led},
        {"ring", ControlKind::Ring},       {"list", ControlKind::List},
        {"button", ControlKind::Button},   {"progress", ControlKind::Progress},
        {"graph", ControlKind::Graph},     {"label", ControlKind::Label},
    };
    return kinds;
}

class Parser {
  public:
    // line_no_ counts from 1. Blank lines and comment-only lines give no tokens and are skipped.
    std::optional<File> run(std::string_view text, std::string* error) {
        std::istringstream in{std::string(text)};
        std::string line;
        while (std::getline(in, line)) {
            ++line_no_;
            std::vector<Token> tokens;
            std::string problem;
            if (!tokenize(line, &tokens, &problem) ||
                (!tokens.empty() && !statement(tokens, &problem))) {
                *error = "line " + std::to_string(line_no_) + ": " + problem;
                return std::nullopt;
            }
        }
        if (state_ != State::Top) {
            *error = "line " + std::to_string(line_no_) + ": missing 'end'";
            return std::nullopt;
        }
        // Moves the result out, so each Parser is meant for a single run.
        return std::move(file_);
    }

  private:
    enum class State { Top, MenuBar, Panel };

    // Blocks do not nest. "end" at the top level, a panel inside a panel, and a menu outside a
    // menu bar all fall through to "unexpected".
    bool statement(const std::vector<Token>& t, std::string* problem) {
        const std::string& word = t[0].text;
        if (word == "end" && state_ != State::Top) {
            state_ = State::Top;
            return true;
        }
        switch (state_) {
        case State::Top:
            if (word == "menubar") {
                return start_menubar(t, problem);
            }
            if (word == "panel") {
                return start_panel(t, problem);
            }
            break;
        case State::MenuBar:
            if (word == "menu") {
                return add_menu(t, problem);
            }
            if (word == "item" || word == "separator") {
                return add_item(t, problem);
            }
            break;
        case State::Panel:
            if (word == "group") {
                return add_group(t, problem);
            }
            if (control_kinds().count(word)) {
                return add_control(t, problem);
            }
            break;
        }
        *problem = "unexpected '" + word + "'";
        return false;
    }

    // Reads key=value words and bare flags from t[first..] into options.
    static bool options(const std::vector<Token>& t, std::size_t first,
                        std::map<std::string, std::string>* out, std::string* problem) {
        // Bare words must be identifiers, but the key of key=value is not checked. A later repeat
        // of a key overwrites the earlier one.
        for (std::size_t i = first; i < t.size(); ++i) {
            const std::string& w = t[i].text;
            const auto eq = w.find('=');
            if (eq == std::string::npos) {
                if (!is_identifier(w)) {
                    *problem = "bad option '" + w + "'";
                    return false;
                }
                (*out)[w] = "1";
            } else {
                (*out)[w.substr(0, eq)] = w.substr(eq + 1);
            }
        }
        return true;
    }

    bool name_at(const std::vector<Token>& t, std::size_t i, const char* what, std::string* name,
                 std::string* problem) {
        // The message names the statement word, such as "button needs a name". A quoted word is
        // refused even if its text would be an identifier.
        if (i >= t.size() || !is_identifier(t[i].text) || t[i].quoted) {
            *problem = std::string(what) + " needs a name";
            return false;
        }
        *name = t[i].text;
        return true;
    }

    bool start_menubar(const std::vector<Token>& t, std::string* problem) {
        MenuBar bar;
        if (!name_at(t, 1, "menubar", &bar.name, problem)) {
            return false;
        }
        if (file_.menubar(bar.name)) {
            *problem = "menubar " + bar.name + " defined twice";
            return false;
        }
        file_.menubars.push_back(bar);
        // Each menu bar numbers its menus and items on its own, starting again from 2.
        next_menu_id_ = 2;
        state_ = State::MenuBar;
        return true;
    }

    bool add_menu(const std::vector<Token>& t, std::string* problem) {
        Menu menu;
        if (!name_at(t, 1, "menu", &menu.name, problem)) {
            return false;
        }
        std::size_t next = 2;
        if (next < t.size() && t[next].quoted) {
            menu.label = t[next++].text;
        }
        std::map<std::string, std::string> opts;
        if (!options(t, next, &opts, problem)) {
            return false;
        }
        // Only dimmed is read from a menu's options; any other option is accepted and ignored.
        menu.dimmed = opts.count("dimmed") > 0;
        // Menus and items draw from the same counter: FILE 2, OPEN 3, separator 4, QUIT 5, VIEW 6.
        menu.id = next_menu_id_++;
        auto& bar = file_.menubars.back();
        for (const auto& m : bar.menus) {
            if (m.name == menu.name) {
                *problem = "menu " + menu.name + " defined twice";
                return false;
            }
        }
        bar.menus.push_back(menu);
        return true;
    }

    bool add_item(const std::vector<Token>& t, std::string* problem) {
        // Items always join the menu added last in the current bar.
        auto& bar = file_.menubars.back();
        if (bar.menus.empty()) {
            *problem = "item outside a menu";
            return false;
        }
        MenuItem item;
        item.line = line_no_;
        // The id is taken before the separator check, so a separator uses up a number like any
        // item; words after "separator" are ignored.
        item.id = next_menu_id_++;
        if (t[0].text == "separator") {
            item.separator = true;
            bar.menus.back().items.push_back(item);
            return true;
        }
        if (!name_at(t, 1, "item", &item.name, problem)) {
            return false;
        }
        std::size_t next = 2;
        if (next < t.size() && t[next].quoted) {
            item.label = t[next++].text;
        }
        std::map<std::string, std::string> opts;
        if (!options(t, next, &opts, problem)) {
            return false;
        }
        item.callback = opts.count("callback") ? opts["callback"] : "";
        item.checked = opts.count("checked") > 0;
        item.dimmed = opts.count("dimmed") > 0;
        // Duplicates are looked for only within the same menu; the same item name may appear in
        // two menus.
        for (const auto& existing : bar.menus.back().items) {
            if (existing.name == item.name && !item.name.empty()) {
                *problem = "item " + item.name + " defined twice";
                return false;
            }
        }
        bar.menus.back().items.push_back(item);
        return true;
    }

    bool start_panel(const std::vector<Token>& t, std::string* problem) {
        Panel panel;
        panel.line = line_no_;
        if (!name_at(t, 1, "panel", &panel.name, problem)) {
            return false;
        }
        if (t.size() < 3) {
            *problem = "panel needs a resource number";
            return false;
        }
        try {
            // std::stoi throws on text without a leading number or out of int range; a leading
            // number followed by other text, such as "14x", reads as 14.
            panel.resource = std::stoi(t[2].text);
        } catch (...) {
            *problem = "bad resource number '" + t[2].text + "'";
            return false;
        }
        std::map<std::string, std::string> opts;
        if (!options(t, 3, &opts, problem)) {
            return false;
        }
        panel.title = opts["title"];
        panel.callback = opts["callback"];
        panel.menubar = opts["menubar"];
        if (opts.count("size")) {
            // "400x300" gives 400 and 300. If the text does not match, the sizes that were not
            // read stay 0, which means "as the layout needs".
            std::sscanf(opts["size"].c_str(), "%dx%d", &panel.width, &panel.height);
        }
        // The check runs after the panel is read, and a clash on either the resource number or the
        // name gives the same message.
        if (file_.panel(panel.resource) || file_.panel(panel.name)) {
            *problem = "panel " + panel.name + " or resource " + t[2].text + " defined twice";
            return false;
        }
        file_.panels.push_back(panel);
        // Control ids restart at 2 for each panel.
        next_control_id_ = 2;
        state_ = State::Panel;
        return true;
    }

    bool add_group(const std::vector<Token>& t, std::string* problem) {
        Group group;
        std::size_t next = 1;
        if (next < t.size() && t[next].quoted) {
            group.title = t[next++].text;
        }
        std::map<std::string, std::string> opts;
        if (!options(t, next, &opts, problem)) {
            return false;
        }
        // std::stoi throws on a value that is not a number; any such throw becomes one general
        // message.
        try {
            group.row = opts.count("row") ? std::stoi(opts["row"]) : 0;
            group.col = opts.count("col") ? std::stoi(opts["col"]) : 0;
            group.rowspan = opts.count("rowspan") ? std::stoi(opts["rowspan"]) : 1;
            group.colspan = opts.count("colspan") ? std::stoi(opts["colspan"]) : 1;
            group.columns = opts.count("columns") ? std::stoi(opts["columns"]) : 1;
        } catch (...) {
            *problem = "bad group placement";
            return false;
        }
        group.stretch = opts.count("stretch") > 0;
        file_.panels.back().groups.push_back(group);
        return true;
    }

    bool add_control(const std::vector<Token>& t, std::string* problem) {
        Panel& panel = file_.panels.back();
        Control c;
        c.kind = control_kinds().at(t[0].text);
        c.line = line_no_;
        if (!name_at(t, 1, t[0].text.c_str(), &c.name, problem)) {
            return false;
        }
        // The duplicate check runs before the options are read, so a repeated name is reported
        // even if its options are bad too.
        if (panel.find(c.name)) {
            *problem = "control " + c.name + " defined twice in " + panel.name;
            return false;
        }
        std::size_t next = 2;
        if (next < t.size() && t[next].quoted) {
            c.label = t[next++].text;
        }
        if (!options(t, next, &c.options, problem)) {
            return false;
        }
        c.callback = c.option("callback");
        // The callback is moved out of options, so options never hold a "callback" key.
        c.options.erase("callback");
        // A control that comes before any group statement gets an untitled default group at index
        // 0.
        if (panel.groups.empty()) {
            panel.groups.push_back(Group{});
        }
        c.group = static_cast<int>(panel.groups.size()) - 1;
        c.id = next_control_id_++;
        // These calls only check that min, max and precision are numbers, for example min=abc
        // fails. Their values are not kept here, and other numeric options such as width are not
        // checked.
        try {
            c.int_option("min", 0);
            c.int_option("max", 0);
            c.int_option("precision", 0);
        } catch (...) {
            *problem = "bad number in an option of " + c.name;
            return false;
        }
        panel.controls.push_back(c);
        return true;
    }

    // The File under construction and the state of the walk; next_control_id_ and next_menu_id_
    // are reset whenever a panel or menu bar opens.
    File file_;
    State state_ = State::Top;
    int line_no_ = 0;
    int next_control_id_ = 2;
    int next_menu_id_ = 2;
};

} // namespace

std::optional<File> Parse(std::string_view text, std::string* error) {
    // A fresh Parser each call, because its state and counters are good for one text only.
    return Parser{}.run(text, error);
}

std::optional<File> LoadFile(const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = path + ": cannot be opened";
        return std::nullopt;
    }
    std::stringstream text;
    // Reads the whole file into memory, then parses it as one text.
    text << in.rdbuf();
    auto file = Parse(text.str(), error);
    if (!file) {
        *error = path + ": " + *error;
    }
    return file;
}

} // namespace uir
