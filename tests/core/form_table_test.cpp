// The four windows' tables: each is a consistent description a builder can make a window from
// (names, parents, places, tab order, default and cancel buttons), and each control's event is
// handled by the window's presenter, and nothing else is.

#include "core/forms/coef_presenter.h"
#include "core/forms/form_table.h"
#include "core/forms/kali_presenter.h"
#include "core/forms/main_presenter.h"
#include "core/forms/options_presenter.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Each parameter of the suite pairs a window's label, which names the test instance, with the
// function returning its table and its presenter's static predicate for event names.
struct Window {
    const char* label;
    const FormTable& (*table)();
    bool (*handles)(std::string_view);
};

// Every TEST_P below runs once for each of these four entries.
const Window Windows[] = {
    {"main", MainFormTable, MainPresenter::HandlesEvent},
    {"kali", KaliFormTable, KaliPresenter::HandlesEvent},
    {"coef", CoefFormTable, CoefPresenter::HandlesEvent},
    {"options", OptionsFormTable, OptionsPresenter::HandlesEvent},
};

class FormTableTest : public ::testing::TestWithParam<Window> {};

// Menus, menu items and timers get no place on screen, so the bounds test skips them and ZOrder
// must leave them out.
bool placed(ControlKind kind) {
    return kind != ControlKind::Menu && kind != ControlKind::MenuItem && kind != ControlKind::Timer;
}

// Rows of these kinds must carry a tab order and all others must hold NotInTabOrder; group boxes
// are in this list although TabSequence is compared without them.
bool focusable(ControlKind kind) {
    switch (kind) {
    case ControlKind::Edit:
    case ControlKind::CheckBox:
    case ControlKind::Button:
    case ControlKind::GroupBox:
    case ControlKind::UpDown:
    case ControlKind::TrackBar:
        return true;
    default:
        return false;
    }
}

// One pass in table order, so a parent is found in seen only if its row came earlier; a parent
// named after its child fails as missing.
TEST_P(FormTableTest, NamesAreUniqueAndParentsComeFirst) {
    const FormTable& table = GetParam().table();
    std::map<std::string, const ControlRow*> seen;
    for (const ControlRow& row : table.controls) {
        ASSERT_NE(std::string(row.name), "");
        EXPECT_NE(std::string(row.name), table.window.name);
        // emplace returns false when the name is already in the map, which catches duplicates.
        EXPECT_TRUE(seen.emplace(row.name, &row).second) << row.name << " twice";
        const std::string parent = row.parent;
        if (parent.empty()) {
            continue;
        }
        const auto found = seen.find(parent);
        ASSERT_NE(found, seen.end()) << row.name << ": parent " << parent << " not before it";
        const ControlKind parentKind = found->second->kind;
        // Menus and menu items may nest only under a Menu, and every other child only under a
        // GroupBox.
        if (row.kind == ControlKind::Menu || row.kind == ControlKind::MenuItem) {
            EXPECT_EQ(parentKind, ControlKind::Menu) << row.name;
        } else {
            EXPECT_EQ(parentKind, ControlKind::GroupBox) << row.name;
        }
    }
    // A non-empty menu name on the window must name a top-level Menu row.
    if (*table.window.menu) {
        const ControlRow* menu = FindControl(table, table.window.menu);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->kind, ControlKind::Menu);
        EXPECT_STREQ(menu->parent, "");
    }
}

// Positions are relative to the parent: a group box's size bounds its children, and the window's
// size bounds top-level rows. For example, left 10 and width 50 inside a group 60 wide passes,
// since 10 + 50 = 60.
TEST_P(FormTableTest, ControlsLieWithinTheirParents) {
    const FormTable& table = GetParam().table();
    for (const ControlRow& row : table.controls) {
        if (!placed(row.kind)) {
            continue;
        }
        int width = table.window.width;
        int height = table.window.height;
        if (*row.parent) {
            const ControlRow* parent = FindControl(table, row.parent);
            ASSERT_NE(parent, nullptr);
            width = parent->width;
            height = parent->height;
        }
        EXPECT_GE(row.left, 0) << row.name;
        EXPECT_GE(row.top, 0) << row.name;
        EXPECT_LE(row.left + row.width, width) << row.name;
        EXPECT_LE(row.top + row.height, height) << row.name;
        // Only a label may leave its size to its text.
        if (row.width == 0 || row.height == 0) {
            EXPECT_EQ(row.kind, ControlKind::Label) << row.name;
            EXPECT_TRUE(row.flags & AutoSize) << row.name;
        }
    }
}

