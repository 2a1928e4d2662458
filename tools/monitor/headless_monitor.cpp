#include "headless_monitor.h"

#include <cstdio>

namespace {

void Say(const std::string& text) {
    std::fprintf(stderr, "quelmor-monitor: %s\n", text.c_str());
    std::fflush(stderr);
}

} // namespace

HeadlessMonitor::HeadlessMonitor(MonitorSettings settings) {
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
        char text[160];
        if (e.raised) {
            std::snprintf(text, sizeof text, "alarm: sensor %d at %g °C is %s its threshold",
                          e.sensor, e.value, e.kind == AlarmKind::High ? "above" : "below");
        } else {
            std::snprintf(text, sizeof text, "sensor %d back to normal at %g °C", e.sensor,
                          e.value);
        }
        Say(text);
    }
}
