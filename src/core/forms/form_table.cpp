#include "core/forms/form_table.h"

#include <algorithm>
#include <cstdlib>

const ControlRow* FindControl(const FormTable& table, std::string_view name) {
    for (const ControlRow& row : table.controls) {
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
}

bool IsWindowOfItsOwn(ControlKind kind) {
    return kind != ControlKind::Menu && kind != ControlKind::MenuItem && kind != ControlKind::Timer;
}

bool TakesFocus(ControlKind kind) {
    switch (kind) {
    case ControlKind::Edit:
    case ControlKind::CheckBox:
    case ControlKind::Button:
    case ControlKind::UpDown:
    case ControlKind::TrackBar:
        return true;
    default:
        return false;
    }
}

namespace {

// The controls of one parent that have a place in the tab order, in that order.
std::vector<const ControlRow*> childrenInTabOrder(const FormTable& table, std::string_view parent) {
    std::vector<const ControlRow*> rows;
    for (const ControlRow& row : table.controls) {
        if (parent == row.parent && row.tabOrder != NotInTabOrder) {
            rows.push_back(&row);
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const ControlRow* a, const ControlRow* b) {
        return a->tabOrder < b->tabOrder;
    });
    return rows;
}

enum class GroupBoxes { Left, Kept };

// The controls depth first: the window's own children in the order `children` gives, a group
// box entered where it stands (kept in the sequence itself, or left out), its children in that
// order too.
std::vector<const ControlRow*>
walkGroups(const FormTable& table,
           std::vector<const ControlRow*> (*children)(const FormTable&, std::string_view),
           GroupBoxes groupBoxes) {
    // The parents being walked, innermost last, each with the index of its next child.
    struct Level {
        std::vector<const ControlRow*> rows;
        std::size_t next = 0;
    };
    std::vector<Level> levels;
    levels.push_back({children(table, ""), 0});
    std::vector<const ControlRow*> order;
    while (!levels.empty()) {
        if (levels.back().next == levels.back().rows.size()) {
            levels.pop_back();
            continue;
        }
        const ControlRow* row = levels.back().rows[levels.back().next++];
        const bool group = row->kind == ControlKind::GroupBox;
        if (!group || groupBoxes == GroupBoxes::Kept) {
            order.push_back(row);
        }
        if (group) {
            levels.push_back({children(table, row->name), 0});
        }
    }
    return order;
}

} // namespace

std::vector<const ControlRow*> TabSequence(const FormTable& table) {
    return walkGroups(table, childrenInTabOrder, GroupBoxes::Left);
}

namespace {

// The controls of one parent in the order they are stacked: by their places in the tab order,
// those without a place after them in the table's order.
std::vector<const ControlRow*> childrenStacked(const FormTable& table, std::string_view parent) {
    std::vector<const ControlRow*> children;
    for (const ControlRow& row : table.controls) {
        if (IsWindowOfItsOwn(row.kind) && parent == row.parent) {
            children.push_back(&row);
        }
    }
    std::stable_sort(children.begin(), children.end(),
                     [](const ControlRow* a, const ControlRow* b) {
                         const bool aPlaced = a->tabOrder != NotInTabOrder;
                         const bool bPlaced = b->tabOrder != NotInTabOrder;
                         if (aPlaced != bPlaced) {
                             return aPlaced;
                         }
                         return aPlaced && a->tabOrder < b->tabOrder;
                     });
    return children;
}

// The drawn frame of a table that gives the outer size.
constexpr int DrawnBorder = 4;
constexpr int DrawnCaption = 19;

} // namespace

std::vector<const ControlRow*> ZOrder(const FormTable& table) {
    return walkGroups(table, childrenStacked, GroupBoxes::Kept);
}

const ControlRow* CancelButton(const FormTable& table) {
    const ControlRow* answersClose = nullptr;
    for (const ControlRow& row : table.controls) {
        if (row.kind != ControlKind::Button) {
            continue;
        }
        if ((row.flags & IsCancel) != 0u) {
            return &row;
        }
        if ((row.flags & AnswersClose) != 0u && answersClose == nullptr) {
            answersClose = &row;
        }
    }
    return answersClose;
}

ClientArea DrawnClientArea(const WindowRow& window) {
    if (window.sizeOf == SizeOf::Outer) {
        return {window.width - 2 * DrawnBorder, window.height - 2 * DrawnBorder - DrawnCaption};
    }
    return {window.width, window.height};
}

RoomToTheRight RoomRightOf(const FormTable& table, const ControlRow& row) {
    RoomToTheRight room;
    if (const ControlRow* parent = FindControl(table, row.parent)) {
        room.toEdge = parent->width - row.left;
        room.edgeIsGroupBox = parent->kind == ControlKind::GroupBox;
    } else {
        room.toEdge = DrawnClientArea(table.window).width - row.left;
    }
    const int lineHeight = std::abs(table.window.fontHeight);
    const int top = row.top;
    const int bottom = row.top + (row.height > 0 ? row.height : lineHeight);
    for (const ControlRow& other : table.controls) {
        if (&other == &row || !IsWindowOfItsOwn(other.kind) ||
            std::string_view(other.parent) != row.parent) {
            continue;
        }
        const bool sharesALine = other.top < bottom && other.top + other.height > top;
        if (sharesALine && other.left >= row.left + row.width) {
            const int distance = other.left - row.left;
            room.toControl = room.toControl ? std::min(*room.toControl, distance) : distance;
        }
    }
    return room;
}
