/*
 * Keeps the monitor's state between readouts and drives its exports. Apply swaps in new settings,
 * reloads the alarm limits and starts, stops or restarts the CSV log, textfile, HTTP endpoint and
 * MQTT export, comparing them with the old settings so that each change queues one notice in
 * m_notices. Read takes one readout from the own or monitor area and the companion area, updates
 * the table, history and alarms, feeds the exports and hands over the queued notices in its tick.
 * exportStates builds a lasting view from the same failure fields that Apply and Read keep.
 */
#include "monitor_engine.h"

#include "reading_format.h"
#include "readings_json.h"
#include "web_page.h"

#include <chrono>

// Area names, history sizes and sensor names survive; paths stay but go unused with every export
// flag off.
MonitorConfig ViewerConfig(MonitorConfig config) {
    config.alarms.clear();
    config.alarmCommand.clear();
    config.csvEnabled = false;
    config.httpEnabled = false;
    config.textfileEnabled = false;
    config.mqttEnabled = false;
    return config;
}

MonitorEngine::MonitorEngine(MonitorConfig config) {
    // Routes stay across the server's Stop and Start, so this page is registered once and survives
    // every restart Apply makes.
    AddWebPage(m_server.routes(), ReadingsJson(*this, std::chrono::system_clock::now()));
    Apply(std::move(config));
}

MonitorEngine::~MonitorEngine() = default;

std::vector<std::string> MonitorEngine::Apply(MonitorConfig config) {
    std::vector<std::string> errors;
    // The old settings are kept only to tell which exports changed, so a notice is queued only on
    // a real change.
    const MonitorConfig old = std::move(m_config);
    m_config = std::move(config);

    // Limits are cleared first so that a sensor dropped from the alarms map loses its limits.
    m_alarms.ClearLimits();
    for (const auto& [sensor, limits] : m_config.alarms) {
        m_alarms.SetLimits(sensor, limits);
    }

    const bool csvWas = m_csv.has_value();
    // The log is reopened on every Apply even when unchanged. Resetting m_csvFailing stops a
    // failure of the old log from producing a recovery notice for the new one.
    m_csv.reset();
    m_csvFailing = false;
    if (m_config.csvEnabled && !m_config.csvPath.empty()) {
        m_csv.emplace(m_config.csvPath, m_config.csvMaxBytes, m_config.csvKeep);
        if (!csvWas || old.csvPath != m_config.csvPath) {
            m_notices.push_back("CSV log: writing to " + m_config.csvPath);
        }
    } else if (csvWas) {
        m_notices.push_back("CSV log: off");
    }

    const bool textfileOn = m_config.textfileEnabled && !m_config.textfilePath.empty();
    const bool textfileWas = old.textfileEnabled && !old.textfilePath.empty();
    // There is nothing to open here. The last failure is cleared only when the textfile is
    // switched on or moves, so a failure that persists under the same path is not reported again.
    if (textfileOn && (!textfileWas || old.textfilePath != m_config.textfilePath)) {
        m_notices.push_back("Prometheus textfile: writing " + m_config.textfilePath);
        m_textfileFailure.clear();
    } else if (!textfileOn && textfileWas) {
        m_notices.push_back("Prometheus textfile: off");
    }

    // A server that failed to start is not running, so httpSame is false and every Apply retries
    // it. For example, enabled on port 9720 after a failed bind: running() is false and Start is
    // tried again.
    const bool httpSame = old.httpEnabled == m_config.httpEnabled &&
                          old.httpAddress == m_config.httpAddress &&
                          old.httpPort == m_config.httpPort && m_server.running();
    if (!httpSame) {
        const bool httpWas = m_server.running();
        m_server.Stop();
        // m_httpFailure keeps the last start error for exportStates while the endpoint stays down.
        m_httpFailure.clear();
        if (m_config.httpEnabled) {
            if (std::string e = m_server.Start(m_config.httpAddress, m_config.httpPort);
                !e.empty()) {
                errors.push_back("Prometheus endpoint: " + e);
                m_httpFailure = std::move(e);
            } else {
                m_notices.push_back("Prometheus endpoint: serving http://" + m_config.httpAddress +
                                    ":" + std::to_string(m_server.port()) + "/metrics");
            }
        } else if (httpWas) {
            m_notices.push_back("Prometheus endpoint: off");
        }
    }

    // Resetting destroys the old export, whose destructor stops it, before a new one is made. The
    // MQTT state is cleared so that the first Read reports the connection afresh.
    const bool mqttWas = m_mqtt != nullptr;
    m_mqtt.reset();
    m_mqttConnected = false;
    m_mqttFailure.clear();
    m_mqttStartFailure.clear();
    const std::string broker = m_config.mqtt.host + ":" + std::to_string(m_config.mqtt.port);
    if (m_config.mqttEnabled) {
        MqttOptions options = m_config.mqtt;
        // Discovery names follow the same sensor names as the other exports.
        options.sensorNames = m_config.sensorNames;
        m_mqtt = std::make_unique<MqttExport>(std::move(options));
        if (std::string e = m_mqtt->Start(); !e.empty()) {
            errors.push_back("MQTT: " + e);
            m_mqttStartFailure = std::move(e);
            // With no export object left while MQTT is enabled, exportStates reports
            // m_mqttStartFailure.
            m_mqtt.reset();
        } else {
            m_notices.push_back("MQTT: connecting to " + broker);
        }
    } else if (mqttWas) {
        m_notices.push_back("MQTT: off");
    }
    return errors;
}

