/*
 * Implements the presenter's view of a window's controls over the Qt widgets that the built form
 * maps by given name. Each getter and setter looks the control up and casts it to the widget kinds
 * it supports. Any other kind throws std::logic_error. Every setter holds m_muted for its whole
 * run, so the forwarding lambda installed by the constructor drops the signals that the change
 * emits instead of passing them to `events`. userEvent keeps the name of the control being handled
 * and restores the outer name when nested handling returns. The explicit instantiations at the end
 * build the two views the program uses.
 */
#include "gui/qt/qt_form.h"

#include "core/forms/main_presenter.h"
#include "gui/qt/application.h"
#include "gui/qt/message_boxes.h"
#include "gui/qt/text_fit.h"
#include "gui/qt/up_down.h"
#include "gui/qt/window_timer.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <stdexcept>
#include <utility>

namespace {

QString toQt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Sets the flag for as long as it lives.
class Muted {
public:
    // Remembers the value it found, so a setter that runs inside another setter leaves the flag
    // set until the outermost scope ends.
    explicit Muted(bool& flag) : m_flag(flag), m_was(flag) { flag = true; }
    ~Muted() { m_flag = m_was; }
    Muted(const Muted&) = delete;
    Muted& operator=(const Muted&) = delete;

private:
    bool& m_flag;
    bool m_was;
};

// Asking a control for what its kind cannot do (the text of a check box, the position of an
// edit) is a mistake of the program's, never something to pass over.
[[noreturn]] void otherKind(std::string_view name) {
    throw std::logic_error("The control " + std::string(name) + " is of another kind");
}

// Returns the control as Widget, or throws when the cast fails, null included.
template <class Widget> Widget* ofKind(QWidget* control, std::string_view name) {
    auto* widget = qobject_cast<Widget*>(control);
    if (!widget) {
        otherKind(name);
    }
    return widget;
}

} // namespace

template <class View>
QtForm<View>::QtForm(BuiltForm form, const FormTable& table) : m_form(std::move(form)) {
    // Every signal the builder forwards passes through this check, so a change a setter causes
    // (m_muted set) never reaches userEvent.
    ForwardEvents(table, m_form, [this](std::string_view name) {
        if (!m_muted) {
            userEvent(name);
        }
    });
}

// Throws std::invalid_argument, which is a std::logic_error, for a name the built form lacks.
template <class View> QWidget* QtForm<View>::control(std::string_view name) const {
    const auto found = m_form.controls.find(name);
    if (found == m_form.controls.end()) {
        throw std::invalid_argument("The window has no control " + std::string(name));
    }
    return found->second;
}

template <class View> WindowTimer& QtForm<View>::timer(std::string_view name) const {
    const auto found = m_form.timers.find(name);
    if (found == m_form.timers.end()) {
        throw std::invalid_argument("The window has no timer " + std::string(name));
    }
    return *found->second;
}

template <class View> void QtForm<View>::userEvent(std::string_view name) {
    if (!events) {
        return;
    }
    // std::exchange keeps the outer name. Take an event for "A" whose handler raises one for "B":
    // handling() names "B" until that returns, then "A" again.
    const std::string outer = std::exchange(m_handling, std::string(name));
    events(name);
    m_handling = outer;
}

template <class View> std::string QtForm<View>::text(std::string_view name) const {
    QWidget* c = control(name);
    if (const auto* edit = qobject_cast<const QLineEdit*>(c)) {
        return edit->text().toStdString();
    }
    if (const auto* label = qobject_cast<const QLabel*>(c)) {
        return label->text().toStdString();
    }
    // otherKind is [[noreturn]], so no return is needed after it. Only line edits and labels have
    // a text here.
    otherKind(name);
}

template <class View> void QtForm<View>::setText(std::string_view name, std::string_view text) {
    const Muted muted(m_muted);
    QWidget* c = control(name);
    if (auto* edit = qobject_cast<QLineEdit*>(c)) {
        edit->setText(toQt(text));
        // Edits marked ShowTextFromStart have their cursor moved to 0, so a value longer than the
        // edit shows its start.
        if (edit->property(ShowTextFromStartProperty).toBool()) {
            edit->setCursorPosition(0); // also while the edit has the focus
        }
    } else if (auto* fitted = qobject_cast<FittedLabel*>(c)) {
        fitted->setFittedText(toQt(text));
    } else if (auto* label = qobject_cast<QLabel*>(c)) {
        label->setText(toQt(text));
    } else {
        otherKind(name);
    }
}

template <class View> bool QtForm<View>::checked(std::string_view name) const {
    return ofKind<QCheckBox>(control(name), name)->isChecked();
}

template <class View> void QtForm<View>::setChecked(std::string_view name, bool on) {
    auto* box = ofKind<QCheckBox>(control(name), name);
    const Muted muted(m_muted);
    box->setChecked(on);
}

template <class View> bool QtForm<View>::enabled(std::string_view name) const {
    // Items are looked up before controls, so an item's name never reaches control() and its
    // throw.
    if (const auto item = m_form.items.find(name); item != m_form.items.end()) {
        return item->second->isEnabled();
    }
    return control(name)->isEnabled();
}

template <class View> void QtForm<View>::setEnabled(std::string_view name, bool on) {
    const Muted muted(m_muted);
    if (const auto item = m_form.items.find(name); item != m_form.items.end()) {
        item->second->setEnabled(on);
        return;
    }
    control(name)->setEnabled(on);
}

template <class View> void QtForm<View>::setBold(std::string_view name, bool bold) {
    auto* c = ofKind<QPushButton>(control(name), name);
    QFont font = c->font();
    font.setBold(bold);
    c->setFont(font);
}

template <class View> int QtForm<View>::position(std::string_view name) const {
    QWidget* c = control(name);
    if (const auto* upDown = qobject_cast<const UpDown*>(c)) {
        return upDown->position();
    }
    if (const auto* bar = qobject_cast<const QSlider*>(c)) {
        return bar->sliderPosition(); // during a drag, where the thumb is now
    }
    otherKind(name);
}

template <class View> void QtForm<View>::setPosition(std::string_view name, int position) {
    const Muted muted(m_muted);
    QWidget* c = control(name);
    if (auto* upDown = qobject_cast<UpDown*>(c)) {
        upDown->setPosition(position);
    } else if (auto* bar = qobject_cast<QSlider*>(c)) {
        bar->setValue(position);
    } else {
        otherKind(name);
    }
}

template <class View> void QtForm<View>::setFocus(std::string_view name) {
    // OtherFocusReason marks the focus as set by the program, not by a key or a click.
    control(name)->setFocus(Qt::OtherFocusReason);
}

template <class View> MessageAnswer QtForm<View>::showMessage(const Message& message) {
    // Goes through ShowMessageBox, so a box that MessageSeam answers is never shown.
    return ShowMessageBox(message);
}

template <class View> void QtForm<View>::reportError(const std::string& text) {
    ReportError(QString::fromStdString(text));
}

template <class View> void QtForm<View>::close() {
    // Without a closer, close() does nothing.
    if (closer) {
        closer();
    }
}

// The members are defined in this file, so only these two instantiations are available to link
// against.
template class QtForm<IFormView>;
template class QtForm<IMainView>;
