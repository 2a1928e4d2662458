#pragma once

// Finding a form's controls by their object names; a missing control ends the test program.

#include <QString>
#include <QWidget>
#include <QtGlobal>

template <class T> T* child(QWidget& form, const QString& name) {
    T* found = form.findChild<T*>(name);
    if (!found) {
        qFatal("no control %s", qPrintable(name));
    }
    return found;
}

template <class T> T* child(QWidget& form, const char* name) {
    return child<T>(form, QString::fromLatin1(name));
}

// A per-channel control: its name's stem and the channel number ("lblR" and 3 for lblR3).
template <class T> T* child(QWidget& form, const char* stem, int n) {
    return child<T>(form, QString::fromLatin1(stem) + QString::number(n));
}