MonitorEngine::Tick MonitorEngine::Read(double steady, std::chrono::system_clock::time_point wall) {
    Tick tick;
    const SensorReadings readings = ReadSensors(m_config.ownName, m_config.mbmName);
    const auto companion = ReadArea(m_config.companionName);
    // The monitor area is not read while the own area is: it is there as far as we know.
    tick.mbmPresent = readings.source != ReadingSource::None;
    // An absent companion area yields an empty vector.
    tick.companionPresent = companion.has_value();
    tick.source = readings.source;
    const std::vector<SensorRecord>& records = readings.records;
    m_companion = companion ? DecodeCompanion(*companion) : std::vector<double>{};
    // m_source starts empty, so the first readout always queues a notice, even when the source is
    // None; after that, only a switch of source does.
    if (m_source != readings.source) {
        std::string notice =
            "reading " + SourceText(readings.source, m_config.ownName, m_config.mbmName);
        // ownStatus says why the own area is not the one being read.
        if (readings.source != ReadingSource::Own && !m_config.ownName.empty()) {
            notice += "; Quelmor's own area: " + readings.ownStatus;
        }
        m_notices.push_back(std::move(notice));
        m_source = readings.source;
    }
    // Only the own area tells which sensors are there: the monitor area keeps every record it
    // was ever given.
    if (readings.source == ReadingSource::Own) {
        // Sensors missing since the last own-area readout leave the table and MQTT, but their
        // history stays in m_history. While another area is read, m_ownSensors is left as it was.
        std::set<int> now;
        for (const SensorRecord& r : records) {
            now.insert(r.sensor);
        }
        for (const int sensor : m_ownSensors) {
            if (!now.contains(sensor)) {
                tick.gone.push_back(sensor);
                m_rows.erase(sensor);
                if (m_mqtt) {
                    m_mqtt->Withdraw(sensor);
                }
                m_notices.push_back("sensor " + std::to_string(sensor) +
                                    " is no longer published by Quelmor");
            }
        }
        m_ownSensors = std::move(now);
    }

    const double wallSeconds = std::chrono::duration<double>(wall.time_since_epoch()).count();
    for (const SensorRecord& r : records) {
        // A new sensor starts with lastChange = steady and counts as changed; an existing row is
        // rewritten only when the record differs.
        auto [row, added] = m_rows.try_emplace(r.sensor, SensorRow{r, steady});
        if (added || !(row->second.record == r)) {
            row->second.record = r;
            row->second.lastChange = steady;
            tick.changed.push_back(r);
        }
        // The history receives every reading, changed or not, stamped with wall-clock seconds.
        historyOf(r.sensor).Add(wallSeconds, r.current);
        for (const AlarmEvent& e : m_alarms.Update(r.sensor, r.current, steady)) {
            tick.alarms.push_back(e);
            // Only raised events run the command; a command that fails to start is reported at
            // each such event.
            if (e.raised && !m_config.alarmCommand.empty()) {
                if (std::string error =
                        m_commands.Run(e.sensor, m_config.alarmCommand, AlarmArguments(e));
                    !error.empty()) {
                    tick.errors.push_back("alarm command " + m_config.alarmCommand +
                                          " for sensor " + std::to_string(e.sensor) +
                                          " not started: " + error);
                }
            }
        }
    }
    m_commands.Reap();

    // The vector is cleared after the move because a moved-from vector's contents are unspecified.
    tick.notices = std::move(m_notices);
    m_notices.clear();
    if (m_csv) {
        // The log receives only this readout's changed records.
        if (std::string error = m_csv->Append(wall, tick.changed, m_config.sensorNames);
            !error.empty()) {
            tick.errors.push_back("CSV log: " + error);
        }
        const bool failing = !m_csv->failure().empty();
        if (m_csvFailing && !failing) {
            tick.notices.push_back("CSV log: writing to " + m_csv->path() + " again, " +
                                   std::to_string(m_csv->dropped()) + " rows not written");
        }
        m_csvFailing = failing;
    }
    if (m_server.running() || m_config.textfileEnabled) {
        // One text serves both the endpoint and the textfile.
        const std::string text = PrometheusText(records, m_companion, &m_config.sensorNames);
        m_server.SetText(text);
        if (m_config.textfileEnabled && !m_config.textfilePath.empty()) {
            std::string error = WriteTextfile(m_config.textfilePath, text);
            // A failure is reported only when its message differs from the last one. For example,
            // the same error on three readouts is reported on the first only, and the next success
            // queues a notice.
            if (!error.empty() && error != m_textfileFailure) {
                tick.errors.push_back("Prometheus textfile: " + error);
            } else if (error.empty() && !m_textfileFailure.empty()) {
                tick.notices.push_back("Prometheus textfile: writing " + m_config.textfilePath +
                                       " again");
            }
            m_textfileFailure = std::move(error);
        }
    }
    if (m_server.running()) {
        // The JSON body is refreshed only while the server serves.
        m_server.routes().SetBody(ReadingsPath, ReadingsJson(*this, wall));
    }
    if (m_mqtt) {
        m_mqtt->Publish(records);
        const std::string broker = m_config.mqtt.host + ":" + std::to_string(m_config.mqtt.port);
        const bool connected = m_mqtt->connected();
        const std::string failure = connected ? std::string() : m_mqtt->failure();
        // While connected the failure is taken as empty, so m_mqttFailure clears on connect and
        // the same failure is reported again after a later drop.
        if (connected && !m_mqttConnected) {
            tick.notices.push_back("MQTT: connected to " + broker);
        } else if (!connected && !failure.empty() && failure != m_mqttFailure) {
            tick.errors.push_back("MQTT: no connection to " + broker + ": " + failure +
                                  " (trying again)");
        } else if (!connected && m_mqttConnected && failure.empty()) {
            tick.notices.push_back("MQTT: not connected to " + broker + ", trying again");
        }
        m_mqttConnected = connected;
        m_mqttFailure = failure;
    }
    return tick;
}

