#pragma once

// What the monitor does at every readout, without any window: it reads both areas, keeps the
// table of sensors (with the time of each one's last change) and their history, watches the
// alarm limits, and feeds whichever exports are switched on. The window only shows what this
// holds; tests drive it with their own clock.

#include "alarms.h"
#include "core/publication/publisher.h"
#include "csv_log.h"
#include "history.h"
#include "metrics_export.h"
#include "mqtt_export.h"
#include "peer_areas.h"
#include "sensor_readings.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct MonitorConfig {
    // Quelmor's own readings area, read in place of the monitor area while its publisher runs;
    // none when empty (the program names this user's).
    std::string ownName;
    std::string mbmName = MbmAreaName;
    std::string companionName = CompanionAreaName;
    std::size_t historyLevelPoints = 4096;
    std::size_t historyLevels = 6;

    SensorNames sensorNames; // used by every export; a sensor without one is "Sensor N"

    std::map<int, AlarmLimits> alarms;
    std::string alarmCommand; // program run when an alarm is raised; none when empty

    bool csvEnabled = false;
    std::string csvPath;
    std::uint64_t csvMaxBytes = 10 * 1024 * 1024;
    int csvKeep = 5;

    bool httpEnabled = false;
    std::string httpAddress = "127.0.0.1";
    int httpPort = 9720;

    bool textfileEnabled = false;
    std::string textfilePath;

    bool mqttEnabled = false;
    MqttOptions mqtt; // its sensorNames are set from the ones above
};

// What a viewer does with the settings: read both areas, keep the table and the history; no
// alarm, no alarm command, no log and no export (another monitor of the user does all that).
MonitorConfig ViewerConfig(MonitorConfig config);

// Where an export that is switched on stands now: what it does, or why it fails.
struct ExportState {
    std::string name;  // "CSV log", "Prometheus endpoint", "Prometheus textfile", "MQTT"
    std::string state; // "writing to …", "serving …", "connected to …", or the failure
    bool failing = false;
    bool operator==(const ExportState&) const = default;
};

struct SensorRow {
    SensorRecord record;
    double lastChange = 0; // steady seconds of the last reading that changed the record
};

class MonitorEngine {
public:
    explicit MonitorEngine(MonitorConfig config);
    ~MonitorEngine();

    // Replaces the settings: exports are started, stopped or restarted as they changed; the
    // history is kept. Returns the errors of exports that could not start.
    std::vector<std::string> Apply(MonitorConfig config);

    struct Tick {
        std::vector<SensorRecord> changed;
        std::vector<AlarmEvent> alarms;
        // What went wrong at this readout; an export that keeps failing for the same reason is
        // said once, when it begins.
        std::vector<std::string> errors;
        // The other changes of the exports' states since the last readout, each said once: on,
        // off, connected, working again after failing.
        std::vector<std::string> notices;
        bool mbmPresent = false;
        bool companionPresent = false;
        ReadingSource source = ReadingSource::None;
        // Sensors that Quelmor's own area no longer holds (a channel switched off or given
        // another number): gone from the table, withdrawn from Home Assistant.
        std::vector<int> gone;
    };
    // One readout: `steady` (seconds, rising) times delays and ages, `wall` stamps the history,
    // the log and nothing else.
    Tick Read(double steady, std::chrono::system_clock::time_point wall);

    const std::map<int, SensorRow>& sensors() const { return m_rows; }
    const std::map<int, SensorHistory>& history() const { return m_history; }
    // A sensor's history, made empty when there is none yet (to load one from elsewhere).
    SensorHistory& historyOf(int sensor) {
        return m_history.try_emplace(sensor, m_config.historyLevelPoints, m_config.historyLevels)
            .first->second;
    }
    const std::vector<double>& companion() const { return m_companion; }
    const MonitorConfig& config() const { return m_config; }
    // Which area the sensors were read from at the last readout, in words.
    std::string sourceText() const;
    int metricsPort() const { return m_server.port(); }
    const AlarmWatch& alarmWatch() const { return m_alarms; }
    const MqttExport* mqtt() const { return m_mqtt.get(); }
    // The CSV log while it is switched on.
    const CsvLog* csv() const { return m_csv ? &*m_csv : nullptr; }
    // Every switched-on export's state as of the last readout (or Apply), in a fixed order;
    // unlike a tick's errors and notices it holds for as long as the state does.
    std::vector<ExportState> exportStates() const;

private:
    MonitorConfig m_config;
    std::map<int, SensorRow> m_rows;
    std::map<int, SensorHistory> m_history;
    std::vector<double> m_companion;
    AlarmWatch m_alarms;
    CommandRunner m_commands;
    std::optional<CsvLog> m_csv;
    MetricsServer m_server;
    std::unique_ptr<MqttExport> m_mqtt;

    // For saying each change of state once.
    std::vector<std::string> m_notices;
    std::optional<ReadingSource> m_source;
    std::set<int> m_ownSensors; // the sensors of the last readout of Quelmor's own area
    bool m_csvFailing = false;
    std::string m_textfileFailure;
    std::string m_httpFailure;
    std::string m_mqttStartFailure;
    bool m_mqttConnected = false;
    std::string m_mqttFailure;
};
