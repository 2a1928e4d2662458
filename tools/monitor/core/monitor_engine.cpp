#include "monitor_engine.h"

#include "reading_format.h"

#include <chrono>

MonitorEngine::MonitorEngine(MonitorConfig config) {
    Apply(std::move(config));
}

MonitorEngine::~MonitorEngine() = default;

std::vector<std::string> MonitorEngine::Apply(MonitorConfig config) {
    std::vector<std::string> errors;
    const MonitorConfig old = std::move(m_config);
    m_config = std::move(config);

    m_alarms.ClearLimits();
    for (const auto& [sensor, limits] : m_config.alarms) {
        m_alarms.SetLimits(sensor, limits);
    }

    m_csv.reset();
    if (m_config.csvEnabled && !m_config.csvPath.empty()) {
        m_csv.emplace(m_config.csvPath, m_config.csvMaxBytes, m_config.csvKeep);
    }

    const bool httpSame = old.httpEnabled == m_config.httpEnabled &&
                          old.httpAddress == m_config.httpAddress &&
                          old.httpPort == m_config.httpPort && m_server.running();
    if (!httpSame) {
        m_server.Stop();
        if (m_config.httpEnabled) {
            if (std::string e = m_server.Start(m_config.httpAddress, m_config.httpPort);
                !e.empty()) {
                errors.push_back("Prometheus endpoint: " + e);
            }
        }
    }

    m_mqtt.reset();
    if (m_config.mqttEnabled) {
        m_mqtt = std::make_unique<MqttExport>(m_config.mqtt);
        if (std::string e = m_mqtt->Start(); !e.empty()) {
            errors.push_back("MQTT: " + e);
            m_mqtt.reset();
        }
    }
    return errors;
}

MonitorEngine::Tick MonitorEngine::Read(double steady, std::chrono::system_clock::time_point wall) {
    Tick tick;
    const auto mbm = ReadArea(m_config.mbmName);
    const auto companion = ReadArea(m_config.companionName);
    tick.mbmPresent = mbm.has_value();
    tick.companionPresent = companion.has_value();
    const std::vector<SensorRecord> records = mbm ? DecodeMbm(*mbm) : std::vector<SensorRecord>{};
    m_companion = companion ? DecodeCompanion(*companion) : std::vector<double>{};

    const double wallSeconds = std::chrono::duration<double>(wall.time_since_epoch()).count();
    for (const SensorRecord& r : records) {
        auto [row, added] = m_rows.try_emplace(r.sensor, SensorRow{r, steady});
        if (added || !(row->second.record == r)) {
            row->second.record = r;
            row->second.lastChange = steady;
            tick.changed.push_back(r);
        }
        historyOf(r.sensor).Add(wallSeconds, r.current);
        for (const AlarmEvent& e : m_alarms.Update(r.sensor, r.current, steady)) {
            tick.alarms.push_back(e);
            if (e.raised && !m_config.alarmCommand.empty()) {
                if (std::string error = m_commands.Run(m_config.alarmCommand, AlarmArguments(e));
                    !error.empty()) {
                    tick.errors.push_back("alarm command " + m_config.alarmCommand + ": " + error);
                }
            }
        }
    }
    m_commands.Reap();

    if (m_csv) {
        if (std::string error = m_csv->Append(wall, tick.changed); !error.empty()) {
            tick.errors.push_back("CSV log: " + error);
        }
    }
    if (m_server.running() || m_config.textfileEnabled) {
        const std::string text = PrometheusText(records, m_companion);
        m_server.SetText(text);
        if (m_config.textfileEnabled && !m_config.textfilePath.empty()) {
            if (std::string error = WriteTextfile(m_config.textfilePath, text); !error.empty()) {
                tick.errors.push_back("Prometheus textfile: " + error);
            }
        }
    }
    if (m_mqtt) {
        m_mqtt->Publish(records);
    }
    return tick;
}