std::string MonitorEngine::sourceText() const {
    // Before the first readout, no source is described as None.
    return SourceText(m_source.value_or(ReadingSource::None), m_config.ownName, m_config.mbmName);
}

// The order is CSV, endpoint, textfile, MQTT. A failing log shows its failure in place of its
// path, with any dropped rows appended.
std::vector<ExportState> MonitorEngine::exportStates() const {
    std::vector<ExportState> states;
    if (m_csv) {
        ExportState s{"CSV log", "writing to " + m_csv->path(), !m_csv->failure().empty()};
        if (s.failing) {
            s.state = m_csv->failure();
        }
        if (m_csv->dropped() > 0) {
            s.state += ", " + std::to_string(m_csv->dropped()) + " rows not written";
        }
        states.push_back(std::move(s));
    }
    if (m_config.httpEnabled) {
        if (m_server.running()) {
            states.push_back({"Prometheus endpoint",
                              "serving http://" + m_config.httpAddress + ":" +
                                  std::to_string(m_server.port()) + "/metrics",
                              false});
        } else {
            // m_httpFailure is set only by Apply, so it is the last start error.
            states.push_back({"Prometheus endpoint", m_httpFailure, true});
        }
    }
    if (m_config.textfileEnabled && !m_config.textfilePath.empty()) {
        states.push_back(
            m_textfileFailure.empty()
                ? ExportState{"Prometheus textfile", "writing " + m_config.textfilePath, false}
                : ExportState{"Prometheus textfile", m_textfileFailure, true});
    }
    if (m_config.mqttEnabled) {
        const std::string broker = m_config.mqtt.host + ":" + std::to_string(m_config.mqtt.port);
        // No export object while MQTT is enabled means Apply could not start it.
        if (!m_mqtt) {
            states.push_back({"MQTT", m_mqttStartFailure, true});
        } else if (m_mqttConnected) {
            states.push_back({"MQTT", "connected to " + broker, false});
        } else if (!m_mqttFailure.empty()) {
            states.push_back(
                {"MQTT", "no connection to " + broker + ": " + m_mqttFailure + " (trying again)",
                 true});
        } else {
            states.push_back({"MQTT", "connecting to " + broker, false});
        }
    }
    return states;
}
