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
    if (!m_options.joystick) {
        m_ownJoystick = std::make_unique<SdlJoystick>();
        m_options.joystick = m_ownJoystick.get();
    }
    SamplingCycle::Hooks hooks;
    hooks.publish = [this] { m_publisher.PublishReadings(); };
    hooks.trim = [] { TrimWorkingSet(); };
    m_cycle = std::make_unique<SamplingCycle>(*m_options.joystick, *m_tmrReadVal1, *m_tmrReadVal2,
                                              *this, std::move(hooks), DecimalSeparator);
    m_tmrReadVal1->onTimer = [this] { guarded([this] { tmrReadVal1Timer(); }); };
    m_tmrReadVal2->onTimer = [this] { guarded([this] { tmrReadVal2Timer(); }); };
    m_tmrReadTemp->onTimer = [this] { guarded([this] { tmrReadTempTimer(); }); };

    buildWindow();
    buildMenu();
    FormCreate();
}

TfrmMain::~TfrmMain() {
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
    // AppMinimize is called from changeEvent() once the window is minimized.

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
    const QStringList errors = std::exchange(m_startErrors, {});
    for (const QString& text : errors) {
        ReportError(text);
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
    if (isMinimized()) {
        showNormal();
    }
    // The last active window: a modal dialog of ours when one is open, else this one.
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
    if (isMinimized() && trayAvailable()) {
        hide();
    }
}

void TfrmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        if (isMinimized() && !(change->oldState() & Qt::WindowMinimized)) {
            // Hiding from within the state change confuses some window managers: do it next.
            QMetaObject::invokeMethod(
                this, [this] { guarded([this] { AppMinimize(); }); }, Qt::QueuedConnection);
        }
    }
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
    guarded([this] { FormClose(); });
    close();
}

void TfrmMain::FormDestroy() {
    if (m_tray) {
        m_tray->hide();
    }
}

void TfrmMain::report(const std::exception& error) {
    if (m_creating) {
        const QString text = QString::fromUtf8(error.what());
        if (!m_startErrors.contains(text)) {
            m_startErrors.append(text);
        }
        return;
    }
    ReportError(error);
}
