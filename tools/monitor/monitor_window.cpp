/*
 * The monitor's main window: a sensor table above a history chart, a toolbar, a status bar with
 * export states, and a tray icon where the desktop has one. A timer calls ReadNow once per
 * interval. ReadNow asks the engine for a readout, then updates the table, chart, tray tip, alarm
 * notices and status line from it. ApplySettings turns MonitorSettings into the engine's config,
 * creating the engine on first use. It also sets the chart span, legend names and timer. A window
 * that finds another monitor holding the active lock runs as a viewer with ViewerConfig. It tries
 * for the lock at each readout and, once it gets it, takes the work over.
 */
#include "monitor_window.h"

#include "journal_line.h"
#include "reading_format.h"
#include "stderr_lines.h"

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTimeZone>
#include <QToolBar>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <utility>

namespace {

// A reading that ReadableTemperature gives no text for is shown as a dash.
QString Degrees(double value) {
    const std::string text = ReadableTemperature(value);
    return text.empty() ? QStringLiteral("—") : QString::fromStdString(text);
}

// Whole seconds under a minute and whole minutes under an hour, both rounded down; from an hour
// on, tenths of an hour: 125 gives "2 min", 5400 gives "1.5 h".
QString Age(double seconds) {
    if (seconds < 60) {
        return QObject::tr("%1 s").arg(static_cast<int>(seconds));
    }
    if (seconds < 3600) {
        return QObject::tr("%1 min").arg(static_cast<int>(seconds / 60));
    }
    return QObject::tr("%1 h").arg(seconds / 3600, 0, 'f', 1);
}

// The monitor's own picture (a chart), so that its tray icon is told apart from Quelmor's and
// the demo's thermometers.
QIcon MonitorIcon() {
    return QIcon(QStringLiteral(":/quelmor-monitor.png"));
}

} // namespace

// The resources live in a static library: registered explicitly (outside any namespace, where
// the macro declares its function).
static void InitMonitorResources() {
    Q_INIT_RESOURCE(quelmor_monitor);
}

