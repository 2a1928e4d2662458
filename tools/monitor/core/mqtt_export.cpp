#include "mqtt_export.h"

#include "json_text.h"
#include "reading_format.h"

#include <mosquitto.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

namespace {

void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

} // namespace

std::string TopicNode(const std::string& name) {
    std::string out;
    for (const char c : name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_';
        out += keep ? c : '_';
    }
    return out.find_first_not_of('_') == std::string::npos ? "quelmor" : out;
}

std::string StatePayload(const SensorRecord& r) {
    const auto average = r.average();
    return JsonText({{"temperature", JsonReading(r.current)},
                     {"lowest", JsonReading(r.lowest)},
                     {"highest", JsonReading(r.highest)},
                     {"count", r.count},
                     {"average", average ? JsonReading(*average) : nullptr}});
}

MqttExport::MqttExport(MqttOptions options)
    : m_options(std::move(options)),
      m_node(TopicNode(m_options.node.empty() ? HostName() : m_options.node)) {}

MqttExport::~MqttExport() {
    Stop();
}

std::string MqttExport::StatusTopic() const {
    return m_options.baseTopic + "/" + m_node + "/status";
}

std::string MqttExport::StateTopic(int sensor) const {
    return m_options.baseTopic + "/" + m_node + "/sensor/" + std::to_string(sensor) + "/state";
}

std::string MqttExport::DiscoveryTopic(int sensor) const {
    return m_options.discoveryPrefix + "/sensor/quelmor_" + m_node + "_" + std::to_string(sensor) +
           "/config";
}

std::string MqttExport::DiscoveryPayload(int sensor) const {
    const std::string n = std::to_string(sensor);
    const std::string id = "quelmor_" + m_node + "_" + n;
    const JsonValue device = {{"identifiers", JsonValue::array({"quelmor_" + m_node})},
                              {"name", "Quelmor " + m_node},
                              {"manufacturer", "Quelmor"},
                              {"model", "Joystick thermometer"}};
    return JsonText({{"name", "Sensor " + n},
                     {"unique_id", id},
                     {"object_id", id},
                     {"state_topic", StateTopic(sensor)},
                     {"value_template", "{{ value_json.temperature }}"},
                     {"json_attributes_topic", StateTopic(sensor)},
                     {"unit_of_measurement", "\u00b0C"},
                     {"device_class", "temperature"},
                     {"state_class", "measurement"},
                     {"availability_topic", StatusTopic()},
                     {"payload_available", "online"},
                     {"payload_not_available", "offline"},
                     {"device", device}});
}

std::string MqttExport::Start() {
    Stop();
    InitLibrary();
    const std::string id = "quelmor-monitor-" + m_node + "-" + std::to_string(getpid());
    m_client = mosquitto_new(id.c_str(), true, this);
    if (m_client == nullptr) {
        return "cannot make an MQTT client";
    }
    mosquitto_connect_callback_set(m_client, OnConnect);
    mosquitto_disconnect_callback_set(m_client, OnDisconnect);
    mosquitto_publish_callback_set(m_client, OnPublish);
    mosquitto_reconnect_delay_set(m_client, m_options.minDelay, m_options.maxDelay, true);
    const std::string offline = "offline";
    int rc = mosquitto_will_set(m_client, StatusTopic().c_str(), static_cast<int>(offline.size()),
                                offline.data(), 1, true);
    if (rc == MOSQ_ERR_SUCCESS && !m_options.username.empty()) {
        rc = mosquitto_username_pw_set(m_client, m_options.username.c_str(),
                                       m_options.password.empty() ? nullptr
                                                                  : m_options.password.c_str());
    }
    if (rc == MOSQ_ERR_SUCCESS) {
        rc = mosquitto_loop_start(m_client);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        const std::string error = mosquitto_strerror(rc);
        mosquitto_destroy(m_client);
        m_client = nullptr;
        return error;
    }
    // A broker that is not there yet is no error: the loop keeps trying with the back-off.
    mosquitto_connect_async(m_client, m_options.host.c_str(), m_options.port, m_options.keepalive);
    return {};
}

void MqttExport::Stop() {
    if (m_client == nullptr) {
        return;
    }
    {
        std::unique_lock lock(m_mutex);
        if (m_connected) {
            const int mid = PublishRetained(StatusTopic(), "offline");
            if (mid >= 0) {
                m_published.wait_for(lock, std::chrono::seconds(1),
                                     [&] { return m_lastAcked == mid || !m_connected; });
            }
        }
    }
    mosquitto_disconnect(m_client);
    mosquitto_loop_stop(m_client, false);
    mosquitto_destroy(m_client);
    m_client = nullptr;
    const std::lock_guard lock(m_mutex);
    m_connected = false;
    m_sent.clear();
    m_announced.clear();
}

bool MqttExport::connected() const {
    const std::lock_guard lock(m_mutex);
    return m_connected;
}

int MqttExport::PublishRetained(const std::string& topic, const std::string& payload) {
    int mid = -1;
    if (mosquitto_publish(m_client, &mid, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), 1, true) != MOSQ_ERR_SUCCESS) {
        return -1;
    }
    return mid;
}

void MqttExport::Publish(std::span<const SensorRecord> records) {
    const std::lock_guard lock(m_mutex);
    for (const SensorRecord& r : records) {
        m_states[r.sensor] = r;
    }
    SendLocked(false);
}

void MqttExport::SendLocked(bool everything) {
    if (!m_connected || m_client == nullptr) {
        return;
    }
    if (everything) {
        m_sent.clear();
        m_announced.clear();
        PublishRetained(StatusTopic(), "online");
    }
    for (const auto& [sensor, record] : m_states) {
        if (!m_announced.contains(sensor)) {
            if (PublishRetained(DiscoveryTopic(sensor), DiscoveryPayload(sensor)) >= 0) {
                m_announced.insert(sensor);
            }
        }
        const auto sent = m_sent.find(sensor);
        if (sent == m_sent.end() || !(sent->second == record)) {
            if (PublishRetained(StateTopic(sensor), StatePayload(record)) >= 0) {
                m_sent[sensor] = record;
            }
        }
    }
}

void MqttExport::OnConnect(mosquitto*, void* self, int rc) {
    auto* me = static_cast<MqttExport*>(self);
    const std::lock_guard lock(me->m_mutex);
    me->m_connected = rc == 0;
    me->SendLocked(true);
}

void MqttExport::OnDisconnect(mosquitto*, void* self, int) {
    auto* me = static_cast<MqttExport*>(self);
    const std::lock_guard lock(me->m_mutex);
    me->m_connected = false;
    me->m_published.notify_all();
}

void MqttExport::OnPublish(mosquitto*, void* self, int mid) {
    auto* me = static_cast<MqttExport*>(self);
    const std::lock_guard lock(me->m_mutex);
    me->m_lastAcked = mid;
    me->m_published.notify_all();
}
