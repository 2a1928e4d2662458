#include "app/main_form.h"

#include "acquisition/channels.h"
#include "app/application.h"
#include "app/form_style.h"
#include "app/text_fit.h"
#include "app/up_down.h"
#include "calibration/kali_form.h"
#include "gui/qt/message_boxes.h"
#include "platform/sdl_joystick.h"
#include "platform/working_set.h"
#include "settings/coef_form.h"
#include "settings/number_text.h"
#include "settings/optionen_form.h"
#include "settings/settings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScreen>
#include <QUrl>
#include <QWindow>

#include <map>
#include <utility>

namespace {

constexpr int ClientWidth = 419;
constexpr int ClientHeight = 142;
constexpr int RowTop[ChannelCount] = {24, 52, 80, 108};
// Labels keep clear of their group box's frame.
constexpr int BoxFrame = 2;

QString channelName(const char* stem, int n) {
    return QString::fromLatin1(stem) + QString::number(n);
}

QGroupBox* makeGroupBox(QWidget* parent, const char* name, const char* caption, int left,
                        int width) {
    auto* box = new QGroupBox(QString::fromUtf8(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(left, 4, width, 133);
    return box;
}

// A label of a column: it sizes itself to its text, up to its group box's frame.
FittedLabel* makeLabel(QWidget* parent, const QString& name, int left, int top) {
    return new FittedLabel(parent, name, left, top, parent->width() - left - BoxFrame);
}

void setLabelText(FittedLabel* label, const QString& text) {
    label->setFittedText(text);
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

// Shows a dialog made for this one use modally, with no owner, and releases it once the current
// event has been handled, however its modal loop ended. The timers go on firing meanwhile.
void runDialog(QDialog* dialog) {
    const auto release = qScopeGuard([dialog] { dialog->deleteLater(); });
    dialog->exec();
}

} // namespace

template <class Handler> void TfrmMain::guarded(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        report(error);
    }
}

TfrmMain::TfrmMain(Options options)
    : m_options(std::move(options)), m_publisher(m_options.companionArea, m_options.mbmArea),
      m_tmrReadVal1(new WindowTimer(10, true, this)),
      m_tmrReadVal2(new WindowTimer(10, true, this)),
      // The design value; start-up sets the interval from the settings and switches it on.
      m_tmrReadTemp(new WindowTimer(2000, false, this)) {
    m_clock.start();
    if (!m_options.joystick) {
        m_ownJoystick = std::make_unique<SdlJoystick>();
        m_options.joystick = m_ownJoystick.get();
    }
    SamplingCycle::Hooks hooks;
    hooks.publish = [this] { m_publisher.PublishReadings(); };
    hooks.trim = [] { TrimWorkingSet(); };
    m_cycle = std::make_unique<SamplingCycle>(*m_options.joystick, *m_tmrReadVal1, *m_tmrReadVal2,
                                              *this, std::move(hooks), DecimalSeparator);
    // After the close-time publication nothing may publish a temperature again: a burst that
    // completes while the event loops unwind is dropped.
    m_tmrReadVal1->onTimer = [this] {
        if (!m_closed) {
            guarded([this] { tmrReadVal1Timer(); });
        }
    };
    m_tmrReadVal2->onTimer = [this] {
        if (!m_closed) {
            guarded([this] { tmrReadVal2Timer(); });
        }
    };
    m_tmrReadTemp->onTimer = [this] {
        if (!m_closed) {
            guarded([this] { tmrReadTempTimer(); });
        }
    };

    buildWindow();
    buildMenu();
    FormCreate();
}

TfrmMain::~TfrmMain() {
    qApp->removeEventFilter(this);
    FormDestroy();
}

void TfrmMain::buildWindow() {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QString::fromUtf8(ApplicationTitle));
    setWindowIcon(QIcon(QStringLiteral(":/quelmor.png")));
    // Title bar: system menu, minimize and close; no maximize.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(FormFont());

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(ClientWidth, ClientHeight);
    setCentralWidget(client);

    QGroupBox* boxActive = makeGroupBox(client, "GroupBox1", "Active", 4, 81);
    QGroupBox* boxRaw = makeGroupBox(client, "GroupBox2", "Raw data", 88, 61);
    QGroupBox* boxTemp = makeGroupBox(client, "GroupBox3", "Temperatures", 152, 181);
    QGroupBox* boxSensor = makeGroupBox(client, "GroupBox4", "Sensor no.", 336, 81);

    for (int n = 1; n <= ChannelCount; ++n) {
        const int i = n - 1;
        const int top = RowTop[i];

        auto* check = new QCheckBox(QStringLiteral("Sensor ") + QString::number(n), boxActive);
        check->setObjectName(channelName("cbxActive", n));
        check->setGeometry(8, top, 65, 17);
        FitWidth(check, boxActive->width() - 8 - BoxFrame); // only where the font is missing
        // Every change of the tick runs the handler, whether the user or the program made it.
        connect(check, &QCheckBox::toggled, this,
                [this, n] { guarded([&] { cbxActiveClick(n); }); });
        m_cbxActive[i] = check;

        m_lblR[i] = makeLabel(boxRaw, channelName("lblR", n), 8, top);
        m_lblT[i] = makeLabel(boxTemp, channelName("lblT", n), 8, top);

        auto* upDown = new UpDown(boxSensor);
        upDown->setObjectName(channelName("trbMBM", n));
        upDown->setRange(1, 32);
        upDown->setGeometry(8, top, 37, 16);
        connect(upDown, &UpDown::clicked, this, [this, n] { guarded([&] { trbMBMClick(n); }); });
        m_trbMBM[i] = upDown;

        m_lblMBM[i] = makeLabel(boxSensor, channelName("lblMBM", n), 52, top);
    }
    // Tab order: the boxes from left to right, within a box the channels in order.
    QList<QWidget*> order;
    for (QCheckBox* box : m_cbxActive) {
        order.append(box);
    }
    for (UpDown* upDown : m_trbMBM) {
        order.append(upDown);
    }
    for (qsizetype i = 1; i < order.size(); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }

    // The window has the size of its menu bar and client area, and the user cannot change it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmMain::buildMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    // Captions carry no accelerator letters and the items no shortcuts.
    auto addMenu = [bar](const char* name, const char* caption) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(caption));
        menu->setObjectName(QString::fromLatin1(name));
        return menu;
    };
    auto addItem = [this](QMenu* menu, const char* name, const QString& caption,
                          void (TfrmMain::*handler)()) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this,
                [this, handler] { guarded([&] { (this->*handler)(); }); });
    };

    QMenu* file = addMenu("mnuFile", "File");
    addItem(file, "Beenden1", QStringLiteral("Exit"), &TfrmMain::Beenden1Click);

    QMenu* options = addMenu("mnuOptionen", "Options");
    addItem(options, "mnuCalibrate", QStringLiteral("Calibrate..."), &TfrmMain::mnuCalibrateClick);
    addItem(options, "Koeffizienten1", QStringLiteral("Coefficients..."),
            &TfrmMain::Koeffizienten1Click);
    addItem(options, "mnuMisc", QStringLiteral("Misc options..."), &TfrmMain::mnuMiscClick);

    QMenu* help = addMenu("mnuHelp", "Help");
    addItem(help, "mnuWebsite", QStringLiteral("Website"), &TfrmMain::mnuWebsiteClick);
    addItem(help, "mnuDraventOrg", QString::fromLatin1(HomePageAddress),
            &TfrmMain::mnuDraventOrgClick);
}

