/*
 * Describes the main window as a constant table of control rows that MainFormTable hands out.
 * Small constexpr builders fill the fields each kind repeats, and the Controls array lists the
 * four group boxes, each channel's check box, labels and up-down, then the menu tree and the three
 * timers. Rows point to their parent by name, so a parent string must match another row's name;
 * the menus nest the same way under MainMenu1, which the window names as its menu. Each handler
 * string names the method that control's event runs.
 */
#include "core/forms/form_table.h"
#include "core/forms/program_texts.h"

#include <array>

// The main window: four group boxes side by side, one row per channel in each (switch, raw
// reading, temperature, sensor number), under the main menu. Rows of channel n at top
// 24, 52, 80 and 108 within each box.
namespace {

using enum ControlKind;

// Every box sits at top 4 and is 133 high, so the four line up in one row ending at 137, inside
// the 142-high client area. Only left, width, caption and tab order vary: the right edges come to
// 85, 149, 333 and 417, each 3 short of the next box.
constexpr ControlRow box(const char* name, const char* caption, int left, int width, int tab) {
    return {.kind = GroupBox,
            .name = name,
            .left = left,
            .top = 4,
            .width = width,
            .height = 133,
            .caption = caption,
            .tabOrder = tab};
}

// Labels give no size or caption: AutoSize lets the text set the size, and FormCreate writes the
// text, blanking lblR and lblT and setting lblMBM to the sensor number.
constexpr ControlRow label(const char* name, const char* parent, int left, int top) {
    return {
        .kind = Label, .name = name, .parent = parent, .left = left, .top = top, .flags = AutoSize};
}

// Check boxes always go into GroupBox1 at left 8, so a channel's row differs only in top, caption,
// tab order and handler.
constexpr ControlRow check(const char* name, const char* caption, int top, int tab,
                           const char* handler) {
    return {.kind = CheckBox,
            .name = name,
            .parent = "GroupBox1",
            .left = 8,
            .top = top,
            .width = 65,
            .height = 17,
            .caption = caption,
            .tabOrder = tab,
            .handler = handler};
}

// The range 1 to 32, starting at 1, bounds the sensor number that trbMBMClick casts to uint8_t. At
// left 8 and width 37, the arrows end at 45, clear of the lblMBM label at left 52.
constexpr ControlRow upDown(const char* name, int top, int tab, const char* handler) {
    return {.kind = UpDown,
            .name = name,
            .parent = "GroupBox4",
            .left = 8,
            .top = top,
            .width = 37,
            .height = 16,
            .tabOrder = tab,
            .flags = Horizontal,
            .minimum = 1,
            .maximum = 32,
            .position = 1,
            .handler = handler};
}

constexpr ControlRow menu(const char* name, const char* parent, const char* caption) {
    return {.kind = Menu, .name = name, .parent = parent, .caption = caption};
}

// Items carry the handler; the menu rows above them run none.
constexpr ControlRow item(const char* name, const char* parent, const char* caption,
                          const char* handler) {
    return {
        .kind = MenuItem, .name = name, .parent = parent, .caption = caption, .handler = handler};
}

// Timers have no parent or geometry. FormCreate later overwrites tmrReadTemp's interval with
// TimeMess times 1000 and enables it, so its 2000 and 0 flags only hold until start-up.
constexpr ControlRow timer(const char* name, unsigned interval, unsigned flags,
                           const char* handler) {
    return {.kind = Timer, .name = name, .flags = flags, .interval = interval, .handler = handler};
}

// Tab orders count from 0 within each parent. A channel's row top is 24 + 28·(n−1): channel 3
// gives 24 + 56 = 80, the same in every box.
constexpr auto Controls = std::to_array<ControlRow>({
    box("GroupBox1", "Active", 4, 81, 0),
    box("GroupBox2", "Raw data", 88, 61, 1),
    box("GroupBox3", "Temperatures", 152, 181, 2),
    box("GroupBox4", "Sensor no.", 336, 81, 3),

    check("cbxActive1", "Sensor 1", 24, 0, "cbxActive1Click"),
    check("cbxActive2", "Sensor 2", 52, 1, "cbxActive2Click"),
    check("cbxActive3", "Sensor 3", 80, 2, "cbxActive3Click"),
    check("cbxActive4", "Sensor 4", 108, 3, "cbxActive4Click"),

    label("lblR1", "GroupBox2", 8, 24),
    label("lblR2", "GroupBox2", 8, 52),
    label("lblR3", "GroupBox2", 8, 80),
    label("lblR4", "GroupBox2", 8, 108),

    label("lblT1", "GroupBox3", 8, 24),
    label("lblT2", "GroupBox3", 8, 52),
    label("lblT3", "GroupBox3", 8, 80),
    label("lblT4", "GroupBox3", 8, 108),

    upDown("trbMBM1", 24, 0, "trbMBM1Click"),
    label("lblMBM1", "GroupBox4", 52, 24),
    upDown("trbMBM2", 52, 1, "trbMBM2Click"),
    label("lblMBM2", "GroupBox4", 52, 52),
    upDown("trbMBM3", 80, 2, "trbMBM3Click"),
    label("lblMBM3", "GroupBox4", 52, 80),
    upDown("trbMBM4", 108, 3, "trbMBM4Click"),
    label("lblMBM4", "GroupBox4", 52, 108),

    // No caption has an accelerator letter and no item a shortcut.
    menu("MainMenu1", "", ""),
    menu("mnuFile", "MainMenu1", "File"),
    item("Beenden1", "mnuFile", "Exit", "Beenden1Click"),
    menu("mnuOptionen", "MainMenu1", "Options"),
    item("mnuCalibrate", "mnuOptionen", "Calibrate...", "mnuCalibrateClick"),
    item("Koeffizienten1", "mnuOptionen", "Coefficients...", "Koeffizienten1Click"),
    item("mnuMisc", "mnuOptionen", "Misc options...", "mnuMiscClick"),
    menu("mnuHelp", "MainMenu1", "Help"),
    item("mnuWebsite", "mnuHelp", "Website", "mnuWebsiteClick"),
    item("mnuDraventOrg", "mnuHelp", HomePageAddress, "mnuDraventOrgClick"),

    // The sampling timers run from creation; start-up sets the readout timer's interval from
    // the settings and switches it on.
    timer("tmrReadVal1", 10, Running, "tmrReadVal1Timer"),
    timer("tmrReadVal2", 10, Running, "tmrReadVal2Timer"),
    timer("tmrReadTemp", 2000, 0, "tmrReadTempTimer"),
});

} // namespace

// Built once, on the first call, as a function-local static and returned by reference. Single
// border with only the system menu and minimize box, so the window has no maximize button.
const FormTable& MainFormTable() {
    static const FormTable table{
        .window = {.name = "frmMain",
                   .className = "TfrmMain",
                   .caption = ApplicationTitle,
                   .sizeOf = SizeOf::Client,
                   .width = 419,
                   .height = 142,
                   .border = BorderStyle::Single,
                   .titleButtons = SystemMenu | MinimizeBox,
                   .menu = "MainMenu1"},
        .controls = Controls,
    };
    return table;
}