// The window is a viewer only when there is a lock and another monitor holds it active. Without a
// lock (nullptr) it always does the work.
MonitorWindow::MonitorWindow(MonitorSettings settings, QString settingsPath, InstanceLock* instance,
                             QWidget* parent)
    : QMainWindow(parent), m_settingsPath(std::move(settingsPath)), m_instance(instance),
      m_viewer(instance != nullptr && !instance->TakeActive()) {
    InitMonitorResources();
    setWindowTitle(tr("Quelmor Monitor"));
    setWindowIcon(MonitorIcon());
    // Steady times for the engine and the "Changed" column are seconds since this start.
    m_clock.start();

    // Eight columns; UpdateTable fills exactly eight cells per row in this order.
    m_table = new QTableWidget(0, 8);
    m_table->setHorizontalHeaderLabels({tr("Sensor"), tr("Name"), tr("Current °C"), tr("Lowest °C"),
                                        tr("Highest °C"), tr("Count"), tr("Average °C"),
                                        tr("Changed")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Names get room of their own (the user can drag it wider); one too long for it is cut
    // short on one line, in full in its tool tip.
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Interactive);
    m_table->horizontalHeader()->resizeSection(1, 200);
    m_table->setWordWrap(false);
    m_chart = new HistoryChart;

    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(m_table);
    splitter->addWidget(m_chart);
    // Only the chart has a stretch factor, so extra height goes to it.
    splitter->setStretchFactor(1, 3);
    setCentralWidget(splitter);

    auto* tools = addToolBar(tr("Monitor"));
    tools->setMovable(false);
    QAction* live = tools->addAction(tr("Live"));
    live->setCheckable(true);
    live->setChecked(true);
    // Turning Live on makes the chart follow again; the immediate readout moves it to now without
    // waiting for the timer.
    connect(live, &QAction::toggled, this, [this](bool on) {
        m_chart->SetLive(on);
        ReadNow();
    });
    // When a drag on the chart turns Live off, the action is unchecked and fires toggled, which
    // calls SetLive(false) again. That second call emits nothing, because SetLive emits only on a
    // change, so the two signals do not loop.
    connect(m_chart, &HistoryChart::liveChanged, live, &QAction::setChecked);
    connect(m_chart, &HistoryChart::viewChanged, this, [this] { RefreshView(); });
    tools->addAction(tr("Save chart as PNG…"), this, &MonitorWindow::SavePng);
    tools->addAction(tr("Save history as CSV…"), this, &MonitorWindow::SaveCsv);
    tools->addAction(tr("Preferences…"), this, &MonitorWindow::ShowPreferences);
    tools->addAction(tr("Quit"), qApp, &QApplication::quit);

    m_status = new QLabel;
    statusBar()->addWidget(m_status, 1);
    m_exports = new QLabel;
    m_exports->setTextFormat(Qt::PlainText);
    m_exports->setWordWrap(true); // a long reason must not widen the window
    statusBar()->addPermanentWidget(m_exports, 1);

    // m_tray stays null without a system tray; UpdateTray and Notify check for that.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(MonitorIcon(), this);
        auto* menu = new QMenu(this);
        menu->addAction(tr("Show"), this, [this] {
            showNormal();
            raise();
            activateWindow();
        });
        menu->addAction(tr("Quit"), qApp, &QApplication::quit);
        m_tray->setContextMenu(menu);
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](auto reason) {
            // Only a plain click toggles the window; other activations are left to the menu.
            if (reason == QSystemTrayIcon::Trigger) {
                setVisible(!isVisible());
            }
        });
        m_tray->show();
    }

    if (m_viewer) {
        Say(Priority::Notice, "another Quelmor Monitor of this user logs, alarms and exports; "
                              "this window only shows and charts");
    }
    // Connected before ApplySettings starts the timer, so the first timeout already reaches
    // ReadNow.
    connect(&m_timer, &QTimer::timeout, this, &MonitorWindow::ReadNow);
    ApplySettings(std::move(settings));
    resize(820, 620);
    // One readout at once, so the table is filled without waiting a whole interval.
    ReadNow();
}

MonitorWindow::~MonitorWindow() = default;

void MonitorWindow::ApplySettings(MonitorSettings settings) {
    m_settings = std::move(settings);
    MonitorConfig config = m_settings.engine;
    // What was wrong in the file as it was read; settings from the preferences have none.
    QStringList problems = std::exchange(m_settings.problems, {});
    m_settingsProblems = problems;
    // The password is read only when MQTT is on with a user name and a password file. On failure
    // MQTT is off in this copy only; m_settings keeps it on, so saving does not lose the setting.
    if (config.mqttEnabled && !config.mqtt.username.empty() &&
        !m_settings.mqttPasswordFile.isEmpty()) {
        QString error;
        if (!ReadPasswordFile(m_settings.mqttPasswordFile, &config.mqtt.password, &error)) {
            problems << tr("MQTT: %1").arg(error);
            m_settingsProblems << problems.back();
            config.mqttEnabled = false;
        }
    }
    // Applied after the password is read, so a viewer uses the reduced config built from the full
    // one.
    if (m_viewer) {
        config = ViewerConfig(std::move(config));
    }
    // The engine is made once, knowing only the area names; every setting reaches it through
    // Apply. ShowPreferences keeps the area names unchanged.
    if (!m_engine) {
        MonitorConfig areasOnly;
        areasOnly.ownName = config.ownName;
        areasOnly.mbmName = config.mbmName;
        areasOnly.companionName = config.companionName;
        m_engine = std::make_unique<MonitorEngine>(areasOnly);
    }
    // Errors from Apply go to stderr and the status line, but not to m_settingsProblems, so the
    // export bar does not keep them.
    for (const std::string& e : m_engine->Apply(config)) {
        problems << QString::fromStdString(e);
    }
    m_chart->SetSpanMinutes(m_settings.chartMinutes);
    std::map<int, QString> names;
    // Names are taken from m_settings, not from the viewer's config.
    for (const auto& [sensor, name] : m_settings.engine.sensorNames) {
        names[sensor] = QString::fromStdString(name);
    }
    m_chart->SetSensorNames(names);
    // Restarts the timer with the interval in milliseconds: 0.5 s gives 500 ms.
    m_timer.start(static_cast<int>(m_settings.intervalSeconds * 1000));
    if (!problems.isEmpty()) {
        for (const QString& p : problems) {
            Say(Priority::Error, p.toStdString());
        }
        // Left in place only until the next readout, which rebuilds the status text.
        m_status->setText(problems.join("; "));
    }
    UpdateExports();
}