// Start-up: the steps run in this order. An error of one step is reported once all steps have
// run; no step is left out because an earlier one failed.
void TfrmMain::FormCreate() {
    m_creating = true;
    // Minimize requests reach AppMinimize from any window of the program (eventFilter), and
    // the tray icon's window is kept out of the blocking by modal windows.
    qApp->installEventFilter(this);

    for (FittedLabel* label : m_lblR) {
        setLabelText(label, QString());
    }
    for (FittedLabel* label : m_lblT) {
        setLabelText(label, QString());
    }

    InitChannels();
    guarded([] { LoadSettings(); });

    // Ticking a box runs its handler, which writes the channel's "Active" key back.
    for (int n = 1; n <= ChannelCount; ++n) {
        m_cbxActive[n - 1]->setChecked(Channels[n].Active);
    }
    for (int n = 1; n <= ChannelCount; ++n) {
        m_lblT[n - 1]->setEnabled(Channels[n].Active);
    }
    for (int n = 1; n <= ChannelCount; ++n) {
        m_lblR[n - 1]->setEnabled(Channels[n].Active);
    }
    for (int n = 1; n <= ChannelCount; ++n) {
        m_lblMBM[n - 1]->setEnabled(Channels[n].Active);
    }
    for (int n = 1; n <= ChannelCount; ++n) {
        m_trbMBM[n - 1]->setEnabled(Channels[n].Active);
    }
    for (int n = 1; n <= ChannelCount; ++n) {
        m_trbMBM[n - 1]->setPosition(Channels[n].MBM);
    }
    for (int n = 1; n <= ChannelCount; ++n) {
        setLabelText(m_lblMBM[n - 1], QString::number(Channels[n].MBM));
    }

    m_tmrReadTemp->setInterval(static_cast<unsigned>(TimeMess) * 1000u);
    m_tmrReadTemp->setEnabled(true);
    guarded([this] { tmrReadTempTimer(); });

    m_tray = new QSystemTrayIcon(QIcon(QStringLiteral(":/quelmor.png")), this);
    m_tray->setToolTip(QString::fromUtf8(ApplicationTitle));
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                guarded([&] { TrayIconNotify(reason); });
            });
    m_tray->show(); // without a tray this shows nothing, and says nothing

    m_creating = false;
    if (!m_startErrors.isEmpty()) {
        // Reported from the event loop, where the termination requests are already taken.
        QMetaObject::invokeMethod(this, &TfrmMain::reportStartErrors, Qt::QueuedConnection);
    }
}

