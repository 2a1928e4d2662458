#pragma once

// The monitor's window: the table of published sensors, the history chart, the tray icon, and
// the readout timer that drives the engine.

#include "history_chart.h"
#include "instance_lock.h"
#include "monitor_engine.h"
#include "monitor_settings.h"
#include "preferences_dialog.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>

class QLabel;
class QSystemTrayIcon;
class QTableWidget;

class MonitorWindow : public QMainWindow {
    Q_OBJECT
public:
    // Without `instance` the window is the monitor that logs, alarms and exports; with one it is
    // that monitor only while it holds the active lock, and a viewer otherwise.
    MonitorWindow(MonitorSettings settings, QString settingsPath, InstanceLock* instance = nullptr,
                  QWidget* parent = nullptr);
    ~MonitorWindow() override;

    // One readout: engine, table, chart, tray, alarms.
    void ReadNow();
    MonitorEngine& engine() { return *m_engine; }
    HistoryChart* chart() const { return m_chart; }
    QTableWidget* table() const { return m_table; }
    // The line that keeps each switched-on export's state in sight, whatever a readout says.
    QLabel* exportStates() const { return m_exports; }
    // The tray icon's tool tip: each sensor by its name with its temperature, then the exports.
    QString TrayTip() const;
    // Whether this window only shows and charts, while another monitor logs, alarms and exports.
    bool viewer() const { return m_viewer; }
    // Run when it takes the work over from the monitor that ended (which may have removed the
    // areas it had made).
    void SetTakeOver(std::function<void()> takeOver) { m_takeOver = std::move(takeOver); }

    // The history of every sensor as CSV (time, sensor, temperature; no temperature empty).
    static QString HistoryCsv(const std::map<int, SensorHistory>& histories);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ApplySettings(MonitorSettings settings);
    void RefreshView();
    void UpdateTable(double steady);
    void UpdateTray();
    QString NameOf(int sensor) const;
    // Each export's state, and the settings' own problems, one a line.
    QStringList ExportLines() const;
    void UpdateExports();
    void Notify(const AlarmEvent& event);
    void ShowPreferences();
    void SavePng();
    void SaveCsv();

    MonitorSettings m_settings;
    QString m_settingsPath;
    std::unique_ptr<MonitorEngine> m_engine;
    QElapsedTimer m_clock;
    QTimer m_timer;
    QTableWidget* m_table;
    HistoryChart* m_chart;
    QLabel* m_status;
    QLabel* m_exports;
    QStringList m_settingsProblems; // found before the engine saw the settings (a password file)
    QSystemTrayIcon* m_tray = nullptr;
    InstanceLock* m_instance = nullptr;
    bool m_viewer = false;
    std::function<void()> m_takeOver;
};
