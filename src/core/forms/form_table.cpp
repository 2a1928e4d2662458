#include "core/forms/form_table.h"

#include <algorithm>

const ControlRow* FindControl(const FormTable& table, std::string_view name) {
    for (const ControlRow& row : table.controls) {
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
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

} // namespace

std::vector<const ControlRow*> TabSequence(const FormTable& table) {
    // The parents being walked, innermost last, each with the index of its next child.
    struct Level {
        std::vector<const ControlRow*> rows;
        std::size_t next = 0;
    };
    std::vector<Level> levels;
    levels.push_back({childrenInTabOrder(table, ""), 0});
    std::vector<const ControlRow*> order;
    while (!levels.empty()) {
        if (levels.back().next == levels.back().rows.size()) {
            levels.pop_back();
            continue;
        }
        const ControlRow* row = levels.back().rows[levels.back().next++];
        if (row->kind == ControlKind::GroupBox) {
            levels.push_back({childrenInTabOrder(table, row->name), 0});
        } else {
            order.push_back(row);
        }
    }
    return order;
}
