#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

// A window described as data: its own properties and one row per control, in creation order
// (a parent always comes before its children). A toolkit's builder makes the real controls
// from these rows; the window's logic lives in its presenter and addresses the controls by
// their given names.

enum class ControlKind {
    Label,
    Edit,     // single-line edit
    CheckBox, // caption to the right of the box
    Button,
    GroupBox,
    UpDown,   // two arrow buttons, no text of their own, no wrap-around
    TrackBar, // a thumb on a bar with tick marks
    Menu,     // the window's menu bar (no parent) or a menu in it
    MenuItem, // a command in a menu
    Timer,    // a window timer: no visible part
};

// Start state and look of a control (bits).
enum ControlFlag : unsigned {
    Disabled = 1u << 0,   // greyed when created
    Checked = 1u << 1,    // check box ticked when created
    Bold = 1u << 2,       // caption in bold type
    WordWrap = 1u << 3,   // label text wraps at its width
    AutoSize = 1u << 4,   // label sizes itself to its text
    IsDefault = 1u << 5,  // button pressed by Enter
    IsCancel = 1u << 6,   // button pressed by Escape; a close request stands for it too
    Horizontal = 1u << 7, // up-down arrows or track bar laid out left to right
    TicksBelow = 1u << 8, // track bar: a tick mark at every position, below the bar
    Running = 1u << 9,    // timer switched on from creation
    // Button a close request of the window (its close box, the system's close command) stands
    // for where no button answers Escape.
    AnswersClose = 1u << 10,
};

inline constexpr int NotInTabOrder = -1;

struct ControlRow {
    ControlKind kind = ControlKind::Label;
    const char* name = "";   // the given name, also the toolkit's object name
    const char* parent = ""; // given name of the parent; "" is the window itself
    // Position within the parent's client area and size, in pixels at 96 dots per inch. An
    // auto-sized label has no given size (0 x 0); menus, menu items and timers have no place.
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    const char* caption = ""; // caption, design text or design content
    // Place in the tab order among the controls of the same parent; NotInTabOrder for controls
    // that never take the keyboard focus.
    int tabOrder = NotInTabOrder;
    unsigned flags = 0;
    // Up-down and track bar: range and design position; track bar: line and page step and
    // thumb length. Timer: interval in milliseconds.
    int minimum = 0;
    int maximum = 0;
    int position = 0;
    int step = 0;
    int thumbLength = 0;
    unsigned interval = 0;
    // The given name of the handler of the control's event (click, change, tick); "" for none.
    const char* handler = "";
};

// A dialog's push button of the common size, 75 by 25.
constexpr ControlRow DialogButton(const char* name, const char* caption, int left, int top, int tab,
                                  unsigned flags, const char* handler) {
    return {.kind = ControlKind::Button,
            .name = name,
            .left = left,
            .top = top,
            .width = 75,
            .height = 25,
            .caption = caption,
            .tabOrder = tab,
            .flags = flags,
            .handler = handler};
}

enum class BorderStyle {
    Single,   // fixed size, ordinary frame
    Dialog,   // fixed size, dialog frame
    Sizeable, // the ordinary sizeable frame
};

// Title-bar buttons (bits). The close button comes with the system menu.
enum TitleButton : unsigned {
    SystemMenu = 1u << 0,
    MinimizeBox = 1u << 1,
    MaximizeBox = 1u << 2,
};

enum class SizeOf {
    Client, // width and height are those of the client area
    Outer,  // width and height include the frame and the title bar
};

struct WindowRow {
    const char* name = "";
    const char* className = "";
    const char* caption = "";
    SizeOf sizeOf = SizeOf::Client;
    int width = 0;
    int height = 0;
    BorderStyle border = BorderStyle::Single;
    unsigned titleButtons = 0;
    bool centred = true; // placed at the centre of the screen when first shown
    const char* fontName = "MS Sans Serif";
    int fontHeight = -11;  // in pixels; negative: character height without the internal leading
    const char* menu = ""; // given name of the window's menu bar, "" for none
};

struct FormTable {
    WindowRow window;
    std::span<const ControlRow> controls;
};

const FormTable& MainFormTable();    // TfrmMain
const FormTable& KaliFormTable();    // TfrmKali, "Calibrate sensors"
const FormTable& CoefFormTable();    // TfrmCoef, "Coefficients"
const FormTable& OptionsFormTable(); // TfrmOptions, "Misc options"

// The row of the control with this given name, or null.
const ControlRow* FindControl(const FormTable& table, std::string_view name);

// Whether a control of this kind can hold the keyboard focus.
bool TakesFocus(ControlKind kind);
// Whether a control of this kind is a window of its own (menus, menu items and timers are not).
bool IsWindowOfItsOwn(ControlKind kind);

// The controls in a tab order, in the order Tab walks them: the window's own controls by their
// places in the tab order, a group box entered at its place (its controls in their order). Group
// boxes themselves and controls without a place are left out.
std::vector<const ControlRow*> TabSequence(const FormTable& table);

// The controls that are windows of their own (menus, menu items and timers are not), in the
// order they are stacked, topmost first: the children of a parent by their places in the tab
// order, those without a place after them in the table's order, a group box followed at once by
// its own controls. Stacked so, the window's dialog keys walk the tab order.
std::vector<const ControlRow*> ZOrder(const FormTable& table);

// The window's cancel button: the one a close request of the window stands for (the button
// Escape presses, else the one flagged to answer a close request); null for none.
const ControlRow* CancelButton(const FormTable& table);

// The window's client area as the table was drawn: a table that gives the outer size measured
// it with the frame of the desktop it was drawn on, 4-pixel borders and a 19-pixel caption.
struct ClientArea {
    int width = 0;
    int height = 0;
};
ClientArea DrawnClientArea(const WindowRow& window);

// The room to the right of a control (a label that sizes itself to its text, say), from its
// left edge, as the table lays the window out: to the right edge of its parent's area (a group
// box's, or the window's client area), and to the nearest control of the same parent that
// stands beside it (starts right of the control's given width and shares a line with it). A
// control without a given height counts as one line of the window's font.
struct RoomToTheRight {
    int toEdge = 0;
    bool edgeIsGroupBox = false; // the edge is a group box's frame, not the window's
    std::optional<int> toControl;
};
RoomToTheRight RoomRightOf(const FormTable& table, const ControlRow& row);
