#pragma once

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QString>

// The forms are laid out in pixels for an 8-point sans; the desktop's own sans stands in for
// the font they were drawn with.
inline QFont FormFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(8);
    return font;
}

// The application title that message boxes carry ("Quelmor").
inline QString ApplicationTitle() {
    return QGuiApplication::applicationDisplayName();
}