// Tab orders are grouped by parent name, with the empty name for the window's own controls. Each
// group must be exactly 0 to n-1: {0,1,2} passes, {0,0,1} fails the distinct count and {0,2,3}
// fails both ends.
TEST_P(FormTableTest, TabOrderRunsWithoutGapsAmongSiblings) {
    const FormTable& table = GetParam().table();
    std::map<std::string, std::vector<int>> orders; // by parent
    for (const ControlRow& row : table.controls) {
        if (focusable(row.kind)) {
            // The assertion stops the test, so NotInTabOrder never reaches the lists checked
            // below.
            ASSERT_NE(row.tabOrder, NotInTabOrder) << row.name;
            orders[row.parent].push_back(row.tabOrder);
        } else {
            EXPECT_EQ(row.tabOrder, NotInTabOrder) << row.name;
        }
    }
    for (const auto& [parent, list] : orders) {
        const std::set<int> distinct(list.begin(), list.end());
        EXPECT_EQ(distinct.size(), list.size()) << "within " << parent;
        EXPECT_EQ(*distinct.begin(), 0) << "within " << parent;
        EXPECT_EQ(*distinct.rbegin(), static_cast<int>(list.size()) - 1) << "within " << parent;
    }
}

// A window has at most one default and one cancel button, and those flags appear only on buttons.
// Up-down and track bar rows need minimum < maximum with the position between them, inclusive.
// Timers need a positive interval.
TEST_P(FormTableTest, DefaultCancelAndRangesAreWellFormed) {
    const FormTable& table = GetParam().table();
    int defaults = 0;
    int cancels = 0;
    for (const ControlRow& row : table.controls) {
        if (row.flags & (IsDefault | IsCancel)) {
            EXPECT_EQ(row.kind, ControlKind::Button) << row.name;
        }
        defaults += (row.flags & IsDefault) ? 1 : 0;
        cancels += (row.flags & IsCancel) ? 1 : 0;
        if (row.kind == ControlKind::UpDown || row.kind == ControlKind::TrackBar) {
            EXPECT_LT(row.minimum, row.maximum) << row.name;
            EXPECT_GE(row.position, row.minimum) << row.name;
            EXPECT_LE(row.position, row.maximum) << row.name;
        }
        if (row.kind == ControlKind::Timer) {
            EXPECT_GT(row.interval, 0u) << row.name;
        }
    }
    EXPECT_LE(defaults, 1);
    EXPECT_LE(cancels, 1);
}

TEST_P(FormTableTest, EveryEventHasItsHandlerAndOnlyThose) {
    const Window& window = GetParam();
    for (const ControlRow& row : window.table().controls) {
        // A non-empty handler name on a row must match exactly the names the presenter accepts.
        EXPECT_EQ(window.handles(row.name), *row.handler != '\0') << row.name;
    }
    // The window's own name and an unknown name must both be refused.
    EXPECT_FALSE(window.handles(window.table().window.name));
    EXPECT_FALSE(window.handles("no such control"));
}

// ZOrder must list each placed row once, never a child before its parent. Leaving out group boxes
// and rows outside the tab order must reproduce TabSequence, in the same order.
TEST_P(FormTableTest, StackingWalksTheTabOrderWithEveryControlUnderItsParent) {
    const FormTable& table = GetParam().table();
    const std::vector<const ControlRow*> stacked = ZOrder(table);
    std::set<std::string_view> seen;
    std::vector<const ControlRow*> tabStops;
    for (const ControlRow* row : stacked) {
        EXPECT_TRUE(placed(row->kind)) << row->name;
        EXPECT_TRUE(seen.insert(row->name).second) << row->name << " twice";
        if (*row->parent) {
            // A group box's controls follow it at once, before any sibling of the box.
            EXPECT_TRUE(seen.contains(row->parent)) << row->name;
        }
        if (row->kind != ControlKind::GroupBox && row->tabOrder != NotInTabOrder) {
            tabStops.push_back(row);
        }
    }
    // Counting the placed rows in the table shows that ZOrder drops none of them.
    std::size_t windows = 0;
    for (const ControlRow& row : table.controls) {
        windows += placed(row.kind) ? 1 : 0;
    }
    EXPECT_EQ(stacked.size(), windows);
    EXPECT_EQ(tabStops, TabSequence(table));
}

// Instances are named by label, so a failure shows which window, such as main or kali.
INSTANTIATE_TEST_SUITE_P(Windows, FormTableTest, ::testing::ValuesIn(Windows),
                         [](const auto& instance) { return std::string(instance.param.label); });

// Lookup is by exact name: the prefix "trbMBM" finds nothing, and a name from the main table is
// not found in the kali table.
TEST(FormTable, FindControlFindsByGivenNameOnly) {
    const ControlRow* row = FindControl(MainFormTable(), "trbMBM3");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->kind, ControlKind::UpDown);
    EXPECT_STREQ(row->handler, "trbMBM3Click");
    EXPECT_EQ(FindControl(MainFormTable(), "trbMBM"), nullptr);
    EXPECT_EQ(FindControl(KaliFormTable(), "trbMBM3"), nullptr);
}

// Turns the rows into strings so a mismatch prints readable names.
std::vector<std::string> names(const std::vector<const ControlRow*>& rows) {
    std::vector<std::string> out;
    for (const ControlRow* row : rows) {
        out.emplace_back(row->name);
    }
    return out;
}

