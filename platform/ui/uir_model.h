// The user-interface resource file: a plain-text description of panels,
// their controls and the menu bar.
//
//   # comment
//   menubar MAINMENU
//     menu FILE "&File"
//       item USB "Open USB board" callback=cbfUSB
//       separator
//   end
//   panel PNL_START 14 title="EVK4417" callback=STARTPANEL menubar=MAINMENU
//     group "About" row=0 col=0 columns=1
//       string VERSION "Version" indicator
//   end
//
// Control flags and options besides the kind's own: hidden, dimmed,
// indicator, wide (a row of its own), keep_place (a hidden control keeps
// its room, so that nothing beside it moves when it appears), width=<px>
// (strings, text boxes, numerics), unit=<text> (numerics: shown after the
// value), align=right (strings: the text stands to the right, as numbers
// do), style=<look> (figure, figure-cyan, title; table: a fixed-width font
// for text boxes that hold columns).
//
// A panel's controls get the identifiers 2, 3, ... in file order; menus and
// items of a menu bar share one sequence from 2. The program names them by
// constants built from the names: PNL_START_VERSION, MAINMENU_FILE_USB.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uir {

enum class ControlKind {
    Numeric,  // numeric entry; "indicator" makes it read-only
    String,   // one line of text
    TextBox,  // several lines of text
    Toggle,   // two-state check box
    Switch,   // two-state switch
    Led,      // round light
    Ring,     // pick one of items="a|b|c" (values 0, 1, ... or values="...")
    List,     // list box of the same items
    Button,   // command button
    Progress, // progress bar
    Graph,    // x-y graph with cursor 1
    Label,    // static text
};

struct Control {
    std::string name;
    int id = 0;
    ControlKind kind = ControlKind::Label;
    std::string label;
    std::string callback;
    int group = -1; // index into Panel::groups
    int line = 0;
    std::map<std::string, std::string> options; // key=value; bare flags hold "1"

    bool flag(const std::string& key) const;
    std::string option(const std::string& key, const std::string& fallback = "") const;
    int int_option(const std::string& key, int fallback) const;
    double double_option(const std::string& key, double fallback) const;
};

struct Group {
    std::string title;
    int row = 0, col = 0, rowspan = 1, colspan = 1;
    int columns = 1;      // controls fill this many columns, row by row
    bool stretch = false; // takes the spare room (graphs)
};

struct Panel {
    std::string name;
    int resource = 0;
    std::string title;
    std::string callback;
    std::string menubar;
    int width = 0, height = 0; // 0: as the layout needs
    std::vector<Group> groups;
    std::vector<Control> controls;
    int line = 0;

    const Control* find(const std::string& control_name) const;
    const Control* find(int id) const;
};

struct MenuItem {
    std::string name;
    int id = 0;
    std::string label;
    std::string callback;
    bool separator = false;
    bool checked = false;
    bool dimmed = false;
    int line = 0;
};

struct Menu {
    std::string name;
    int id = 0;
    std::string label;
    bool dimmed = false;
    std::vector<MenuItem> items;
};

struct MenuBar {
    std::string name;
    std::vector<Menu> menus;
};

enum class CallbackKind { Control, Panel, Menu };

struct CallbackUse {
    std::string name;
    CallbackKind kind;
};

struct File {
    std::vector<Panel> panels;
    std::vector<MenuBar> menubars;

    const Panel* panel(int resource) const;
    const Panel* panel(const std::string& name) const;
    const MenuBar* menubar(const std::string& name) const;
    // Every callback named in the file, once each, in file order.
    std::vector<CallbackUse> callbacks() const;
};

// Parses the text; on failure returns nothing and sets *error to
// "line N: what is wrong".
std::optional<File> Parse(std::string_view text, std::string* error);

// Reads and parses a file; errors name the file.
std::optional<File> LoadFile(const std::string& path, std::string* error);

const char* KindName(ControlKind kind);

} // namespace uir
