#pragma once

#include "app/application.h"

#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <exception>

// The forms are laid out in pixels for an 8-point sans; the desktop's own sans stands in for
// the font they were drawn with.
inline QFont FormFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(8);
    return font;
}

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

// The desktop's sans is wider than the font the layout was drawn for. A control whose caption
// does not fit its given width grows to the right into free room, never beyond maxWidth.
inline void FitWidth(QWidget* control, int maxWidth) {
    const int needed = control->sizeHint().width();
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
