#include "gui/qt/main_form.h"

#include "core/forms/form_table.h"
#include "core/settings/number_text.h"
#include "gui/qt/application.h"
#include "gui/qt/coef_form.h"
#include "gui/qt/kali_form.h"
#include "gui/qt/message_boxes.h"
#include "gui/qt/options_form.h"
#include "gui/qt/screen_centring.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QIcon>
#include <QScopeGuard>
#include <QUrl>
#include <QWindow>

#include <stdexcept>
#include <utility>

namespace {

// Shows a dialog made for this one use modally, with no owner, and releases it once the current
// event has been handled, however its modal loop ended. The timers go on firing meanwhile.
void runDialog(QDialog* dialog) {
    const auto release = qScopeGuard([dialog] { dialog->deleteLater(); });
    dialog->exec();
}

TrayMouse trayMouse(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return TrayMouse::LeftPress;
    case QSystemTrayIcon::DoubleClick:
        return TrayMouse::LeftDoubleClick;
    case QSystemTrayIcon::Context:
        return TrayMouse::RightPress;
    case QSystemTrayIcon::MiddleClick:
        return TrayMouse::MiddlePress;
    default:
        return TrayMouse::Other;
    }
}

// The dialogs and message boxes of the program that are open: each runs modally.
QList<QWidget*> openModalWindows() {
    QList<QWidget*> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->isModal()) {
            windows.append(window);
        }
    }
    return windows;
}

// On an XEmbed tray Qt draws the icon into a top-level widget of its own, which it recreates
// when the tray comes back. Its presses become the icon's activations.
bool isTrayIconWindow(const QWidget* window) {
    return window->inherits("QSystemTrayIconSys");
}

// A window system confirms a state change some time after it was asked for; a confirmation that
// arrives after a later change was asked for reports the older state for a moment. Within this
// time after the program changed a window's state, its state changes are taken as such echoes.
constexpr qint64 StateEchoMs = 500;

MainFormOptions withJoysticks(MainFormOptions options) {
    if (options.joystick == nullptr) {
        throw std::invalid_argument("The main window needs the joysticks it reads.");
    }
    return options;
}

} // namespace

TfrmMain::TfrmMain(Options options) : m_options(withJoysticks(std::move(options))), m_view(*this) {
    m_clock.start();
    setWindowIcon(QGuiApplication::windowIcon()); // Quelmor's, or the demo's
    if (MainFormTable().window.centred) {
        CentreOnScreenWhenShown(*this);
    }

    m_presenter = std::make_unique<MainPresenter>(
        m_view, *m_options.joystick,
        MainPresenter::Timers{tmrReadVal1(), tmrReadVal2(), tmrReadTemp()}, m_options.hooks);
    m_view.events = [this](std::string_view control) { m_presenter->Event(control); };

    // Minimize requests reach the presenter from any window of the program (eventFilter), and
    // the tray icon's window is kept out of the blocking by modal windows.
    qApp->installEventFilter(this);
    if (m_options.built) {
        m_options.built(*this);
    }
    m_presenter->FormCreate();
}

TfrmMain::~TfrmMain() {
    qApp->removeEventFilter(this);
    m_presenter->FormDestroy();
}

WindowTimer& TfrmMain::timer(std::string_view name) {
    return m_view.timer(name);
}

void TfrmMain::ShowAtStart() {
    if (!m_presenter->closed()) {
        m_presenter->ShowAtStart();
    }
}

void TfrmMain::TrayIconNotify(QSystemTrayIcon::ActivationReason reason) {
    m_presenter->Guarded([&] { m_presenter->TrayIconNotify(trayMouse(reason)); });
}

void TfrmMain::SessionEndQuery() {
    m_presenter->SessionEndQuery();
}

void TfrmMain::CloseForSessionEnd() {
    // Whatever is open (a dialog, an error report, the exit confirmation, the start-up report)
    // ends as if cancelled; each modal loop returns once this handler is done.
    EndModalWindows();
    m_presenter->CloseForSessionEnd();
}

