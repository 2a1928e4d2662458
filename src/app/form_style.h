#pragma once

#include "app/application.h"
#include "app/form_font.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QString>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <vector>

// A control of a form: its given name as object name, and its given place and size.
template <class W>
W* MakeControl(QWidget* parent, const QString& name, int x, int y, int w, int h) {
    auto* widget = new W(parent);
    widget->setObjectName(name);
    widget->setGeometry(x, y, w, h);
    return widget;
}
template <class W> W* MakeControl(QWidget* parent, const char* name, int x, int y, int w, int h) {
    return MakeControl<W>(parent, QString::fromLatin1(name), x, y, w, h);
}

// The width a control needs for its caption. A check box needs its tick box, the gap and the
// text; the focus frame drawn around the text may touch its edge.
inline int CaptionWidth(const QWidget* control) {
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

// Where the forms' font is missing, the desktop's sans stands in and is wider than the font the
// layout was drawn for. A control whose caption does not fit its given width then grows to the
// right into free room, never beyond maxWidth; with the forms' font it keeps its given size.
inline void FitWidth(QWidget* control, int maxWidth) {
    const int needed = CaptionWidth(control);
    if (needed > control->width()) {
        control->resize(std::min(needed, maxWidth), control->height());
    }
}

// A word-wrapped label keeps its height: it first grows to the right up to maxWidth, and if
// the text still needs more lines than fit, its font steps down by half points.
inline void FitWrapped(QLabel* label, int maxWidth) {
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

// Chains the controls in their given tab order.
inline void SetTabOrder(const std::vector<QWidget*>& order) {
    QWidget* previous = nullptr;
    for (QWidget* control : order) {
        if (previous) {
            QWidget::setTabOrder(previous, control);
        }
        previous = control;
    }
}

// A dialog opens with the focus on the first enabled control of its tab order, which takes the
// focus by Tab, as the old dialogs did (Qt would pick the default button). Call it once the
// dialog's creation has set what is enabled, before it is shown.
inline void FocusFirstEnabled(const std::vector<QWidget*>& order) {
    for (QWidget* control : order) {
        if (control->isEnabled() && (control->focusPolicy() & Qt::TabFocus)) {
            control->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

// Runs one of a dialog's event handlers. An error it raises ends the handler there and goes to
// the general error report; the dialog stays as the handler left it. Catching here keeps the
// exception from unwinding through the toolkit's own frames, which are not built for it.
template <class Handler> void RunHandler(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ReportError(error);
    }
}