void MonitorWindow::ReadNow() {
    // TakeActive is tried only while this window is a viewer, and a viewer always has a lock, so
    // m_instance is not null here.
    if (m_viewer && m_instance->TakeActive()) {
        // The monitor that did the work has ended: this one takes it over.
        m_viewer = false;
        Say(Priority::Notice, "the other monitor has ended; this window now logs, alarms and "
                              "exports");
        if (m_takeOver) {
            // Runs before the settings are applied again, so what it sets up exists before the
            // engine is reconfigured.
            m_takeOver();
        }
        // Applies the stored settings again; now that m_viewer is false, the full config reaches
        // the engine.
        ApplySettings(m_settings);
    }
    // The engine gets both clocks: the steady seconds from m_clock and the wall time.
    const double steady = static_cast<double>(m_clock.elapsed()) / 1000.0;
    const auto wall = std::chrono::system_clock::now();
    const MonitorEngine::Tick tick = m_engine->Read(steady, wall);
    // Views and tray are brought up to date before alarm notices are shown for the same readout.
    RefreshView();
    UpdateTray();
    for (const AlarmEvent& e : tick.alarms) {
        Notify(e);
    }
    QString status;
    if (tick.source == ReadingSource::None) {
        status = tr("The monitor area \"%1\" is not there.")
                     .arg(QString::fromStdString(m_engine->config().mbmName));
    } else if (m_engine->sensors().empty()) {
        status = tr("Waiting for Quelmor to publish.");
    } else {
        // Where the sensors come from stays in sight: tenths or whole degrees.
        status =
            tr("%n sensor(s), read from %1.", nullptr, static_cast<int>(m_engine->sensors().size()))
                .arg(QString::fromStdString(m_engine->sourceText()));
    }
    // Each change of an export's state is said once, on stderr too (the journal's, under a
    // user service).
    for (const std::string& n : tick.notices) {
        Say(Priority::Info, n);
        status += " " + QString::fromStdString(n) + ".";
    }
    const CsvLog* csv = m_engine->csv();
    for (const std::string& e : tick.errors) {
        Say(Priority::Warning, e);
        // While the log drops rows, its own failure line is left out here, because the dropped-row
        // summary below already carries that failure text.
        if (csv == nullptr || csv->dropped() == 0 || e != "CSV log: " + csv->failure()) {
            status += " " + QString::fromStdString(e); // the log's own is said below
        }
    }
    // The log's state stays in sight while it drops rows, not only at the readout it began.
    if (csv != nullptr && csv->dropped() > 0) {
        status += " " + tr("CSV log: %n row(s) not written", nullptr,
                           static_cast<int>(std::min<std::uint64_t>(csv->dropped(), INT_MAX)));
        if (!csv->failure().empty()) {
            status += " (" + QString::fromStdString(csv->failure()) + ")";
        }
        status += ".";
    }
    m_status->setText(status);
    UpdateExports();
}

void MonitorWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    RefreshView(); // catch up on what was read while hidden
}

