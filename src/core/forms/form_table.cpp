#include "core/forms/form_table.h"

const ControlRow* FindControl(const FormTable& table, std::string_view name) {
    for (const ControlRow& row : table.controls) {
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
}
