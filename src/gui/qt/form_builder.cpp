/*
 * Turns a form table into live Qt widgets. BuildForm applies the window row (name, title, flags,
 * font) and sizes either the window or a main window's central widget. Then buildControls walks
 * the control rows once, in table order, making timers, menus, menu items and widgets and
 * recording each by name in BuiltForm. The table's Qt adjustments then resize or align the
 * controls already made, and z-order and tab order are set last. ForwardEvents runs afterwards on
 * the finished BuiltForm and connects each control that has a handler to one callback, which
 * receives the control's name.
 */
#include "gui/qt/form_builder.h"

#include "gui/qt/form_font.h"
#include "gui/qt/motif_hints.h"
#include "gui/qt/qt_adjustments.h"
#include "gui/qt/text_fit.h"
#include "gui/qt/track_bar.h"
#include "gui/qt/up_down.h"
#include "gui/qt/window_timer.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <optional>

namespace {

// Table strings are read as null-terminated UTF-8.
QString fromTable(const char* text) {
    return QString::fromUtf8(text);
}

// Linear search over the table's Qt adjustments. It returns the first row matching both control
// and kind, or nullopt when none does, so a control with duplicate rows of one kind only ever gets
// the first.
std::optional<AdjustmentRow> adjustment(const FormTable& table, std::string_view control,
                                        Adjustment what) {
    for (const AdjustmentRow& row : QtAdjustments(table)) {
        if (row.what == what && control == row.control) {
            return row;
        }
    }
    return std::nullopt;
}

// The flags are built bit by bit from the row. For example, a fixed-border dialog row whose
// titleButtons hold SystemMenu alone gives Dialog | CustomizeWindowHint | WindowTitleHint |
// WindowSystemMenuHint | WindowCloseButtonHint, with no minimize or maximize button.
Qt::WindowFlags windowFlags(const WindowRow& window, bool dialog) {
    Qt::WindowFlags flags = dialog ? Qt::Dialog : Qt::Window;
    if (window.border != BorderStyle::Sizeable) {
        flags |= Qt::CustomizeWindowHint; // only the title-bar buttons the table gives
    }
    flags |= Qt::WindowTitleHint;
    if ((window.titleButtons & SystemMenu) != 0u) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if ((window.titleButtons & MinimizeBox) != 0u) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    if ((window.titleButtons & MaximizeBox) != 0u) {
        flags |= Qt::WindowMaximizeButtonHint;
    }
    return flags;
}

void applyWindow(const FormTable& table, QWidget& window, bool dialog) {
    const WindowRow& row = table.window;
    window.setObjectName(fromTable(row.name));
    window.setWindowTitle(fromTable(row.caption));
    window.setWindowFlags(windowFlags(row, dialog));
    KeepMotifHints(window, row);
    // The font adjustment is looked up under the window's own name, and its value a becomes the
    // point size on the family FormFont picks. For example, a = 10 gives that family at 10 points
    // instead of the usual 8.
    if (const auto font = adjustment(table, row.name, Adjustment::FormFont)) {
        QFont f = FormFont();
        f.setPointSize(font->a);
        window.setFont(f);
    }
}

QSize clientSize(const FormTable& table) {
    const ClientArea area = DrawnClientArea(table.window);
    return {area.width, area.height};
}

// The width a control needs for its caption. A check box needs its tick box, the gap and the
// text; the focus frame drawn around the text may touch its edge.
int captionWidth(const QWidget* control) {
    // For a check box, the style's contents rectangle gives the x where the text starts, and the
    // text's advance is added to it. For example, text starting at 20 with an advance of 60 needs
    // 80. Other controls use their size hint.
    if (const auto* box = qobject_cast<const QCheckBox*>(control)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const int textLeft =
            box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).left();
        return textLeft + box->fontMetrics().horizontalAdvance(box->text());
    }
    return control->sizeHint().width();
}

// Only ever widens, and never beyond maxWidth. For example, needed 140, current width 100 and max
// 120 give 120; a control already 150 wide keeps 150.
void fitWidth(QWidget* control, int maxWidth) {
    const int needed = captionWidth(control);
    if (needed > control->width()) {
        control->resize(std::min(needed, maxWidth), control->height());
    }
}

