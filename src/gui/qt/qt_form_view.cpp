/*
 * FormControls addresses a built window's controls by given name for the presenter. Lookups throw
 * std::invalid_argument for an unknown name, and a control of the wrong kind throws
 * std::logic_error. The setters hold m_muted, so the filter installed by forwardEvents drops the
 * signals their changes cause. No event goes anywhere until forwardEvents is called.
 * ShowFormMessage and ReportFormError give free-standing access to the program's message box and
 * error report.
 */
#include "gui/qt/qt_form_view.h"

#include "gui/qt/application.h"
#include "gui/qt/message_boxes.h"
#include "gui/qt/text_fit.h"
#include "gui/qt/up_down.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <stdexcept>

namespace {

QString toQt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Sets the flag for as long as it lives.
class Muted {
public:
    // Restores the value it found, so a setter that runs inside another setter leaves the flag set
    // until the outer one ends.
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

// Throws when the control is not a Widget, null included; otherwise returns the cast pointer.
template <class Widget> Widget* ofKind(QWidget* control, std::string_view name) {
    auto* widget = qobject_cast<Widget*>(control);
    if (!widget) {
        otherKind(name);
    }
    return widget;
}

} // namespace

// Every getter and setter starts here; an unknown name throws before any cast is tried.
QWidget* FormControls::control(std::string_view name) const {
    const auto found = m_form.controls.find(name);
    if (found == m_form.controls.end()) {
        throw std::invalid_argument("The window has no control " + std::string(name));
    }
    return found->second;
}

std::string FormControls::text(std::string_view name) const {
    QWidget* c = control(name);
    if (const auto* edit = qobject_cast<const QLineEdit*>(c)) {
        return edit->text().toStdString();
    }
    if (const auto* label = qobject_cast<const QLabel*>(c)) {
        return label->text().toStdString();
    }
    // [[noreturn]], so control can never fall off the end of this function. Check boxes, sliders
    // and other kinds have no text here.
    otherKind(name);
}

void FormControls::setText(std::string_view name, std::string_view text) {
    // Muted for the whole call, so neither the new text nor the cursor move below is taken for a
    // user event.
    const Muted muted(m_muted);
    QWidget* c = control(name);
    if (auto* edit = qobject_cast<QLineEdit*>(c)) {
        edit->setText(toQt(text));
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

bool FormControls::checked(std::string_view name) const {
    return ofKind<QCheckBox>(control(name), name)->isChecked();
}

void FormControls::setChecked(std::string_view name, bool on) {
    auto* box = ofKind<QCheckBox>(control(name), name);
    const Muted muted(m_muted);
    box->setChecked(on);
}

bool FormControls::enabled(std::string_view name) const {
    // The form's items are searched before its controls, so a name found among them never reaches
    // control().
    if (const auto item = m_form.items.find(name); item != m_form.items.end()) {
        return item->second->isEnabled();
    }
    return control(name)->isEnabled();
}

void FormControls::setEnabled(std::string_view name, bool on) {
    const Muted muted(m_muted);
    if (const auto item = m_form.items.find(name); item != m_form.items.end()) {
        item->second->setEnabled(on);
        return;
    }
    control(name)->setEnabled(on);
}

void FormControls::setBold(std::string_view name, bool bold) {
    // Only push buttons can be made bold. The font is copied, changed and set back as a whole.
    auto* c = ofKind<QPushButton>(control(name), name);
    QFont font = c->font();
    font.setBold(bold);
    c->setFont(font);
}

int FormControls::position(std::string_view name) const {
    QWidget* c = control(name);
    if (const auto* upDown = qobject_cast<const UpDown*>(c)) {
        return upDown->position();
    }
    if (const auto* bar = qobject_cast<const QSlider*>(c)) {
        return bar->sliderPosition(); // during a drag, where the thumb is now
    }
    otherKind(name);
}

void FormControls::setPosition(std::string_view name, int position) {
    const Muted muted(m_muted);
    QWidget* c = control(name);
    if (auto* upDown = qobject_cast<UpDown*>(c)) {
        upDown->setPosition(position);
    } else if (auto* bar = qobject_cast<QSlider*>(c)) {
        // setValue moves the slider and emits its change, which the mute keeps from being
        // forwarded.
        bar->setValue(position);
    } else {
        otherKind(name);
    }
}

void FormControls::setFocus(std::string_view name) {
    control(name)->setFocus(Qt::OtherFocusReason);
}

// Until this runs, no event reaches anyone. The callable is moved into the filter, which drops
// every signal raised while m_muted is set.
void FormControls::forwardEvents(const FormTable& table,
                                 std::function<void(std::string_view)> event) {
    ForwardEvents(table, m_form, [this, event = std::move(event)](std::string_view name) {
        if (!m_muted) {
            event(name);
        }
    });
}

// Goes through ShowMessageBox, so MessageSeam may answer the message without showing a box.
MessageAnswer ShowFormMessage(const Message& message) {
    return ShowMessageBox(message);
}

// Converts the text and hands it to the program's error report.
void ReportFormError(const std::string& text) {
    ReportError(QString::fromStdString(text));
}
