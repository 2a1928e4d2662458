/*
 * Runs the monitor's readouts and exports on a QTimer, with no window. The constructor reports
 * settings problems, loads the MQTT password and builds an engine that knows only the area names.
 * It then applies the full config at once, or waits for the instance lock. Each ReadNow first lets
 * a waiting monitor take over once it gets the active lock, then reads the engine and says its
 * notices, errors and alarm changes with journal priorities. ExportsLine builds the start-up
 * summary.
 */
#include "headless_monitor.h"

#include "journal_line.h"
#include "reading_format.h"

std::string ExportsLine(const MonitorConfig& config) {
    std::string on;
    const auto add = [&on](bool enabled, const std::string& what) {
        if (enabled) {
            on += (on.empty() ? "" : ", ") + what;
        }
    };
    // CSV and the textfile count only with a path as well as the switch; HTTP and MQTT need only
    // their switch.
    add(config.csvEnabled && !config.csvPath.empty(), "CSV log (" + config.csvPath + ")");
    add(config.httpEnabled, "Prometheus endpoint (http://" + config.httpAddress + ":" +
                                std::to_string(config.httpPort) + "/metrics)");
    add(config.textfileEnabled && !config.textfilePath.empty(),
        "Prometheus textfile (" + config.textfilePath + ")");
    add(config.mqttEnabled,
        "MQTT (" + config.mqtt.host + ":" + std::to_string(config.mqtt.port) + ")");
    return on.empty() ? "no export is switched on (see monitor.conf or the window's preferences)"
                      : "exports switched on: " + on;
}

HeadlessMonitor::HeadlessMonitor(MonitorSettings settings, InstanceLock* instance)
    : m_instance(instance) {
    for (const QString& problem : settings.problems) {
        Say(Priority::Error, problem.toStdString());
    }
    m_config = std::move(settings.engine);
    // The password file is read only when MQTT is on, a username is set and a file is named; if
    // reading fails, MQTT stays off for this run.
    if (m_config.mqttEnabled && !m_config.mqtt.username.empty() &&
        !settings.mqttPasswordFile.isEmpty()) {
        QString error;
        if (!ReadPasswordFile(settings.mqttPasswordFile, &m_config.mqtt.password, &error)) {
            Say(Priority::Error, "MQTT: " + error.toStdString());
            m_config.mqttEnabled = false;
        }
    }
    // With only the names, the engine does no logging, alarms or exports until Start applies
    // m_config, which a waiting monitor puts off.
    MonitorConfig areasOnly;
    areasOnly.ownName = m_config.ownName;
    areasOnly.mbmName = m_config.mbmName;
    areasOnly.companionName = m_config.companionName;
    m_engine = std::make_unique<MonitorEngine>(areasOnly);
    Say(Priority::Info, "running without a window; " + ExportsLine(m_config));
    // Without an instance lock (nullptr) it starts at once.
    if (m_instance != nullptr && !m_instance->TakeActive()) {
        m_waiting = true;
        Say(Priority::Notice, "another Quelmor Monitor of this user (a window) logs, alarms and "
                              "exports; waiting until it ends");
    } else {
        Start();
    }
    m_clock.start();
    connect(&m_timer, &QTimer::timeout, this, &HeadlessMonitor::ReadNow);
    // Seconds become milliseconds, e.g. 2.5 gives 2500; any fraction of a millisecond is cut off.
    m_timer.start(static_cast<int>(settings.intervalSeconds * 1000));
    // A zero delay makes the first readout as soon as the event loop runs, not one interval later.
    QTimer::singleShot(0, this, &HeadlessMonitor::ReadNow);
}

void HeadlessMonitor::Start() {
    for (const std::string& e : m_engine->Apply(m_config)) {
        Say(Priority::Error, e);
    }
}

void HeadlessMonitor::ReadNow() {
    if (m_waiting) {
        if (!m_instance->TakeActive()) {
            return; // the window reads, logs and exports meanwhile
        }
        m_waiting = false;
        Say(Priority::Notice, "the other monitor has ended; taking over");
        // The take-over callback runs before Start applies the config.
        if (m_takeOver) {
            m_takeOver();
        }
        Start();
    }
    // Seconds since construction, e.g. 1500 ms elapsed gives 1.5.
    const double steady = static_cast<double>(m_clock.elapsed()) / 1000.0;
    const MonitorEngine::Tick tick = m_engine->Read(steady, std::chrono::system_clock::now());
    for (const std::string& n : tick.notices) {
        Say(Priority::Info, n);
    }
    for (const std::string& e : tick.errors) {
        Say(Priority::Warning, e);
    }
    for (const AlarmEvent& e : tick.alarms) {
        // By number, as the alarm command gets it, and by name where it has one.
        const auto named = m_engine->config().sensorNames.find(e.sensor);
        const std::string sensor =
            "sensor " + std::to_string(e.sensor) +
            (named == m_engine->config().sensorNames.end() ? "" : " (" + named->second + ")");
        const std::string value = ReadableNumber(e.value) + " °C";
        if (e.raised) {
            Say(Priority::Warning, "alarm: " + sensor + " at " + value + " is " +
                                       (e.kind == AlarmKind::High ? "above" : "below") +
                                       " its threshold");
        } else {
            Say(Priority::Notice, sensor + " back to normal at " + value);
        }
    }
}