// Keeps the label's height fixed throughout. It first widens the label one pixel at a time, up to
// maxWidth, until the wrapped text fits that height. If the text still overflows, the font shrinks
// in half-point steps until it fits or reaches 6 points, e.g. 8, 7.5, 7, 6.5, 6 and then stops.
void fitWrapped(QLabel* label, int maxWidth) {
    const auto fits = [label](int width) {
        return label->heightForWidth(width) <= label->height();
    };
    int width = label->width();
    while (!fits(width) && width < maxWidth) {
        ++width;
    }
    label->resize(width, label->height());
    QFont font = label->font();
    while (!fits(width) && font.pointSizeF() > 6) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        label->setFont(font);
    }
}

// The right edge a label that grows to the left keeps to: the control beside it.
int leftGrowthEdge(const FormTable& table, const ControlRow& row) {
    // Uses the distance to the nearest control on the right when there is one, else the distance
    // to the parent's edge. For example, left 10 with a control 90 pixels away gives an edge at
    // 100.
    const RoomToTheRight room = RoomRightOf(table, row);
    return row.left + room.toControl.value_or(room.toEdge);
}

// Keeps the wider of the current width and the size hint, then moves the left edge so the right
// edge does not pass rightEdge. The label is never moved right of its current x. For example, x
// 50, width 80 and rightEdge 120 give x 40.
void growLeft(QLabel* label, int rightEdge) {
    const int width = std::max(label->width(), label->sizeHint().width());
    label->setGeometry(std::min(label->x(), rightEdge - width), label->y(), width, label->height());
}

// The widget already has its parent, so the table's coordinates are relative to that parent.
template <class W> W* place(W* widget, const ControlRow& row) {
    widget->setObjectName(fromTable(row.name));
    widget->setGeometry(row.left, row.top, row.width, row.height);
    return widget;
}

// An auto-sized single-line label becomes a FittedLabel that is given a width limit instead of the
// row's size. Wrapped or fixed labels keep the table's exact geometry.
QWidget* makeLabel(const FormTable& table, const ControlRow& row, QWidget* parent) {
    if (((row.flags & AutoSize) != 0u) && ((row.flags & WordWrap) == 0u)) {
        // A label that grows to the left may take the room from its parent's left edge.
        const int maxWidth = adjustment(table, row.name, Adjustment::GrowLeft)
                                 ? leftGrowthEdge(table, row)
                                 : QtWidthWithin(table, row);
        auto* label = new FittedLabel(parent, fromTable(row.name), row.left, row.top, maxWidth);
        label->setFittedText(fromTable(row.caption));
        return label;
    }
    auto* label = place(new QLabel(parent), row);
    label->setText(fromTable(row.caption));
    label->setWordWrap((row.flags & WordWrap) != 0);
    return label;
}

// Menus, menu items and timers return nullptr here; buildControls handles them itself before it
// would reach this call.
QWidget* makeControl(const FormTable& table, const ControlRow& row, QWidget* parent) {
    switch (row.kind) {
    case ControlKind::Label:
        return makeLabel(table, row, parent);
    case ControlKind::Edit: {
        auto* edit = place(new NumberEdit(parent), row);
        edit->setText(fromTable(row.caption));
        return edit;
    }
    case ControlKind::CheckBox: {
        auto* box = place(new QCheckBox(fromTable(row.caption), parent), row);
        box->setChecked((row.flags & Checked) != 0);
        return box;
    }
    case ControlKind::Button: {
        auto* button = place(new QPushButton(fromTable(row.caption), parent), row);
        button->setDefault((row.flags & IsDefault) != 0);
        if ((row.flags & Bold) != 0u) {
            QFont font = button->font();
            font.setBold(true);
            button->setFont(font);
        }
        return button;
    }
    case ControlKind::GroupBox:
        return place(new QGroupBox(fromTable(row.caption), parent), row);
    case ControlKind::UpDown: {
        auto* upDown = new UpDown(parent);
        upDown->setRange(row.minimum, row.maximum);
        upDown->setPosition(row.position);
        return place(upDown, row);
    }
    case ControlKind::TrackBar: {
        auto* bar = place(new TrackBar(parent), row);
        // A row without the Horizontal flag is vertical. Single and page steps both use row.step,
        // and when ticks are asked for they mark every value.
        bar->setOrientation((row.flags & Horizontal) != 0u ? Qt::Horizontal : Qt::Vertical);
        bar->setRange(row.minimum, row.maximum);
        bar->setValue(row.position);
        bar->setSingleStep(row.step);
        bar->setPageStep(row.step);
        if ((row.flags & TicksBelow) != 0u) {
            bar->setTickPosition(QSlider::TicksBelow);
            bar->setTickInterval(1);
        }
        return bar;
    }
    case ControlKind::Menu:
    case ControlKind::MenuItem:
    case ControlKind::Timer:
        break;
    }
    return nullptr;
}

