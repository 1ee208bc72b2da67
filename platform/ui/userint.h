// The user-interface layer: panels loaded from a resource file, their
// controls, the menu bar, popups, graphs, the event loop and the
// standard-output window. Panels are addressed by integer handles and
// controls by (panel handle, control id), the ids being the constants the
// resource file's generated header defines.
//
// Every function runs on the user-interface thread, except Printf (below),
// which any thread may call. Functions returning int
// return 0 (or a handle > 0) on success and a negative UiError otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

// Errors. When one is added, give it a text in ErrorText.
enum UiError {
    kUiOk = 0,
    kUiNotInitialised = -1,
    kUiFileNotFound = -2,
    kUiBadFile = -3,
    kUiNoSuchPanel = -4,
    kUiBadHandle = -5,
    kUiNoSuchControl = -6,
    kUiUnboundCallback = -7,
    kUiWrongType = -8,
    kUiBadAttribute = -9,
    kUiBadValue = -10,
    kUiNoSuchMenuItem = -11,
    kUiNotAGraph = -12,
    kUiIoError = -13,
    kUiDimmed = -14,
    kUiBlockedByPopup = -15,
};
const char* ErrorText(int error);

// Events passed to callbacks.
enum Event {
    EVENT_NONE = 0,
    EVENT_COMMIT = 1,
    EVENT_VAL_CHANGED = 2,
    EVENT_GOT_FOCUS = 3,
    EVENT_LOST_FOCUS = 4,
    EVENT_CLOSE = 5,
};

