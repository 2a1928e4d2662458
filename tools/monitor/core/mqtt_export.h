#pragma once

// MQTT export through libmosquitto: a retained state topic per sensor, Home Assistant's
// discovery messages so the sensors appear by themselves, an availability topic that reads
// "online" while connected and "offline" after a clean stop or, as the broker's last will,
// after the connection was lost. The client runs on a thread of its own: the broker's name is
// looked up and the connection made there, never on the caller's thread, and it reconnects with
// a back-off that doubles from minDelay up to maxDelay seconds; at each connect the discovery
// messages and the current states are published again.
//
//   <base>/<node>/status                      online | offline (retained)
//   <base>/<node>/sensor/<n>/state            {"temperature":22,"lowest":19,...} (retained)
//   <discovery>/sensor/quelmor_<node>_<n>/config  (retained)
//
// A sensor is announced (discovery and state) only once it has had a temperature, so a channel
// switched on without a thermistor leaves no entity behind; a sensor that goes away for good is
// withdrawn with empty retained messages on both of its topics.

#include "peer_areas.h"
#include "reading_format.h"

#include <memory>
#include <span>
#include <string>
#include <thread>

struct MqttOptions {
    std::string host = "127.0.0.1";
    int port = 1883;
    int keepalive = 30; // seconds
    std::string baseTopic = "quelmor";
    std::string discoveryPrefix = "homeassistant";
    std::string node;      // this machine's name in topics; the host name when empty
    std::string username;  // none when empty
    std::string password;  // never logged, never stored by this class
    unsigned minDelay = 1; // reconnect back-off, seconds
    unsigned maxDelay = 60;
    unsigned answerWait = 10; // seconds a broker has to answer a connect before it counts as lost
    // Each sensor's entity is named so in the discovery message; its id and topics stay keyed
    // by the number, so a new name renames the entity and makes no new one.
    SensorNames sensorNames;
};

// The node name as it may stand in a topic and an id: letters, digits, '-' and '_' kept,
// everything else '_'; "quelmor" when nothing is left.
std::string TopicNode(const std::string& name);

// Why a topic prefix (the base topic, the discovery prefix) cannot stand at the start of a topic
// to publish to, "" when it can: '+' and '#' are wildcards that only subscriptions may hold.
std::string TopicPrefixProblem(const std::string& prefix);

// The JSON of a sensor's state topic (null for no temperature).
std::string StatePayload(const SensorRecord& record);
// Whether the record holds a temperature, or held one since its publisher started.
bool HasHadTemperature(const SensorRecord& record);

class MqttExport {
public:
    explicit MqttExport(MqttOptions options);
    ~MqttExport();
    MqttExport(const MqttExport&) = delete;
    MqttExport& operator=(const MqttExport&) = delete;

    // Starts the client's thread, which looks the broker up and connects. Empty on success,
    // else why it cannot even try (a topic prefix that no topic may start with, among others).
    // Never waits for the network.
    std::string Start();
    // Publishes "offline" when connected and waits a little for it to leave, then lets the
    // client go: in well under a second, whatever the broker or the name server do. A thread
    // held up in a lookup or a connect is left to end by itself (it then only cleans up).
    void Stop();

    // Publishes the state of each record that changed since the last call (all of them after a
    // reconnect), and the discovery message of each sensor not yet announced; both only for
    // sensors that have had a temperature.
    void Publish(std::span<const SensorRecord> records);
    // The sensor has gone for good: its discovery config and its state are cleared (empty
    // retained messages), now or at the next connect.
    void Withdraw(int sensor);
    // Connected, and every discovery message could be handed to the client.
    bool connected() const;
    // While not connected: why the last try failed ("" before the first one ends): the
    // broker's own reason when it refused, a broker that took the connection and never
    // answered, or a discovery message that cannot be published.
    std::string failure() const;

    std::string StatusTopic() const;
    std::string StateTopic(int sensor) const;
    std::string DiscoveryTopic(int sensor) const;
    std::string DiscoveryPayload(int sensor) const;

    // What the client and its thread share; it outlives this object while the thread runs.
    struct Link;

private:
    MqttOptions m_options;
    std::string m_node;
    std::shared_ptr<Link> m_link;
    std::thread m_thread;
};
