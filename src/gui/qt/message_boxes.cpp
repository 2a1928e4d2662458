/*
 * Shows each message box. When MessageSeam has an answer, no box comes up; otherwise a modal
 * QMessageBox runs and the button that was clicked becomes the answer. A test hook, kept in one
 * static, is posted so that it runs inside the box's own loop once the box is shown.
 */
#include "gui/qt/message_boxes.h"

#include "core/forms/message_seam.h"
#include "gui/qt/screen_centring.h"

#include <QMessageBox>
#include <QTimer>

#include <optional>
#include <utility>

namespace {

// Built on first use, so the hook's storage exists whenever it is first read or set.
std::function<void(QMessageBox&)>& onShown() {
    static std::function<void(QMessageBox&)> hook;
    return hook;
}

} // namespace

MessageAnswer ShowMessageBox(const Message& message, const QString& objectName) {
    if (const std::optional<MessageAnswer> answer = MessageSeam::Ask(message)) {
        return *answer;
    }
    const bool okCancel = message.buttons == MessageButtons::OkCancel;
    QMessageBox box(message.icon == MessageIcon::Stop ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QString::fromStdString(message.title), QString::fromStdString(message.text),
                    okCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
    box.setObjectName(objectName);
    box.setDefaultButton(QMessageBox::Ok);
    CentreOnScreenWhenShown(box);
    if (onShown()) {
        // Runs from inside the box's own loop, once it is on the screen.
        QTimer::singleShot(0, &box, [&box] {
            // Read again when the timer fires, because Reset may have cleared the hook in the
            // meantime.
            if (onShown()) {
                onShown()(box);
            }
        });
    }
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked == box.button(QMessageBox::Ok)) {
        return MessageAnswer::Ok;
    }
    // Cancel counts only on an OK/Cancel box; any other outcome, including no click at all,
    // answers Closed.
    if (okCancel && clicked == box.button(QMessageBox::Cancel)) {
        return MessageAnswer::Cancel;
    }
    return MessageAnswer::Closed;
}

namespace MessageBoxSeam {

void OnShown(std::function<void(QMessageBox&)> hook) {
    onShown() = std::move(hook);
}

void Reset() {
    onShown() = nullptr;
}

} // namespace MessageBoxSeam
