// State shared by the layer's source files. Not for the program.
#pragma once

#include <QPointer>
#include <QWidget>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/uir_model.h"
#include "platform/ui/userint.h"

class QLabel;
class QMenuBar;
class QVBoxLayout;

namespace ui::detail {

class PanelWindow;
class GraphControl;

struct ControlState {
    const uir::Control* def = nullptr;
    QPointer<QWidget> widget;
    QPointer<QLabel> caption; // the label beside the widget, if any
    ControlCallback callback = nullptr;
    bool dimmed = false; // the control's own dimming; the panel's comes on top
};

struct PanelState {
    int handle = 0;
    int parent = 0;
    std::shared_ptr<const uir::File> file; // keeps def alive
    const uir::Panel* def = nullptr;
    QPointer<PanelWindow> window;
    QPointer<QVBoxLayout> child_area;
    PanelCallback callback = nullptr;
    int menubar = 0;
    std::map<int, ControlState> controls;
    // A dimmed panel takes no input on its own controls; its child panels
    // and its menu bar stay live (a test bench dims its panel while a child
    // panel asks the user something).
    bool dimmed = false;
};

// Enables a control's widget unless it or its panel is dimmed.
void apply_dimming(const PanelState& panel, ControlState& control);

PanelState* find_panel(int handle);
ControlState* find_control(int panel, int control, int* error);
// Most recently loaded panel of that resource, or nullptr.
PanelState* latest_panel(int resource);
// Every loaded panel, by handle.
std::map<int, std::unique_ptr<PanelState>>& panels();

// Calls the callbacks, counting nesting so that commits are queued for
// GetUserEvent only while someone may poll for them.
void dispatch_control(PanelState& panel, ControlState& control, int event, int data1 = 0,
                      int data2 = 0);
void dispatch_panel(PanelState& panel, int event);
// True while a modal popup other than `panel` is installed.
bool blocked_by_popup(int panel);
// Drops a discarded panel from the popups.
void forget_popup(int panel);
void dispatch_menu(int menubar, int item, MenuCallback callback, int panel);

// Runs the next line of a running automation script, if any: a program
// waiting for the user's next event lets the script act. False when there
// is none.
bool script_step();
// Runs the script's next line only if it is a quit (see ProcessDrawEvents).
void script_quit_step();
// True while an operation that runs until stopped is under way.
bool running_until_stopped();

// The standard-output window's wait for Enter, shown whatever the
// platform; it also ends when the window is closed or the program quits.
void wait_for_enter_key();
// Ends that wait, if one runs (the program is quitting).
void end_enter_wait();

// True when popups answer from the script rather than showing.
bool popups_scripted();

// Menu bars.
void attach_menubar(PanelState& panel, const std::string& name, QMenuBar* bar);

// The directory that relative resource-file names are resolved against.
std::string project_directory();

// The window that holds a panel's widgets.
class PanelWindow : public QWidget {
  public:
    PanelWindow(int handle, QWidget* parent);
    int handle() const { return handle_; }

  protected:
    void closeEvent(class QCloseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    int handle_;
};

// Builds the widget of one control (and its caption, when it has one).
QWidget* create_control_widget(const uir::Control& def, QLabel** caption);

// Value access on a control's widget; return kUiWrongType when the kind
// does not hold that type.
int widget_set_int(const uir::Control& def, QWidget* w, int value);
int widget_set_double(const uir::Control& def, QWidget* w, double value);
int widget_set_text(const uir::Control& def, QWidget* w, const std::string& value);
int widget_get_int(const uir::Control& def, QWidget* w, int* value);
int widget_get_double(const uir::Control& def, QWidget* w, double* value);
int widget_get_text(const uir::Control& def, QWidget* w, std::string* value);

GraphControl* as_graph(int panel, int control, int* error);

} // namespace ui::detail
