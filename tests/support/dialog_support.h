#pragma once

// Helpers for the dialog tests: a scratch working directory for the settings file, a modal run
// with a guard against a dialog that never closes, the texts of the error reports shown, and a
// check for clipped captions.

#include "core/settings/settings_file.h"
#include "support/message_boxes.h"
#include "support/work_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

#include <functional>
#include <string>

// Shows the dialog modally and runs `act` from inside its loop. Gives exec()'s result, or -1
// when the dialog was still open `graceMs` after `act` (the guard then closes it).
inline int execWith(QDialog& dialog, const std::function<void()>& act, int graceMs = 3000) {
    bool guardFired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &dialog, [&] {
        if (dialog.isVisible()) {
            guardFired = true;
            dialog.done(12345);
        }
    });
    QTimer::singleShot(0, &guard, [&] {
        act();
        guard.start(graceMs);
    });
    const int result = dialog.exec();
    return guardFired ? -1 : result;
}

// Names of the controls whose caption does not fit at their size in the form's font.
inline QStringList clippedCaptions(QWidget& form) {
    QStringList clipped;
    for (const QLabel* label : form.findChildren<QLabel*>()) {
        const bool fits = label->wordWrap()
                              ? label->heightForWidth(label->width()) <= label->height()
                              : label->sizeHint().width() <= label->width() &&
                                    label->sizeHint().height() <= label->height();
        if (!label->text().isEmpty() && !fits) {
            clipped << label->objectName();
        }
    }
    for (const QCheckBox* box : form.findChildren<QCheckBox*>()) {
        // The caption's text ends inside the box: after the tick box and its gap.
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const int textLeft =
            box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).left();
        if (!box->text().isEmpty() &&
            textLeft + box->fontMetrics().horizontalAdvance(box->text()) > box->width()) {
            clipped << box->objectName();
        }
    }
    for (const QPushButton* button : form.findChildren<QPushButton*>()) {
        // A few pixels of frame on either side.
        if (button->fontMetrics().horizontalAdvance(button->text()) + 8 > button->width()) {
            clipped << button->objectName();
        }
    }
    for (const QGroupBox* group : form.findChildren<QGroupBox*>()) {
        if (group->fontMetrics().horizontalAdvance(group->title()) + 16 > group->width()) {
            clipped << group->objectName();
        }
    }
    return clipped;
}

// The texts of the general error reports (critical boxes) that came up.
inline QStringList reportedErrors(const MessageBoxAnswerer& boxes) {
    QStringList texts;
    for (const SeenBox& box : boxes.seen) {
        if (box.icon == QMessageBox::Critical) {
            texts << box.text;
        }
    }
    return texts;
}
