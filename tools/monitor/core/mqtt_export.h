#pragma once

// MQTT export through libmosquitto: a retained state topic per sensor, Home Assistant's
// discovery messages so the sensors appear by themselves, an availability topic that reads
// "online" while connected and "offline" after a clean stop or, as the broker's last will,
// after the connection was lost. libmosquitto's own thread reconnects with a back-off that
// doubles from minDelay up to maxDelay seconds; at each connect the discovery messages and
// the current states are published again.
//
//   <base>/<node>/status                      online | offline (retained)
//   <base>/<node>/sensor/<n>/state            {"temperature":22,"lowest":19,...} (retained)
//   <discovery>/sensor/quelmor_<node>_<n>/config  (retained)

#include "peer_areas.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>

struct mosquitto;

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
};

// The node name as it may stand in a topic and an id: letters, digits, '-' and '_' kept,
// everything else '_'; "quelmor" when nothing is left.
std::string TopicNode(const std::string& name);

// The JSON of a sensor's state topic (null for no temperature).
std::string StatePayload(const SensorRecord& record);

class MqttExport {
public:
    explicit MqttExport(MqttOptions options);
    ~MqttExport();
    MqttExport(const MqttExport&) = delete;
    MqttExport& operator=(const MqttExport&) = delete;

    // Starts connecting in the background. Empty on success, else why it cannot even try.
    std::string Start();
    // Publishes "offline", waits (at most a second) for it to leave, disconnects.
    void Stop();

    // Publishes the state of each record that changed since the last call (all of them after a
    // reconnect), and the discovery message of each sensor not yet announced.
    void Publish(std::span<const SensorRecord> records);
    bool connected() const;

    std::string StatusTopic() const;
    std::string StateTopic(int sensor) const;
    std::string DiscoveryTopic(int sensor) const;
    std::string DiscoveryPayload(int sensor) const;

private:
    static void OnConnect(mosquitto* client, void* self, int rc);
    static void OnDisconnect(mosquitto* client, void* self, int rc);
    static void OnPublish(mosquitto* client, void* self, int mid);
    // With m_mutex held: send what is pending.
    void SendLocked(bool everything);
    int PublishRetained(const std::string& topic, const std::string& payload);

    MqttOptions m_options;
    std::string m_node;
    mosquitto* m_client = nullptr;
    mutable std::mutex m_mutex;
    std::condition_variable m_published;
    bool m_connected = false;
    int m_lastAcked = -1;
    std::map<int, SensorRecord> m_states; // latest of each sensor
    std::map<int, SensorRecord> m_sent;   // what went out on this connection
    std::set<int> m_announced;            // discovery sent on this connection
};