void TfrmMain::FormClose() {
    m_presenter->Guarded([this] { m_presenter->FormClose(); });
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (m_presenter->RequestClose()) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TfrmMain::setMinimized(QWidget* window, bool minimized) {
    m_stateSetAt[window] = m_clock.elapsed();
    const Qt::WindowStates state = window->windowState();
    window->setWindowState(minimized ? state | Qt::WindowMinimized : state & ~Qt::WindowMinimized);
}

bool TfrmMain::stateEcho(const QWidget* window) const {
    const auto it = m_stateSetAt.find(window);
    return it != m_stateSetAt.end() && m_clock.elapsed() - it->second < StateEchoMs;
}

void TfrmMain::programWindowMinimized(QWidget* window) {
    if (m_minimized || m_presenter->closed()) {
        return; // a request while the program is minimized does nothing
    }
    m_minimized = true;
    m_minimizedAt = m_clock.elapsed();
    // The open dialogs and boxes go with it. They are minimized, not hidden: hiding a modal
    // window would end its modal run, as if it had been answered.
    for (QWidget* modal : openModalWindows()) {
        if (modal != window && !modal->isMinimized()) {
            setMinimized(modal, true);
        }
    }
    if (!m_view.trayAvailable()) {
        // Nothing could bring back a hidden window: the main window is minimized too, and stays
        // where the desktop shows minimized windows.
        if (window != this && isVisible() && !isMinimized()) {
            setMinimized(this, true);
        }
        return;
    }
    // Hiding from within the state change confuses some window managers: do it next.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_presenter->Guarded([this] { m_presenter->AppMinimize(); });
            keepModalWindowsMinimized();
        },
        Qt::QueuedConnection);
}

void TfrmMain::keepModalWindowsMinimized() {
    // xfwm4 brings a minimized modal dialog straight back while a window it belongs with is
    // shown; with the main window hidden it leaves it minimized.
    if (!m_minimized || isVisible()) {
        return;
    }
    for (QWidget* modal : openModalWindows()) {
        if (!modal->isMinimized()) {
            setMinimized(modal, true);
        }
    }
}

void TfrmMain::programWindowRestored(QWidget* window) {
    // A window brought back by the desktop (a taskbar, the window manager's list) brings back
    // the whole program, so that the main window never waits for a dialog that stays iconified.
    if (!m_minimized || !window->isVisible()) {
        return;
    }
    if (window != this && m_view.trayAvailable() &&
        m_clock.elapsed() - m_minimizedAt < StateEchoMs) {
        // Not the user's: the window manager's answer to the minimizing itself (xfwm4 brings
        // back a modal dialog minimized by its own button). The program stays in the tray.
        QMetaObject::invokeMethod(this, &TfrmMain::keepModalWindowsMinimized, Qt::QueuedConnection);
        return;
    }
    show();
    restoreProgram();
    raiseModalWindows();
}

void TfrmMain::raiseModalWindows() {
    // Every open dialog and box goes above this window in the order they were opened, so that
    // a box stays over the dialog it came from; the innermost one takes the focus.
    QWidget* last = this;
    for (const QPointer<QWidget>& modal : std::as_const(m_modalOrder)) {
        if ((modal != nullptr) && modal->isVisible()) {
            modal->raise();
            last = modal.data();
        }
    }
    if (last->isVisible() && last->isEnabled()) {
        last->raise();
        last->activateWindow();
    }
}

void TfrmMain::restoreProgram() {
    m_minimized = false;
    if (isMinimized()) {
        setMinimized(this, false);
    }
    for (QWidget* modal : openModalWindows()) {
        if (modal->isMinimized()) {
            setMinimized(modal, false);
        }
    }
}

void TfrmMain::placeOutsideModality() {
    // A modal window blocks every window but those it is a (transient) ancestor of. The windows
    // that must stay live become transients of the innermost modal window while one is open.
    QWidget* modal = QApplication::activeModalWidget();
    QWindow* parent = modal != nullptr ? modal->windowHandle() : nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!isTrayIconWindow(window)) {
            continue;
        }
        QWindow* handle = window->windowHandle();
        if ((handle != nullptr) && handle != parent && handle->transientParent() != parent) {
            handle->setTransientParent(parent);
        }
    }
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow()) {
        return false;
    }
    if (isTrayIconWindow(widget) &&
        (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange)) {
        // A tray that appears, or comes back, while a dialog is open gets a new icon window (or
        // a new native window for it): it is kept out of the blocking like the one before.
        QMetaObject::invokeMethod(this, &TfrmMain::placeOutsideModality, Qt::QueuedConnection);
        return false;
    }
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
        modalWindowShownOrHidden(widget, event);
        break;
    case QEvent::WindowStateChange:
        windowStateChanged(widget, static_cast<QWindowStateChangeEvent*>(event));
        break;
    default:
        break;
    }
    return false;
}

void TfrmMain::modalWindowShownOrHidden(QWidget* window, const QEvent* event) {
    if (!window->isModal()) {
        return;
    }
    // Minimizing and restoring come as spontaneous hides and shows: the window stays where it
    // was in the order.
    if (!event->spontaneous()) {
        m_modalOrder.removeAll(window);
        m_modalOrder.removeAll(nullptr);
        if (event->type() == QEvent::Show) {
            m_modalOrder.append(window);
        }
    }
    // Once the toolkit has taken the window into (or out of) its list of modal windows.
    QMetaObject::invokeMethod(this, &TfrmMain::placeOutsideModality, Qt::QueuedConnection);
}