using ControlCallback = int (*)(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
using PanelCallback = int (*)(int panel, int event, void* callbackData, int eventData1,
                              int eventData2);
using MenuCallback = void (*)(int menuBar, int menuItem, void* callbackData, int panel);

// One name of the resource file bound to the program's function; exactly
// one of the three pointers is set.
struct CallbackBinding {
    const char* name;
    ControlCallback control;
    PanelCallback panel;
    MenuCallback menu;
};

struct CallbackTable {
    const CallbackBinding* bindings;
    std::size_t count;
};

// ---- start-up and the event loop ------------------------------------------

// Creates the application object; call once before anything else.
// Returns 0, or kUiNotInitialised when no display can be opened.
int InitUserInterface(int argc, char** argv);
bool IsInitialised();

// The table that binds callback names when panels are loaded.
void SetCallbackTable(const CallbackTable& table);

// Runs the event loop until QuitUserInterface; returns the status given
// there. A quit requested before the loop runs ends it at once.
int RunUserInterface();
void QuitUserInterface(int status);
bool QuitRequested();

// Handles pending redraws only (no user input). Inside an operation that
// runs until stopped, a running automation script's quit is taken here
// too: someone who is leaving does not wait for the rest of a block,
// whether they close the window or a script says quit.
void ProcessDrawEvents();
// Handles every pending event, user input included (and a running
// automation script's next line, as a person's click would be).
void ProcessSystemEvents();

// Marks, for as long as it lives, an operation that runs until someone
// stops it (a continuous run, live mode). An automation script that runs
// out of lines while one runs ends the program, as it would have after
// the script; nobody is left to press Stop. Operations that end by
// themselves (a sweep, a pulse count) run to their end first.
class RunsUntilStopped {
  public:
    RunsUntilStopped();
    ~RunsUntilStopped();
    RunsUntilStopped(const RunsUntilStopped&) = delete;
    RunsUntilStopped& operator=(const RunsUntilStopped&) = delete;
};

// Drops the clicks and keys the user made while the program was busy and
// took no input, so that they do nothing once it takes input again. Call
// it at the end of a long operation, before its controls come back.
void DiscardQueuedInput();

// The next commit on any control: returns EVENT_COMMIT with *panel and
// *control set, or EVENT_NONE when wait is false and none is pending. A
// running automation script gets to run its next line meanwhile. While
// a callback runs, commits are queued for it; they are dropped once control
// returns to the event loop.
int GetUserEvent(bool wait, int* panel, int* control);

// ---- panels ---------------------------------------------------------------

// Loads panel `resource` from `file` (resolved against the project
// directory when relative) as a top-level window (parent 0) or inside
// `parent`. Returns a new handle > 0, or an error. Every callback the panel
// names must be in the callback table.
int LoadPanel(int parent, const std::string& file, int resource);
int DiscardPanel(int panel);
int DisplayPanel(int panel);
int HidePanel(int panel);

enum PanelAttr {
    ATTR_PANEL_DIMMED,
    ATTR_PANEL_TITLE,
    ATTR_PANEL_VISIBLE,
    ATTR_PANEL_FIXED_IN_PARENT = 601, // child panels: 0 keeps it fixed in its parent
};
int SetPanelAttribute(int panel, int attr, int value);
int SetPanelAttribute(int panel, int attr, const std::string& value);
int GetPanelAttribute(int panel, int attr, int* value);
int GetPanelAttribute(int panel, int attr, std::string* value);

// Resource number of a loaded panel, or an error.
int PanelResource(int panel);
// The handle of the menu bar the panel shows, or 0.
int GetPanelMenuBar(int panel);

// ---- controls -------------------------------------------------------------

int SetCtrlVal(int panel, int control, int value);
int SetCtrlVal(int panel, int control, double value);
int SetCtrlVal(int panel, int control, const char* value);
inline int SetCtrlVal(int panel, int control, const std::string& value) {
    return SetCtrlVal(panel, control, value.c_str());
}
int GetCtrlVal(int panel, int control, int* value);
int GetCtrlVal(int panel, int control, double* value);
int GetCtrlVal(int panel, int control, std::string* value);
// Copies at most size-1 characters and a terminating zero.
int GetCtrlVal(int panel, int control, char* value, std::size_t size);

// Rings and lists: the position of the selected item.
int GetCtrlIndex(int panel, int control, int* index);
int SetCtrlIndex(int panel, int control, int index);
// Rings and lists: replaces the items (labels with values 0, 1, ...).
int ClearListCtrl(int panel, int control);
int InsertListItem(int panel, int control, int index, const std::string& label, int value);

// Text boxes: appends text (which may hold several lines).
int AppendTextBoxLine(int panel, int control, const std::string& line);

enum CtrlAttr {
    ATTR_DIMMED,
    ATTR_VISIBLE,
    ATTR_LABEL_TEXT,
    ATTR_PRECISION,   // decimals of a double field
    ATTR_TEXT_COLOR,  // 0xRRGGBB
    ATTR_FILL_COLOR,  // progress bars, LEDs (on colour)
    ATTR_HEX_DISPLAY, // integer fields: 1 shows hexadecimal
    ATTR_MIN_VALUE,
    ATTR_MAX_VALUE,
    ATTR_XDIVISIONS, // graphs
    ATTR_YDIVISIONS,
    ATTR_XNAME, // graph axis captions
    ATTR_YNAME,
    ATTR_UNIT, // numeric fields: the unit shown after the value
    ATTR_LEFT, // read only: where the control sits in its panel, in pixels
    ATTR_TOP,
};
int SetCtrlAttribute(int panel, int control, int attr, int value);
int SetCtrlAttribute(int panel, int control, int attr, double value);
int SetCtrlAttribute(int panel, int control, int attr, const std::string& value);
int GetCtrlAttribute(int panel, int control, int attr, int* value);
int GetCtrlAttribute(int panel, int control, int attr, std::string* value);

int SetActiveCtrl(int panel, int control);

// Raises the control's callback with EVENT_COMMIT, as a click or Enter does;
// refused with kUiDimmed while the control (or its panel) is dimmed.
int CommitCtrl(int panel, int control);

// ---- the menu bar ---------------------------------------------------------

enum MenuAttr {
    ATTR_MENU_CHECKED,
    ATTR_MENU_DIMMED,
    ATTR_MENU_INPUT_MODE, // menus and items: 1 enabled, 0 disabled
};
int SetMenuBarAttribute(int menuBar, int item, int attr, int value);
int GetMenuBarAttribute(int menuBar, int item, int attr, int* value);
// Runs an item's callback as choosing it does (refused while it is dimmed).
int ChooseMenuItem(int menuBar, int item, int panel);

// ---- popups ---------------------------------------------------------------

int MessagePopup(const std::string& title, const std::string& message);
// Asks before an action that cannot be taken back: 1 yes, 0 no (No is the
// default button).
int ConfirmPopup(const std::string& title, const std::string& message);

// Makes a loaded panel a modal popup: it is shown, and until RemovePopup
// (or DiscardPanel) the user's commits and menu choices reach it alone;
// commits elsewhere are dropped, and CommitCtrl and ChooseMenuItem answer
// kUiBlockedByPopup. Popups nest.
int InstallPopup(int panel);
int RemovePopup(int panel);
// The innermost popup, or 0.
int ActivePopup();

enum FileSelectResult {
    VAL_NO_FILE_SELECTED = 0,
    VAL_EXISTING_FILE_SELECTED = 1,
    VAL_NEW_FILE_SELECTED = 2,
};
struct FileSelectOptions {
    std::string directory;    // empty: the current directory
    std::string default_spec; // "*.add"
    std::string file_types;   // extra filters, "*.txt;*.dat"
    std::string title;
    std::string button_label; // "select", "save"
    bool restrict_directory = false;
    bool restrict_extension = false;
    bool allow_cancel = true;
    bool allow_make_directory = false;
};
// Returns a FileSelectResult; *path gets the chosen path.
int FileSelectPopup(const FileSelectOptions& options, std::string* path);

// ---- mouse cursor ---------------------------------------------------------

enum MouseCursor { VAL_DEFAULT_CURSOR, VAL_HOUR_GLASS_CURSOR };
void SetMouseCursor(int cursor);

// ---- the standard-output window -------------------------------------------

// printf to the standard-output window (shown on first output) and stderr.
// Any thread may call it (the stream receiver reports an overrun from its
// pool worker): the text is kept under a lock and handed to the
// user-interface thread to be shown.
int Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SetStdioWindowSize(int height, int width);
void SetStdioWindowPosition(int top, int left);
void SetStdioWindowVisibility(bool visible);
bool StdioWindowVisible();
// Everything printed so far (tests read it).
std::string StdioWindowText();
void ClearStdioWindow();
// Waits until the user presses Enter in the window, closes it, or the
// program quits (returns at once when headless or scripted).
void WaitForEnter();

// ---- graphs ---------------------------------------------------------------

enum DataType { VAL_INTEGER, VAL_DOUBLE };
enum PlotStyle { VAL_THIN_LINE, VAL_VERTICAL_BAR };
enum AxisMode { VAL_MANUAL, VAL_AUTOSCALE, VAL_NO_CHANGE };
enum CursorMode { VAL_SNAP_TO_POINT, VAL_FREE_FORM };
enum Axis { VAL_X_AXIS, VAL_Y_AXIS };

// The 16 colours of the PC text palette, by index 0..15, as 0xRRGGBB.
// Every colour argument of the layer (plots, texts, lines, ATTR_TEXT_COLOR,
// ATTR_FILL_COLOR) is 0xRRGGBB: pass palette indices through this.
int PaletteColor(int index);

// Plots y against x (or y against its index). Returns a plot handle > 0.
int PlotXY(int panel, int control, const void* x, const void* y, int n, int xType, int yType,
           int style, int color);
int PlotY(int panel, int control, const void* y, int n, int yType, int style, int color);
int PlotText(int panel, int control, double x, double y, const std::string& text, int color);
int PlotLine(int panel, int control, double x1, double y1, double x2, double y2, int color);
// plot -1 deletes every plot.
int DeleteGraphPlot(int panel, int control, int plot);
int SetAxisRange(int panel, int control, int xMode, double xMin, double xMax, int yMode,
                 double yMin, double yMax);
int GetAxisRange(int panel, int control, double* xMin, double* xMax, double* yMin, double* yMax);
// One axis's scaling mode (VAL_MANUAL or VAL_AUTOSCALE) and current range.
int GetAxisScalingMode(int panel, int control, int axis, int* mode, double* min, double* max);
// Shows or hides the cross-hair of the cursor (a small mark stays).
int SetCursorCrossHair(int panel, int control, int cursor, bool shown);
int GetCursorCrossHair(int panel, int control, int cursor, bool* shown);
int SetCursorMode(int panel, int control, int cursor, int mode);
int GetGraphCursor(int panel, int control, int cursor, double* x, double* y);
int SetGraphCursor(int panel, int control, int cursor, double x, double y);
// Number of plots on the graph (lines, bars, texts and line segments).
int GraphPlotCount(int panel, int control);
// The texts on a graph (PlotText), where they are anchored, and whether the
// whole text shows inside the plot area at the graph's present size.
struct GraphText {
    std::string text;
    double x = 0, y = 0;
    bool inside = false;
};
std::vector<GraphText> GetGraphTexts(int panel, int control);

// Saves a picture of the panel, or of one graph, as PNG (or PDF by the
// path's extension).
int SavePanelImage(int panel, const std::string& path);
int SaveGraphImage(int panel, int control, const std::string& path);
// Prints through the system's print dialog (scripted: to the file the
// script answers with).
int PrintPanel(int panel);
int PrintGraph(int panel, int control);

} // namespace ui
