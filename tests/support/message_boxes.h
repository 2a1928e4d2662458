#pragma once

// Answers the message boxes that come up while it lives and records what they showed, so a
// test can drive the program's modal boxes (exit confirmation, error report). By default the
// boxes are answered through the program's message-box seam without coming up; with
// Boxes::Shown they really come up, and the answer is clicked on the box once it is on the
// screen (for the tests that check the box itself: its buttons, its place).

#include "core/forms/message_seam.h"
#include "gui/qt/message_boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QScreen>

#include <vector>

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QRect frame;  // where the box came up (Boxes::Shown only)
    QRect screen; // the screen it came up on (Boxes::Shown only)
};

class MessageBoxAnswerer {
public:
    enum class Boxes { Answered, Shown };

    explicit MessageBoxAnswerer(QMessageBox::StandardButton reply = QMessageBox::Ok,
                                Boxes boxes = Boxes::Answered)
        : answer(reply) {
        resetSeams();
        s_current = this;
        if (boxes == Boxes::Answered) {
            MessageSeam::OnAsked([this](const Message& message) {
                seen.push_back({QString::fromStdString(message.title),
                                QString::fromStdString(message.text),
                                message.icon == MessageIcon::Stop ? QMessageBox::Critical
                                                                  : QMessageBox::NoIcon,
                                message.buttons == MessageButtons::OkCancel
                                    ? QMessageBox::Ok | QMessageBox::Cancel
                                    : QMessageBox::StandardButtons(QMessageBox::Ok),
                                {},
                                {}});
                MessageSeam::AnswerNext(seamAnswer(message));
            });
        } else {
            MessageBoxSeam::OnShown([this](QMessageBox& box) {
                seen.push_back({box.windowTitle(), box.text(), box.icon(), box.standardButtons(),
                                box.frameGeometry(), box.screen()->geometry()});
                if (QAbstractButton* button = box.button(answer)) {
                    button->click();
                } else {
                    box.reject(); // as closing the box would
                }
            });
        }
    }
    ~MessageBoxAnswerer() {
        // A newer answerer may already have taken the seam over (`m = make_unique<...>()`).
        if (s_current == this) {
            resetSeams();
            s_current = nullptr;
        }
    }
    MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
    MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

    QMessageBox::StandardButton answer;
    std::vector<SeenBox> seen;

private:
    static inline MessageBoxAnswerer* s_current = nullptr;

    static void resetSeams() {
        MessageSeam::Reset();
        MessageBoxSeam::Reset();
    }

    // What the box would have answered: a button it does not have closes it unanswered.
    MessageAnswer seamAnswer(const Message& message) const {
        if (answer == QMessageBox::Ok) {
            return MessageAnswer::Ok;
        }
        if (answer == QMessageBox::Cancel && message.buttons == MessageButtons::OkCancel) {
            return MessageAnswer::Cancel;
        }
        return MessageAnswer::Closed;
    }
};
