#pragma once

// Answers the message boxes that come up while it lives and records what they showed, so a
// test can drive the program's modal boxes (exit confirmation, error report).

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <vector>

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QRect frame;  // where the box came up
    QRect screen; // the screen it came up on
};

class MessageBoxAnswerer {
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton reply = QMessageBox::Ok)
        : answer(reply) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(5);
    }

    QMessageBox::StandardButton answer;
    std::vector<SeenBox> seen;

private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == m_last) {
            return;
        }
        m_last = box;
        seen.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                        box->frameGeometry(), box->screen()->geometry()});
        if (QAbstractButton* button = box->button(answer)) {
            button->click();
        } else {
            box->reject(); // as closing the box would
        }
    }

    QTimer m_timer;
    QPointer<QMessageBox> m_last;
};