void TfrmMain::windowStateChanged(QWidget* window, const QWindowStateChangeEvent* change) {
    // The main window, or an open dialog or box: the program is minimized or restored.
    if ((window != this && !(window->isModal() && window->isVisible())) || stateEcho(window)) {
        return;
    }
    const bool was = change->oldState().testFlag(Qt::WindowMinimized);
    const bool is = window->windowState().testFlag(Qt::WindowMinimized);
    if (is && !was) {
        programWindowMinimized(window);
    } else if (was && !is) {
        programWindowRestored(window);
    }
}

// The view the presenter talks to.

TfrmMain::View::View(TfrmMain& window)
    : QtForm<IMainView>(MainFormTable(), static_cast<QMainWindow&>(window)), m_window(window) {}

MessageAnswer TfrmMain::View::showMessage(const Message& message) {
    // The only question the main window asks is the exit confirmation.
    return ShowMessageBox(message, message.buttons == MessageButtons::OkCancel
                                       ? QStringLiteral("ExitConfirmation")
                                       : QString());
}

void TfrmMain::View::close() {
    m_window.close();
}

bool TfrmMain::View::trayAvailable() const {
    return m_window.m_options.trayAvailable ? m_window.m_options.trayAvailable()
                                            : QSystemTrayIcon::isSystemTrayAvailable();
}

void TfrmMain::View::addTrayIcon() {
    if (m_window.m_tray != nullptr) {
        m_window.m_tray->show();
        return;
    }
    // The program's icon and name ("Quelmor"), or those the demo gives itself.
    auto* tray = new QSystemTrayIcon(QGuiApplication::windowIcon(), &m_window);
    tray->setToolTip(QGuiApplication::applicationDisplayName());
    QObject::connect(
        tray, &QSystemTrayIcon::activated, &m_window,
        [this](QSystemTrayIcon::ActivationReason reason) { m_window.TrayIconNotify(reason); });
    m_window.m_tray = tray;
    tray->show(); // without a tray this shows nothing, and says nothing
}

void TfrmMain::View::removeTrayIcon() {
    if (m_window.m_tray != nullptr) {
        m_window.m_tray->hide();
    }
}

bool TfrmMain::View::shown() const {
    return m_window.isVisible();
}

bool TfrmMain::View::minimized() const {
    // The program as a whole: a dialog may have been minimized while this window was not.
    return m_window.m_minimized || m_window.isMinimized();
}

void TfrmMain::View::show() {
    m_window.show();
}

void TfrmMain::View::hide() {
    m_window.hide();
}

void TfrmMain::View::showMinimized() {
    // X11 window managers take no minimized state from a window that is not mapped yet: show
    // it, then minimize it. The window manager confirms the mapping as the normal state after
    // the minimize was asked for: an echo, not the user bringing the window back.
    m_window.show();
    m_window.setMinimized(&m_window, true);
}

void TfrmMain::View::restore() {
    m_window.restoreProgram();
}

void TfrmMain::View::bringToFront() {
    m_window.raise();
}

void TfrmMain::View::activateLastActive() {
    // The last active window: the innermost modal dialog or box of ours when one is open, with
    // the others it came from in their order; else the main window.
    m_window.raiseModalWindows();
}

void TfrmMain::View::runModal(ModalDialog dialog) {
    switch (dialog) {
    case ModalDialog::Calibrate:
        runDialog(new TfrmKali());
        break;
    case ModalDialog::Coefficients:
        runDialog(new TfrmCoef());
        break;
    case ModalDialog::MiscOptions:
        runDialog(new TfrmOptions(m_window.tmrReadTemp()));
        break;
    }
}

void TfrmMain::View::openLink(const std::string& address) {
    const QUrl url(QString::fromStdString(address));
    if (m_window.m_options.openLink) {
        m_window.m_options.openLink(url);
    } else {
        QDesktopServices::openUrl(url); // a link that cannot be opened says nothing
    }
}

std::string TfrmMain::View::programFile() const {
    if (!m_window.m_options.programFile.empty()) {
        return m_window.m_options.programFile;
    }
    return QCoreApplication::applicationFilePath().toStdString();
}

bool TfrmMain::View::openDocument(const std::string& path) {
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
    if (m_window.m_options.openLink) {
        m_window.m_options.openLink(url);
        return true;
    }
    // The desktop's handler for web pages; false when there is none to ask (no xdg-open).
    return QDesktopServices::openUrl(url);
}

void TfrmMain::View::programEnds() {
    emit m_window.closed();
}