// Each group box is followed at once by its children. Within a level, tab stops come in tab order
// and rows outside it, here the labels, come after them: Label2 ends its group and Label3 ends the
// window.
TEST(FormTable, ControlsAreStackedGroupByGroupInTabOrderTheRestLast) {
    EXPECT_EQ(names(ZOrder(KaliFormTable())),
              (std::vector<std::string>{
                  "btnOK",     "GroupBox1", "cbx1",     "lblR1",     "GroupBox2", "cbx2",
                  "lblR2",     "GroupBox3", "cbx3",     "lblR3",     "GroupBox4", "btnTlow",
                  "btnTmid",   "btnThigh",  "edtThigh", "edtTmid",   "edtTlow",   "Label2",
                  "GroupBox5", "cbx4",      "lblR4",    "btnCancel", "Label3"}));
    EXPECT_EQ(
        names(ZOrder(OptionsFormTable())),
        (std::vector<std::string>{"btnOK", "btnCancel", "btnApply", "GroupBox1", "trbTimeMess",
                                  "lblTimeMess", "cbxMini", "cbxShowWarning"}));
}

// Main has no cancel button; a null result is compared as the empty string.
TEST(FormTable, TheCancelButtonIsTheOneACloseRequestStandsFor) {
    struct Case {
        const FormTable& (*table)();
        const char* cancel; // "" for none
    };
    const Case cases[] = {
        {MainFormTable, ""},
        {KaliFormTable, "btnCancel"}, // answers no Escape, but closing cancels
        {CoefFormTable, "btnCancel"},
        {OptionsFormTable, "btnCancel"},
    };
    for (const Case& c : cases) {
        const ControlRow* cancel = CancelButton(c.table());
        EXPECT_STREQ(cancel != nullptr ? cancel->name : "", c.cancel) << c.table().window.name;
    }
    // The button Escape presses wins over one that only answers a close request; a row that is
    // no button is never the cancel button.
    const auto rows = std::to_array<ControlRow>({
        {.kind = ControlKind::CheckBox, .name = "box", .flags = IsCancel},
        {.kind = ControlKind::Button, .name = "closes", .flags = AnswersClose},
        {.kind = ControlKind::Button, .name = "escape", .flags = IsCancel},
    });
    // The window part is left empty, so only these rows take part.
    const FormTable table{.window = {}, .controls = rows};
    ASSERT_NE(CancelButton(table), nullptr);
    EXPECT_STREQ(CancelButton(table)->name, "escape");
    // first(2) drops "escape", leaving only the button that answers a close request.
    const FormTable closeOnly{.window = {}, .controls = std::span(rows).first(2)};
    ASSERT_NE(CancelButton(closeOnly), nullptr);
    EXPECT_STREQ(CancelButton(closeOnly)->name, "closes");
}

// Each case gives the distance to the parent's right edge, whether that parent is a group box, and
// the distance to a control beside it, or nullopt when none is beside it.
TEST(FormTable, TheRoomRightOfAControlEndsAtTheControlBesideItOrItsParentsEdge) {
    struct Case {
        const FormTable& (*table)();
        const char* control;
        int toEdge;
        bool edgeIsGroupBox;
        std::optional<int> toControl;
    };
    const Case cases[] = {
        // The prompt at the window's top left, beside the "Calibrate" group at 160.
        {KaliFormTable, "Label3", 287, false, 156},
        // A reading without a given size, one line high, beside its tick box at 124.
        {KaliFormTable, "lblR1", 141, true, 116},
        // The instructions: nothing beside them in their group.
        {KaliFormTable, "Label2", 125, true, std::nullopt},
        {MainFormTable, "lblR1", 53, true, std::nullopt},
        // The up-down to its left and the rows above and below are not beside it.
        {MainFormTable, "lblMBM2", 29, true, std::nullopt},
        {CoefFormTable, "Label5", 145, true, 16},
        // On the window itself: to the client area's edge (of the drawn frame, for a window
        // given by its outer size) or the next button.
        {OptionsFormTable, "cbxMini", 192, false, std::nullopt},
        {CoefFormTable, "btnOK", 231, false, 76},
        // The track bar above it is not beside it.
        {OptionsFormTable, "lblTimeMess", 230, true, std::nullopt},
    };
    // The trace names the control, so a failing case can be told apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        const ControlRow* row = FindControl(c.table(), c.control);
        ASSERT_NE(row, nullptr);
        const RoomToTheRight room = RoomRightOf(c.table(), *row);
        EXPECT_EQ(room.toEdge, c.toEdge);
        EXPECT_EQ(room.edgeIsGroupBox, c.edgeIsGroupBox);
        EXPECT_EQ(room.toControl, c.toControl);
    }
}

// The outer size of coef, 319 by 245, loses 4 on each side, and the height loses 19 more: 311 by
// 218. Main's area is checked directly at 419 by 142.
TEST(FormTable, AWindowGivenByItsOuterSizeHasTheClientAreaOfItsDrawnFrame) {
    const ClientArea coef = DrawnClientArea(CoefFormTable().window);
    EXPECT_EQ(coef.width, 319 - 2 * 4);
    EXPECT_EQ(coef.height, 245 - 2 * 4 - 19);
    const ClientArea main = DrawnClientArea(MainFormTable().window);
    EXPECT_EQ(main.width, 419);
    EXPECT_EQ(main.height, 142);
}

} // namespace
