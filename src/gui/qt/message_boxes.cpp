#include "gui/qt/message_boxes.h"

#include "gui/qt/screen_centring.h"

#include <QMessageBox>
#include <QTimer>

#include <deque>

namespace {

struct SeamState {
    std::deque<MessageAnswer> next;
    std::optional<MessageAnswer> all;
    std::function<void(QMessageBox&)> onShown;
    std::function<void(const Message&)> onAsked;
    std::vector<Message> asked;
};

SeamState& seam() {
    static SeamState state;
    return state;
}

std::optional<MessageAnswer> preparedAnswer() {
    SeamState& s = seam();
    if (!s.next.empty()) {
        const MessageAnswer answer = s.next.front();
        s.next.pop_front();
        return answer;
    }
    return s.all;
}

} // namespace

MessageAnswer ShowMessageBox(const Message& message, const QString& objectName) {
    seam().asked.push_back(message);
    if (seam().onAsked) {
        seam().onAsked(message);
    }
    if (const std::optional<MessageAnswer> answer = preparedAnswer()) {
        return *answer;
    }
    const bool okCancel = message.buttons == MessageButtons::OkCancel;
    QMessageBox box(message.icon == MessageIcon::Stop ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QString::fromStdString(message.title), QString::fromStdString(message.text),
                    okCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
    box.setObjectName(objectName);
    box.setDefaultButton(QMessageBox::Ok);
    CentreOnScreenWhenShown(box);
    if (seam().onShown) {
        // Runs from inside the box's own loop, once it is on the screen.
        QTimer::singleShot(0, &box, [&box] {
            if (seam().onShown) {
                seam().onShown(box);
            }
        });
    }
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked == box.button(QMessageBox::Ok)) {
        return MessageAnswer::Ok;
    }
    if (okCancel && clicked == box.button(QMessageBox::Cancel)) {
        return MessageAnswer::Cancel;
    }
    return MessageAnswer::Closed;
}

namespace MessageBoxSeam {

void AnswerNext(MessageAnswer answer) {
    seam().next.push_back(answer);
}

void AnswerAll(std::optional<MessageAnswer> answer) {
    seam().all = answer;
}

void OnShown(std::function<void(QMessageBox&)> hook) {
    seam().onShown = std::move(hook);
}

void OnAsked(std::function<void(const Message&)> hook) {
    seam().onAsked = std::move(hook);
}

const std::vector<Message>& Asked() {
    return seam().asked;
}

void Reset() {
    seam() = SeamState{};
}

} // namespace MessageBoxSeam