void MonitorWindow::RefreshView() {
    // Table and chart only while they can be seen (not while the monitor sits in the tray).
    if (!isVisible() || isMinimized()) {
        return;
    }
    UpdateTable(static_cast<double>(m_clock.elapsed()) / 1000.0);
    const auto wall = std::chrono::system_clock::now().time_since_epoch();
    m_chart->Refresh(m_engine->history(), std::chrono::duration<double>(wall).count());
}

void MonitorWindow::UpdateTable(double steady) {
    const auto& sensors = m_engine->sensors();
    // Rows are added or removed to match the sensors; existing items are reused rather than made
    // anew.
    m_table->setRowCount(static_cast<int>(sensors.size()));
    int line = 0;
    for (const auto& [sensor, row] : sensors) {
        const SensorRecord& r = row.record;
        const auto average = r.average();
        const QString cells[] = {QString::number(sensor),
                                 NameOf(sensor),
                                 Degrees(r.current),
                                 Degrees(r.lowest),
                                 Degrees(r.highest),
                                 QString::number(r.count),
                                 average ? QString::fromStdString(ReadableNumber(*average))
                                         : QStringLiteral("—"),
                                 tr("%1 ago").arg(Age(steady - row.lastChange))};
        for (int column = 0; column < 8; ++column) {
            QTableWidgetItem* item = m_table->item(line, column);
            if (item == nullptr) {
                item = new QTableWidgetItem;
                item->setTextAlignment((column == 1 ? Qt::AlignLeft : Qt::AlignRight) |
                                       Qt::AlignVCenter);
                m_table->setItem(line, column, item);
            }
            // A cell is rewritten only when its text changed; the name column also gets the full
            // name as its tool tip, because long names are cut short in the cell.
            if (item->text() != cells[column]) {
                item->setText(cells[column]);
                if (column == 1) {
                    item->setToolTip(cells[column]);
                }
            }
        }
        ++line;
    }
}

QString MonitorWindow::NameOf(int sensor) const {
    // SensorName supplies the default name for a sensor without one.
    return QString::fromStdString(SensorName(m_settings.engine.sensorNames, sensor));
}

QString MonitorWindow::TrayTip() const {
    QStringList lines{tr("Quelmor Monitor")};
    for (const auto& [sensor, row] : m_engine->sensors()) {
        lines << tr("%1: %2 °C").arg(NameOf(sensor), Degrees(row.record.current));
    }
    lines << ExportLines();
    return lines.join('\n');
}

void MonitorWindow::UpdateTray() {
    if (m_tray == nullptr) {
        return;
    }
    const QString tip = TrayTip();
    if (m_tray->toolTip() != tip) {
        m_tray->setToolTip(tip);
    }
}

QStringList MonitorWindow::ExportLines() const {
    // The file's problems come first, then the viewer note, then one line per export.
    QStringList lines = m_settingsProblems;
    if (m_viewer) {
        lines << tr("Viewer: another Quelmor Monitor of this user logs, alarms and exports");
    }
    for (const ExportState& s : m_engine->exportStates()) {
        lines << (s.failing ? tr("%1 failing: %2") : tr("%1: %2"))
                     .arg(QString::fromStdString(s.name), QString::fromStdString(s.state));
    }
    return lines;
}

void MonitorWindow::UpdateExports() {
    QStringList shown;
    // In the bar a working export is named with "on" (MQTT: whether it is connected yet), a
    // failing one with its reason; the tool tip has every state in full.
    for (const ExportState& s : m_engine->exportStates()) {
        const QString name = QString::fromStdString(s.name);
        if (s.failing) {
            shown << tr("%1 failing: %2").arg(name, QString::fromStdString(s.state));
        } else if (s.state.rfind("connected", 0) == 0) {
            shown << tr("%1: connected").arg(name);
        } else if (s.state.rfind("connecting", 0) == 0) {
            shown << tr("%1: connecting").arg(name);
        } else {
            shown << tr("%1: on").arg(name);
        }
    }
    for (const QString& p : m_settingsProblems) {
        shown << p;
    }
    if (m_viewer) {
        shown << tr("Viewer: the monitor service logs, alarms and exports");
    }
    // Label text and tool tip are set only when they change.
    const QString text = shown.join(" · ");
    if (m_exports->text() != text) {
        m_exports->setText(text);
    }
    const QString tipText = ExportLines().join('\n');
    if (m_exports->toolTip() != tipText) {
        m_exports->setToolTip(tipText);
    }
}