void TfrmMain::reportStartErrors() {
    // A request to end the program while one is shown drops the rest.
    while (!m_startErrors.isEmpty() && !m_closed) {
        ReportError(m_startErrors.takeFirst());
    }
}

void TfrmMain::ShowAtStart() {
    if (!Mini) {
        show();
    } else if (!trayAvailable()) {
        // A hidden window could not be brought back without a tray icon. X11 window managers
        // take no minimized state from a window that is not mapped yet: show it, then minimize.
        show();
        showMinimized();
    }
}

void TfrmMain::cbxActiveClick(int n) {
    const int i = n - 1;
    Channels[n].Active = m_cbxActive[i]->isChecked();
    const bool on = Channels[n].Active;
    m_lblT[i]->setEnabled(on);
    m_lblR[i]->setEnabled(on);
    m_lblMBM[i]->setEnabled(on);
    m_trbMBM[i]->setEnabled(on);
    SaveChannelActive(n);
}

void TfrmMain::trbMBMClick(int n) {
    const int i = n - 1;
    Channels[n].MBM = static_cast<uint8_t>(m_trbMBM[i]->position());
    setLabelText(m_lblMBM[i], QString::number(Channels[n].MBM));
    SaveChannelMBM(n);
}

void TfrmMain::Beenden1Click() {
    close();
}

void TfrmMain::mnuCalibrateClick() {
    runDialog(new TfrmKali());
}

void TfrmMain::Koeffizienten1Click() {
    runDialog(new TfrmCoef());
}

void TfrmMain::mnuMiscClick() {
    runDialog(new TfrmOptions(*m_tmrReadTemp));
}

void TfrmMain::mnuWebsiteClick() {
    openLink(QString::fromStdString(ProductPageAddress()));
}

void TfrmMain::mnuDraventOrgClick() {
    openLink(QString::fromLatin1(HomePageAddress));
}

void TfrmMain::openLink(const QString& address) {
    const QUrl url(address);
    if (m_options.openLink) {
        m_options.openLink(url);
    } else {
        QDesktopServices::openUrl(url); // a link that cannot be opened says nothing
    }
}

void TfrmMain::tmrReadTempTimer() {
    m_cycle->tmrReadTempTimer();
}

void TfrmMain::tmrReadVal1Timer() {
    m_cycle->tmrReadVal1Timer();
}

void TfrmMain::tmrReadVal2Timer() {
    m_cycle->tmrReadVal2Timer();
}

