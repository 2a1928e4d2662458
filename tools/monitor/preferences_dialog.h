#pragma once

// The monitor's preferences: readout interval and chart span, the sensors' names, alarm limits
// per sensor and the alarm command, the CSV log, Prometheus (HTTP endpoint and textfile) and
// MQTT.

#include "monitor_settings.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;
class QTableWidget;

class PreferencesDialog : public QDialog {
    Q_OBJECT
public:
    // knownSensors: the numbers of the sensors being read now; each gets a row for its name, as
    // does every sensor named before.
    PreferencesDialog(const MonitorSettings& settings, const std::vector<int>& knownSensors,
                      QWidget* parent = nullptr);
    // The settings as edited; empty error when they are sound, else what is wrong.
    MonitorSettings settings(QString* error) const;

    void accept() override;

private:
    // The tabs, each made with its controls filled from the settings.
    QWidget* generalTab(const MonitorSettings& s);
    QWidget* namesTab(const MonitorConfig& c, const std::vector<int>& knownSensors);
    QWidget* alarmsTab(const MonitorConfig& c);
    QWidget* logTab(const MonitorConfig& c);
    QWidget* prometheusTab(const MonitorConfig& c);
    QWidget* mqttTab(const MonitorSettings& s);

    MonitorSettings m_base;
    QDoubleSpinBox* m_interval;
    QSpinBox* m_chartMinutes;
    QTableWidget* m_names; // sensor number (not editable), name
    QTableWidget* m_alarms;
    QLineEdit* m_command;
    QCheckBox* m_csvEnabled;
    QLineEdit* m_csvPath;
    QSpinBox* m_csvMaxKib;
    QSpinBox* m_csvKeep;
    QCheckBox* m_httpEnabled;
    QLineEdit* m_httpAddress;
    QSpinBox* m_httpPort;
    QCheckBox* m_textfileEnabled;
    QLineEdit* m_textfilePath;
    QCheckBox* m_mqttEnabled;
    QLineEdit* m_mqttHost;
    QSpinBox* m_mqttPort;
    QLineEdit* m_mqttBase;
    QLineEdit* m_mqttDiscovery;
    QLineEdit* m_mqttNode;
    QLineEdit* m_mqttUser;
    QLineEdit* m_mqttPasswordFile;
};
