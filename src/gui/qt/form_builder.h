#pragma once

#include "core/forms/form_table.h"

#include <QString>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QMainWindow;
class QMenu;
class QWidget;
class WindowTimer;

// The real controls of a window built from its table, found by their given names.
struct BuiltForm {
    // The area the table's positions are measured in: the window itself, or a main window's
    // central widget.
    QWidget* client = nullptr;
    std::map<std::string, QWidget*, std::less<>> controls;
    std::map<std::string, QMenu*, std::less<>> menus;
    std::map<std::string, QAction*, std::less<>> items;
    std::map<std::string, WindowTimer*, std::less<>> timers;
    // The controls that take the keyboard focus, in their given tab order across the window.
    std::vector<QWidget*> tabOrder;
    // The button Escape and the close box stand for, "" for none.
    std::string cancelButton;
};

// Set on an edit that shows a filled text from its start.
inline constexpr const char* ShowTextFromStartProperty = "quelmorShowTextFromStart";

// Builds a dialog's controls (and timers) from its table into `window`, with the window's own
// properties and the Qt adjustments; the controls' events are not connected yet.
BuiltForm BuildForm(const FormTable& table, QWidget& window);
// The same for a main window: the controls go into a central widget of the table's client size,
// the menu into the window's menu bar.
BuiltForm BuildForm(const FormTable& table, QMainWindow& window);

// Connects every control's event that has a handler in the table to `event`, called with the
// control's given name: a check box's toggle, an edit's change, an up-down's step, a button's
// click, a menu item, a timer's tick, and the track bar's change, scroll actions and release.
void ForwardEvents(const FormTable& table, const BuiltForm& form,
                   const std::function<void(std::string_view control)>& event);
