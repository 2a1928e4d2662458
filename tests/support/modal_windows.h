#pragma once

// The program's modal windows, each opened through the main window the way a user opens it:
// the three dialogs, the exit confirmation, the general error report (over the main window and
// over a dialog) and the calibration's "no sensor" box.

#include "core/settings/settings.h"
#include "gui/qt/main_form.h"
#include "support/controls.h"
#include "support/work_dir.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

enum class ModalWindow {
    Calibration,
    Coefficients,
    MiscOptions,
    ExitConfirmation,
    ErrorReport,     // a refused settings write from the main window's check box
    NoSensorBox,     // "Finish calibration" with no sensor ticked
    ErrorOverDialog, // a refused settings write from the misc options' OK
};

inline const char* modalWindowName(ModalWindow which) {
    switch (which) {
    case ModalWindow::Calibration:
        return "calibration";
    case ModalWindow::Coefficients:
        return "coefficients";
    case ModalWindow::MiscOptions:
        return "misc options";
    case ModalWindow::ExitConfirmation:
        return "exit confirmation";
    case ModalWindow::ErrorReport:
        return "error report";
    case ModalWindow::NoSensorBox:
        return "no sensor box";
    case ModalWindow::ErrorOverDialog:
        return "error report over a dialog";
    }
    return "?";
}

// The innermost modal window once it is on screen, or null.
inline QWidget* openModal() {
    QWidget* modal = QApplication::activeModalWidget();
    return modal && modal->isVisible() ? modal : nullptr;
}

inline bool isMessageBoxWith(QWidget* window, const QString& text) {
    auto* box = qobject_cast<QMessageBox*>(window);
    return box && box->text() == text;
}

// Whether `window` is the modal window `which` (the innermost one for the nested cases).
inline bool isModalWindow(QWidget* window, ModalWindow which) {
    if (!window) {
        return false;
    }
    const QString name = window->objectName();
    switch (which) {
    case ModalWindow::Calibration:
        return name == QStringLiteral("frmKali");
    case ModalWindow::Coefficients:
        return name == QStringLiteral("frmCoef");
    case ModalWindow::MiscOptions:
        return name == QStringLiteral("frmOptions");
    case ModalWindow::ExitConfirmation:
        return name == QStringLiteral("ExitConfirmation");
    case ModalWindow::ErrorReport:
    case ModalWindow::ErrorOverDialog:
        return name == QStringLiteral("ErrorReport");
    case ModalWindow::NoSensorBox:
        return isMessageBoxWith(window, QStringLiteral("Please choose at least one sensor!"));
    }
    return false;
}

// The user's part in opening `which` from the shown, idle main window, one call per step: each
// call may open a modal window and then only returns when that window has closed, so each is
// made from the event loop. `dir` is made read-only where a write must fail.
inline std::vector<std::function<void()>> stepsToOpen(TfrmMain& w, ModalWindow which,
                                                      WorkDir& dir) {
    const auto trigger = [&w](const char* item) {
        return [&w, item] { child<QAction>(w, item)->trigger(); };
    };
    const auto inDialog = [](const std::function<void(QWidget&)>& act) {
        return [act] {
            if (QWidget* dialog = openModal()) {
                act(*dialog);
            }
        };
    };
    switch (which) {
    case ModalWindow::Calibration:
        return {trigger("mnuCalibrate")};
    case ModalWindow::Coefficients:
        return {trigger("Koeffizienten1")};
    case ModalWindow::MiscOptions:
        return {trigger("mnuMisc")};
    case ModalWindow::ExitConfirmation:
        return {[&w] {
            ShowWarning = true;
            child<QAction>(w, "Beenden1")->trigger();
        }};
    case ModalWindow::ErrorReport:
        return {[&w, &dir] {
            dir.makeReadOnly();
            child<QCheckBox>(w, "cbxActive4")->click();
        }};
    case ModalWindow::NoSensorBox:
        return {trigger("mnuCalibrate"), inDialog([](QWidget& d) {
                    for (const char* point : {"btnTlow", "btnTmid", "btnThigh"}) {
                        child<QPushButton>(d, point)->click();
                    }
                    child<QPushButton>(d, "btnOK")->click();
                })};
    case ModalWindow::ErrorOverDialog:
        return {trigger("mnuMisc"), inDialog([&dir](QWidget& d) {
                    dir.makeReadOnly();
                    child<QSlider>(d, "trbTimeMess")->setValue(12);
                    child<QPushButton>(d, "btnOK")->click();
                })};
    }
    return {};
}

// Opens `which` from the shown main window and runs `check` inside the innermost modal loop
// with that window; then ends whatever is still open, innermost first, as cancelled. Returns
// false when the window never came up (within two seconds of its last step).
inline bool withModalWindowOpen(TfrmMain& w, ModalWindow which, WorkDir& dir,
                                const std::function<void(QWidget&)>& check) {
    const std::vector<std::function<void()>> steps = stepsToOpen(w, which, dir);
    bool reached = false;
    std::size_t next = 0;
    QTimer poll;
    poll.setInterval(5);
    int waited = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (next < steps.size()) {
            // Each step but the first runs inside the window the one before opened.
            if (next == 0 || openModal()) {
                QTimer::singleShot(0, steps[next++]);
            }
            return;
        }
        QWidget* modal = openModal();
        if (!isModalWindow(modal, which)) {
            if (++waited > 400) {
                poll.stop();
                while (QWidget* open = openModal()) {
                    open->close();
                }
            }
            return;
        }
        poll.stop();
        reached = true;
        check(*modal);
        while (QWidget* open = openModal()) {
            if (auto* dialog = qobject_cast<QDialog*>(open)) {
                dialog->reject();
            } else {
                open->hide();
            }
        }
    });
    poll.start();
    const bool settled = QTest::qWaitFor([&] { return !poll.isActive() && !openModal(); }, 8000);
    poll.stop();
    return reached && settled;
}