// Runs after every control exists, so each row can find its control by name, whatever its place in
// the table. Rows whose control was not built are skipped. The label-only adjustments do nothing
// on a control that is not a QLabel.
void applyAdjustments(const FormTable& table, BuiltForm& form) {
    for (const AdjustmentRow& row : QtAdjustments(table)) {
        const auto found = form.controls.find(row.control);
        if (found == form.controls.end()) {
            continue; // window-wide rows are the window's
        }
        QWidget* control = found->second;
        auto* label = qobject_cast<QLabel*>(control);
        const ControlRow* tableRow = FindControl(table, row.control);
        switch (row.what) {
        case Adjustment::FitWidth:
            fitWidth(control, QtWidthWithin(table, *tableRow));
            break;
        case Adjustment::FitWrapped:
            if (label != nullptr) {
                fitWrapped(label, QtWidthWithin(table, *tableRow));
            }
            break;
        case Adjustment::GrowLeft:
            if (label != nullptr) {
                growLeft(label, leftGrowthEdge(table, *tableRow));
            }
            break;
        case Adjustment::AlignTop:
            if (label != nullptr) {
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            }
            break;
        case Adjustment::ShowTextFromStart:
            // Only marks the widget through a dynamic property; nothing here reads it.
            control->setProperty(ShowTextFromStartProperty, true);
            break;
        case Adjustment::FormFont:
            break; // taken as the window is made
        }
    }
}

// One pass over the table's rows, one case for each kind of control it can hold.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
void buildControls(const FormTable& table, QWidget& window, BuiltForm& form, QMenuBar* menuBar) {
    // Rows are taken in table order, so a parent or owning menu must come earlier than the rows
    // that name it. A control whose parent is not built yet lands on the window, a submenu whose
    // owner is missing goes onto the menu bar, and a menu item whose menu is missing is dropped.
    form.client = &window;
    for (const ControlRow& row : table.controls) {
        QWidget* parent = &window;
        if (*row.parent != '\0') {
            if (const auto found = form.controls.find(row.parent); found != form.controls.end()) {
                parent = found->second;
            }
        }
        if (row.kind == ControlKind::Timer) {
            // Timers are owned by the window whatever parent the row names, and they are kept by
            // name so that ForwardEvents can attach their handler.
            auto* timer = new WindowTimer(row.interval, (row.flags & Running) != 0, &window);
            timer->setObjectName(fromTable(row.name));
            form.timers.emplace(row.name, timer);
            continue;
        }
        if (row.kind == ControlKind::Menu) {
            // A top-level menu row only names the menu bar. Without a menu bar, as in a dialog, no
            // menu is recorded, so the items that would go into those menus find none and are
            // dropped.
            if (*row.parent == '\0') {
                if (menuBar != nullptr) {
                    menuBar->setObjectName(fromTable(row.name));
                }
            } else if (menuBar != nullptr) {
                const auto owner = form.menus.find(row.parent);
                QMenu* menu = owner != form.menus.end()
                                  ? owner->second->addMenu(fromTable(row.caption))
                                  : menuBar->addMenu(fromTable(row.caption));
                menu->setObjectName(fromTable(row.name));
                form.menus.emplace(row.name, menu);
            }
            continue;
        }
        if (row.kind == ControlKind::MenuItem) {
            if (const auto menu = form.menus.find(row.parent); menu != form.menus.end()) {
                QAction* item = menu->second->addAction(fromTable(row.caption));
                item->setObjectName(fromTable(row.name));
                form.items.emplace(row.name, item);
            }
            continue;
        }
        // The remaining kinds each get a widget from makeControl; the Disabled flag is applied
        // once the widget exists.
        QWidget* control = makeControl(table, row, parent);
        if ((row.flags & Disabled) != 0u) {
            control->setEnabled(false);
        }
        // With a duplicate name, emplace keeps the first control; the later one is still built and
        // shown but cannot be found by name.
        form.controls.emplace(row.name, control);
    }
    // cancelButton stays empty when the table has no cancel button.
    if (const ControlRow* cancel = CancelButton(table)) {
        form.cancelButton = cancel->name;
    }
    applyAdjustments(table, form);
    // Stacked as the table stacks them: each lowered in turn under the ones before, the first
    // ends topmost.
    for (const ControlRow* row : ZOrder(table)) {
        // Rows of ZOrder that have no built widget, such as timers or menu rows, are passed over.
        if (const auto found = form.controls.find(row->name); found != form.controls.end()) {
            found->second->lower();
        }
    }
    for (const ControlRow* row : TabSequence(table)) {
        if (const auto found = form.controls.find(row->name); found != form.controls.end()) {
            form.tabOrder.push_back(found->second);
        }
    }
    // Chains neighbouring pairs, so A, B, C gives A before B and B before C; with fewer than two
    // controls nothing is set.
    for (std::size_t i = 1; i < form.tabOrder.size(); ++i) {
        QWidget::setTabOrder(form.tabOrder[i - 1], form.tabOrder[i]);
    }
}

} // namespace