void MonitorWindow::Notify(const AlarmEvent& e) {
    const QString title = e.raised ? tr("Quelmor alarm: %1").arg(NameOf(e.sensor))
                                   : tr("Quelmor: %1 back to normal").arg(NameOf(e.sensor));
    // A raised alarm names the side of the threshold that was crossed; a cleared alarm shows only
    // the value.
    const QString text = e.raised ? tr("%1 °C is %2 its threshold.")
                                        .arg(Degrees(e.value))
                                        .arg(e.kind == AlarmKind::High ? tr("above") : tr("below"))
                                  : tr("%1 °C").arg(Degrees(e.value));
    // A tray message is shown only where the tray supports messages; the status bar shows the
    // alarm in every case, for 10 seconds.
    if (m_tray != nullptr && QSystemTrayIcon::supportsMessages()) {
        m_tray->showMessage(title, text,
                            e.raised ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information);
    }
    statusBar()->showMessage(title + " — " + text, 10000);
}

void MonitorWindow::ShowPreferences() {
    // The sensors seen so far are handed to the dialog.
    std::vector<int> known;
    for (const auto& [sensor, row] : m_engine->sensors()) {
        known.push_back(sensor);
    }
    PreferencesDialog dialog(m_settings, known, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    QString error;
    MonitorSettings edited = dialog.settings(&error);
    // Area names come from the command line and are not stored, so they are carried over from the
    // running settings.
    edited.engine.ownName = m_settings.engine.ownName;
    edited.engine.mbmName = m_settings.engine.mbmName;
    edited.engine.companionName = m_settings.engine.companionName;
    // A failed save is reported, but the edited settings still take effect for this run.
    if (const QString saveError = SaveSettings(m_settingsPath, edited); !saveError.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), saveError);
    }
    ApplySettings(std::move(edited));
    // Reads at once, so the new settings show without waiting a whole interval.
    ReadNow();
}

void MonitorWindow::SavePng() {
    const QString path = QFileDialog::getSaveFileName(this, tr("Save chart"), "quelmor.png",
                                                      tr("PNG images (*.png)"));
    // grab() renders the chart widget as it is, at its current size.
    if (!path.isEmpty() && !m_chart->grab().save(path, "PNG")) {
        QMessageBox::warning(this, windowTitle(), tr("Cannot write %1.").arg(path));
    }
}

QString MonitorWindow::HistoryCsv(const std::map<int, SensorHistory>& histories) {
    QString out = "time,sensor,temperature\n";
    for (const auto& [sensor, history] : histories) {
        // Every stored point is exported, over a time range wide enough to hold them all.
        for (const HistoryPoint& p : history.Points(-1e18, 1e18, 0)) {
            const auto when =
                QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(p.time * 1000), Qt::UTC);
            out += when.toString(Qt::ISODate) + ',' + QString::number(sensor) + ',' +
                   (p.gap() ? QString() : QString::number(p.value, 'g', 6)) + '\n';
        }
    }
    return out;
}

void MonitorWindow::SaveCsv() {
    const QString path = QFileDialog::getSaveFileName(this, tr("Save history"), "quelmor.csv",
                                                      tr("CSV files (*.csv)"));
    if (path.isEmpty()) {
        return;
    }
    QSaveFile file(path); // the old file stays whole until the new one is complete
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(HistoryCsv(m_engine->history()).toUtf8()) < 0 || !file.commit()) {
        QMessageBox::warning(this, windowTitle(), tr("Cannot write %1.").arg(path));
    }
}
