#pragma once

// The monitor's own settings, in its per-user file ($XDG_CONFIG_HOME/quelmor/monitor.conf,
// an INI file). Every export is off until switched on. No secret is kept here: an MQTT password
// is read at connect time from a file the user names, which must be readable by the user only.

#include "monitor_engine.h"

#include <QString>
#include <QStringList>

struct MonitorSettings {
    double intervalSeconds = 1.0; // 0.5 to 3600
    int chartMinutes = 60;        // the live chart's span
    QString mqttPasswordFile;
    MonitorConfig engine; // the area names are not stored: they come from the command line
    // What was wrong in the file when it was read, each naming its setting, to be said.
    QStringList problems;
};

QString DefaultSettingsPath();

// The longest sensor name kept, in characters.
inline constexpr int SensorNameLimit = 64;
// A sensor name as it is kept: control characters, line and paragraph separators and every
// writing-direction control and mark taken out, blanks at either end trimmed, cut to
// SensorNameLimit characters. Empty stands for the default name.
QString CleanSensorName(const QString& name);

MonitorSettings LoadSettings(const QString& path);
// Empty on success, else why not.
QString SaveSettings(const QString& path, const MonitorSettings& settings);

// The password in the file (its first line), or an error when it cannot be read or others than
// its owner may read it. Never logged.
bool ReadPasswordFile(const QString& path, std::string* password, QString* error);
