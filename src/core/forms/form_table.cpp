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

void appendTabSequence(const FormTable& table, std::string_view parent,
                       std::vector<const ControlRow*>& order) {
    std::vector<const ControlRow*> rows;
    for (const ControlRow& row : table.controls) {
        if (parent == row.parent && row.tabOrder != NotInTabOrder) {
            rows.push_back(&row);
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const ControlRow* a, const ControlRow* b) {
        return a->tabOrder < b->tabOrder;
    });
    for (const ControlRow* row : rows) {
        if (row->kind == ControlKind::GroupBox) {
            appendTabSequence(table, row->name, order);
        } else {
            order.push_back(row);
        }
    }
}

} // namespace

std::vector<const ControlRow*> TabSequence(const FormTable& table) {
    std::vector<const ControlRow*> order;
    appendTabSequence(table, "", order);
    return order;
}
