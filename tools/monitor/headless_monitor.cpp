#include "headless_monitor.h"

#include "reading_format.h"
#include "stderr_lines.h"

namespace {

void Say(const std::string& text) {
    SayOnStderr("quelmor-monitor: " + text);
}

} // namespace

HeadlessMonitor::HeadlessMonitor(MonitorSettings settings) {
    for (const QString& problem : settings.problems) {
        Say(problem.toStdString());
    }
    MonitorConfig config = std::move(settings.engine);
    if (config.mqttEnabled && !config.mqtt.username.empty() &&
        !settings.mqttPasswordFile.isEmpty()) {
        QString error;
        if (!ReadPasswordFile(settings.mqttPasswordFile, &config.mqtt.password, &error)) {
            Say("MQTT: " + error.toStdString());
            config.mqttEnabled = false;
        }
    }
    MonitorConfig areasOnly;
    areasOnly.mbmName = config.mbmName;
    areasOnly.companionName = config.companionName;
    m_engine = std::make_unique<MonitorEngine>(areasOnly);
    for (const std::string& e : m_engine->Apply(config)) {
        Say(e);
    }
    m_clock.start();
    connect(&m_timer, &QTimer::timeout, this, &HeadlessMonitor::ReadNow);
    m_timer.start(static_cast<int>(settings.intervalSeconds * 1000));
    QTimer::singleShot(0, this, &HeadlessMonitor::ReadNow);
}

void HeadlessMonitor::ReadNow() {
    const double steady = static_cast<double>(m_clock.elapsed()) / 1000.0;
    const MonitorEngine::Tick tick = m_engine->Read(steady, std::chrono::system_clock::now());
    for (const std::string& n : tick.notices) {
        Say(n);
    }
    for (const std::string& e : tick.errors) {
        Say(e);
    }
    for (const AlarmEvent& e : tick.alarms) {
        // By number, as the alarm command gets it, and by name where it has one.
        const auto named = m_engine->config().sensorNames.find(e.sensor);
        const std::string sensor =
            "sensor " + std::to_string(e.sensor) +
            (named == m_engine->config().sensorNames.end() ? "" : " (" + named->second + ")");
        const std::string value = ReadableNumber(e.value) + " °C";
        if (e.raised) {
            Say("alarm: " + sensor + " at " + value + " is " +
                (e.kind == AlarmKind::High ? "above" : "below") + " its threshold");
        } else {
            Say(sensor + " back to normal at " + value);
        }
    }
}