// A QDialog gets dialog flags, and any other widget gets plain window flags. A sizeable window
// starts at the client size and can be resized, while any other border fixes it there. No menu bar
// is passed, so menu rows build nothing.
BuiltForm BuildForm(const FormTable& table, QWidget& window) {
    applyWindow(table, window, qobject_cast<QDialog*>(&window) != nullptr);
    const QSize size = clientSize(table);
    if (table.window.border == BorderStyle::Sizeable) {
        window.resize(size);
    } else {
        window.setFixedSize(size);
    }
    BuiltForm form;
    buildControls(table, window, form, nullptr);
    return form;
}

// The fixed size goes on a central widget named client, so the table's positions are measured
// below the menu bar. The menu bar is used only when the window row's menu string is non-empty.
BuiltForm BuildForm(const FormTable& table, QMainWindow& window) {
    applyWindow(table, window, false);
    auto* client = new QWidget(&window);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(clientSize(table));
    window.setCentralWidget(client);
    BuiltForm form;
    buildControls(table, *client, form, *table.window.menu != 0 ? window.menuBar() : nullptr);
    // The window has the size of its menu bar and client area, and the user cannot change it.
    window.layout()->setSizeConstraint(QLayout::SetFixedSize);
    return form;
}

// Only rows with a non-empty handler are connected. Each name is looked up among timers first,
// then menu items, then controls, and rows found in none are skipped. The lambda copies the
// callback but keeps the table's name pointer, so the table's strings must outlive the
// connections. Every connection uses the control as its context, so it ends when that control is
// destroyed.
void ForwardEvents(const FormTable& table, const BuiltForm& form,
                   const std::function<void(std::string_view control)>& event) {
    for (const ControlRow& row : table.controls) {
        if (*row.handler == '\0') {
            continue;
        }
        const char* name = row.name;
        const auto forward = [event, name] { event(name); };
        if (const auto timer = form.timers.find(name); timer != form.timers.end()) {
            timer->second->onTimer = forward;
            continue;
        }
        if (const auto item = form.items.find(name); item != form.items.end()) {
            QObject::connect(item->second, &QAction::triggered, item->second, forward);
            continue;
        }
        const auto found = form.controls.find(name);
        if (found == form.controls.end()) {
            continue;
        }
        QWidget* control = found->second;
        if (auto* box = qobject_cast<QCheckBox*>(control)) {
            QObject::connect(box, &QCheckBox::toggled, box, forward);
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            QObject::connect(edit, &QLineEdit::textChanged, edit, forward);
        } else if (auto* button = qobject_cast<QPushButton*>(control)) {
            QObject::connect(button, &QPushButton::clicked, button, forward);
        } else if (auto* upDown = qobject_cast<UpDown*>(control)) {
            QObject::connect(upDown, &UpDown::clicked, upDown, forward);
        } else if (auto* bar = qobject_cast<QSlider*>(control)) {
            // A position changed by the program runs the handler when it differs; every scroll
            // notification from the user counts, even one that leaves the position as it was.
            QObject::connect(bar, &QSlider::valueChanged, bar, forward);
            QObject::connect(bar, &QSlider::actionTriggered, bar, forward);
            // One drag can emit all three signals, so the handler may run several times for it.
            QObject::connect(bar, &QSlider::sliderReleased, bar, forward);
        }
    }
}