void TfrmMain::setRawText(int channel, const std::string& text) {
    setLabelText(m_lblR[channel - 1],
                 QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void TfrmMain::setTempText(int channel, const std::string& text) {
    setLabelText(m_lblT[channel - 1],
                 QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

bool TfrmMain::trayAvailable() const {
    return m_options.trayAvailable ? m_options.trayAvailable()
                                   : QSystemTrayIcon::isSystemTrayAvailable();
}

void TfrmMain::TrayIconNotify(QSystemTrayIcon::ActivationReason reason) {
    // Only a left press toggles; a double click arrives as a press first and toggles once.
    if (reason != QSystemTrayIcon::Trigger) {
        return;
    }
    if (isVisible()) {
        hide();
        return;
    }
    show();
    raise();
    if (m_minimized || isMinimized()) {
        restoreProgram();
    }
    // The last active window: a modal window of ours when one is open, else this one.
    QWidget* last = QApplication::activeModalWidget();
    if (!last) {
        last = this;
    }
    if (last->isVisible() && last->isEnabled()) {
        last->raise();
        last->activateWindow();
    }
}

void TfrmMain::AppMinimize() {
    // Without a tray a hidden window could not be brought back: keep it minimized then.
    if (m_minimized && trayAvailable()) {
        hide();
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
    if (m_minimized || m_closed) {
        return; // a request while the program is minimized does nothing
    }
    m_minimized = true;
    // The open dialogs and boxes go with it. They are minimized, not hidden: hiding a modal
    // window would end its modal run, as if it had been answered.
    for (QWidget* modal : openModalWindows()) {
        if (modal != window && !modal->isMinimized()) {
            setMinimized(modal, true);
        }
    }
    if (!trayAvailable()) {
        // Nothing could bring back a hidden window: the main window is minimized too, and stays
        // where the desktop shows minimized windows.
        if (window != this && isVisible() && !isMinimized()) {
            setMinimized(this, true);
        }
        return;
    }
    // Hiding from within the state change confuses some window managers: do it next.
    QMetaObject::invokeMethod(
        this, [this] { guarded([this] { AppMinimize(); }); }, Qt::QueuedConnection);
}

void TfrmMain::programWindowRestored(QWidget* window) {
    // A window brought back by the desktop (a taskbar, the window manager's list) brings back
    // the whole program, so that the main window never waits for a dialog that stays iconified.
    if (!m_minimized || !window->isVisible()) {
        return;
    }
    show();
    restoreProgram();
    QWidget* last = QApplication::activeModalWidget();
    if (last && last->isVisible() && last->isEnabled()) {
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

void TfrmMain::keepOutOfModality(QWidget* window) {
    m_outsideModality.append(window);
    placeOutsideModality();
}

void TfrmMain::placeOutsideModality() {
    // A modal window blocks every window but those it is a (transient) ancestor of. The windows
    // that must stay live become transients of the innermost modal window while one is open.
    QWidget* modal = QApplication::activeModalWidget();
    QWindow* parent = modal ? modal->windowHandle() : nullptr;
    QList<QWidget*> outside;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (isTrayIconWindow(window)) {
            outside.append(window);
        }
    }
    for (const QPointer<QWidget>& window : std::as_const(m_outsideModality)) {
        if (window && !outside.contains(window.data())) {
            outside.append(window.data());
        }
    }
    for (QWidget* window : outside) {
        QWindow* handle = window->windowHandle();
        if (handle && handle != parent && handle->transientParent() != parent) {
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
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
        if (widget->isModal()) {
            // Once the toolkit has taken the window into (or out of) its list of modal windows.
            QMetaObject::invokeMethod(this, &TfrmMain::placeOutsideModality, Qt::QueuedConnection);
        }
        break;
    case QEvent::WindowStateChange:
        // The main window, or an open dialog or box: the program is minimized or restored.
        if ((widget == this || (widget->isModal() && widget->isVisible())) && !stateEcho(widget)) {
            const auto* change = static_cast<QWindowStateChangeEvent*>(event);
            const bool was = change->oldState() & Qt::WindowMinimized;
            const bool is = widget->windowState() & Qt::WindowMinimized;
            if (is && !was) {
                programWindowMinimized(widget);
            } else if (was && !is) {
                programWindowRestored(widget);
            }
        }
        break;
    default:
        break;
    }
    return false;
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_placed) {
        m_placed = true;
        if (const QScreen* screen = this->screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
}

bool TfrmMain::FormCloseQuery() {
    if (!ShowWarning) {
        return true;
    }
    const MessageAnswer answer = ShowMessageBox(
        {"Exit Quelmor",
         "If this program exits, all min and max values will be lost. Really exit?",
         MessageButtons::OkCancel, MessageIcon::None},
        QStringLiteral("ExitConfirmation"));
    // The program may have been ended meanwhile (a signal while the box was open).
    return m_closed || answer == MessageAnswer::Ok;
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    if (!m_closed) {
        try {
            canClose = FormCloseQuery();
        } catch (const std::exception& error) {
            report(error);
            canClose = false;
        }
    }
    if (!canClose) {
        event->ignore();
        return;
    }
    event->accept();
    guarded([this] { FormClose(); });
}

void TfrmMain::FormClose() {
    if (m_closed) {
        return;
    }
    m_closed = true;
    m_tmrReadTemp->setEnabled(false); // a running burst is left alone
    for (int n = 1; n <= ChannelCount; ++n) {
        Channels[n].Temp = NoValue;
    }
    m_publisher.PublishReadings(); // the peers stop showing the last temperatures
    emit closed();
}

void TfrmMain::SessionEndQuery() {
    ShowWarning = false; // in memory only: the settings file keeps it
}

void TfrmMain::CloseForSessionEnd() {
    SessionEndQuery();
    // Whatever is open (a dialog, an error report, the exit confirmation, the start-up report)
    // ends as if cancelled; each modal loop returns once this handler is done.
    EndModalWindows();
    guarded([this] { FormClose(); });
    close();
}

void TfrmMain::FormDestroy() {
    if (m_tray) {
        m_tray->hide();
    }
}

void TfrmMain::report(const std::exception& error) {
    if (m_closed) {
        return; // the program is ending: no box would be answered
    }
    if (m_creating) {
        const QString text = QString::fromUtf8(error.what());
        if (!m_startErrors.contains(text)) {
            m_startErrors.append(text);
        }
        return;
    }
    ReportError(error);
}
