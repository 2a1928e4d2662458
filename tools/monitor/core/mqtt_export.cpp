#include "mqtt_export.h"

#include "json_text.h"
#include "reading_format.h"

#include <mosquitto.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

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

std::string TopicPrefixProblem(const std::string& prefix) {
    if (prefix.find_first_of("+#") != std::string::npos) {
        return "\"" + prefix + "\" holds '+' or '#', which only a subscription may hold";
    }
    return {};
}

std::string StatePayload(const SensorRecord& r) {
    const auto average = r.average();
    return JsonText({{"temperature", JsonReading(r.current)},
                     {"lowest", JsonReading(r.lowest)},
                     {"highest", JsonReading(r.highest)},
                     {"count", r.count},
                     {"average", average ? JsonReading(*average) : nullptr}});
}

bool HasHadTemperature(const SensorRecord& r) {
    const auto temperature = [](double v) { return std::isfinite(v) && v != NoTemperature; };
    return r.count > 0 || temperature(r.current) || temperature(r.lowest) || temperature(r.highest);
}

namespace {

std::string StatusTopicOf(const MqttOptions& options, const std::string& node) {
    return options.baseTopic + "/" + node + "/status";
}

std::string StateTopicOf(const MqttOptions& options, const std::string& node, int sensor) {
    return options.baseTopic + "/" + node + "/sensor/" + std::to_string(sensor) + "/state";
}

std::string DiscoveryTopicOf(const MqttOptions& options, const std::string& node, int sensor) {
    return options.discoveryPrefix + "/sensor/quelmor_" + node + "_" + std::to_string(sensor) +
           "/config";
}

std::string DiscoveryPayloadOf(const MqttOptions& options, const std::string& node, int sensor) {
    const std::string n = std::to_string(sensor);
    const std::string id = "quelmor_" + node + "_" + n;
    const std::string state = StateTopicOf(options, node, sensor);
    const JsonValue device = {{"identifiers", JsonValue::array({"quelmor_" + node})},
                              {"name", "Quelmor " + node},
                              {"manufacturer", "Quelmor"},
                              {"model", "Joystick thermometer"}};
    return JsonText({{"name", SensorName(options.sensorNames, sensor)},
                     {"unique_id", id},
                     // The entity's id as Home Assistant should first make it; the
                     // unique id is what keeps it the same entity.
                     {"default_entity_id", "sensor." + id},
                     {"state_topic", state},
                     {"value_template", "{{ value_json.temperature }}"},
                     {"json_attributes_topic", state},
                     {"unit_of_measurement", "\u00b0C"},
                     {"device_class", "temperature"},
                     {"state_class", "measurement"},
                     {"availability_topic", StatusTopicOf(options, node)},
                     {"payload_available", "online"},
                     {"payload_not_available", "offline"},
                     {"device", device}});
}

// How long the client's loop waits for the network at a time: the longest it takes to notice a
// stop while nothing else holds it.
constexpr int LoopMilliseconds = 100;
// A stop waits this long for "offline" to be acknowledged, then this long for the thread.
constexpr auto OfflineWait = std::chrono::milliseconds(600);
constexpr auto ThreadWait = std::chrono::milliseconds(300);

} // namespace

struct MqttExport::Link {
    Link(MqttOptions o, std::string n) : options(std::move(o)), node(std::move(n)) {}
    ~Link() {
        if (client != nullptr) {
            mosquitto_destroy(client);
        }
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // With mutex held: send what is pending.
    void SendLocked(bool everything);
    // The message id, or -1 (with the library's code in error) when it cannot be handed over.
    int PublishRetained(const std::string& topic, const std::string& payload, int* error = nullptr);
    // The client's thread: lookup, connect, the network loop and the reconnects, the goodbye.
    static void Run(std::shared_ptr<Link> link);

    static void OnConnect(mosquitto* client, void* self, int rc);
    static void OnDisconnect(mosquitto* client, void* self, int rc);
    static void OnPublish(mosquitto* client, void* self, int mid);

    const MqttOptions options;
    const std::string node;
    mosquitto* client = nullptr;

    std::mutex mutex;
    std::condition_variable changed; // acknowledged, connected or not, stop asked, thread done
    bool stopping = false;
    bool finished = false;
    bool connected = false;
    int lastAcked = -1;
    std::string failure;        // why the last try to connect failed or the connection ended
    std::string refusal;        // the broker's reason for refusing the connect being made
    std::string publishFailure; // a discovery message that could not be handed to the client
    std::map<int, SensorRecord> states; // latest of each sensor
    std::map<int, SensorRecord> sent;   // what went out on this connection
    std::set<int> announced;            // discovery sent on this connection
    std::set<int> valued;               // sensors that have had a temperature
    std::set<int> withdrawals;          // sensors gone for good, to be cleared at the broker
};

MqttExport::MqttExport(MqttOptions options)
    : m_options(std::move(options)),
      m_node(TopicNode(m_options.node.empty() ? HostName() : m_options.node)) {}

MqttExport::~MqttExport() {
    Stop();
}

std::string MqttExport::StatusTopic() const {
    return StatusTopicOf(m_options, m_node);
}

std::string MqttExport::StateTopic(int sensor) const {
    return StateTopicOf(m_options, m_node, sensor);
}

std::string MqttExport::DiscoveryTopic(int sensor) const {
    return DiscoveryTopicOf(m_options, m_node, sensor);
}

std::string MqttExport::DiscoveryPayload(int sensor) const {
    return DiscoveryPayloadOf(m_options, m_node, sensor);
}

std::string MqttExport::Start() {
    Stop();
    InitLibrary();
    for (const auto& [setting, prefix] :
         {std::pair{"topic prefix", &m_options.baseTopic},
          std::pair{"discovery prefix", &m_options.discoveryPrefix}}) {
        if (const std::string problem = TopicPrefixProblem(*prefix); !problem.empty()) {
            return std::string("the ") + setting + " " + problem;
        }
    }
    for (const std::string& topic : {StatusTopic(), DiscoveryTopic(1)}) {
        if (const int rc = mosquitto_pub_topic_check(topic.c_str()); rc != MOSQ_ERR_SUCCESS) {
            return "cannot publish to \"" + topic + "\": " + mosquitto_strerror(rc);
        }
    }
    auto link = std::make_shared<Link>(m_options, m_node);
    const std::string id = "quelmor-monitor-" + m_node + "-" + std::to_string(getpid());
    link->client = mosquitto_new(id.c_str(), true, link.get());
    if (link->client == nullptr) {
        return "cannot make an MQTT client";
    }
    mosquitto_connect_callback_set(link->client, Link::OnConnect);
    mosquitto_disconnect_callback_set(link->client, Link::OnDisconnect);
    mosquitto_publish_callback_set(link->client, Link::OnPublish);
    const std::string offline = "offline";
    // Threaded: publishing from the caller's thread only queues; the client's thread writes.
    int rc = mosquitto_threaded_set(link->client, true);
    if (rc == MOSQ_ERR_SUCCESS) {
        rc = mosquitto_will_set(link->client, StatusTopic().c_str(),
                                static_cast<int>(offline.size()), offline.data(), 1, true);
    }
    if (rc == MOSQ_ERR_SUCCESS && !m_options.username.empty()) {
        rc = mosquitto_username_pw_set(link->client, m_options.username.c_str(),
                                       m_options.password.empty() ? nullptr
                                                                  : m_options.password.c_str());
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        return mosquitto_strerror(rc);
    }
    try {
        m_thread = std::thread(Link::Run, link);
    } catch (const std::system_error& e) {
        return std::string("cannot start the MQTT thread: ") + e.what();
    }
    m_link = std::move(link);
    return {};
}

void MqttExport::Link::Run(std::shared_ptr<Link> link) {
    using Clock = std::chrono::steady_clock;
    const MqttOptions& o = link->options;
    const std::string broker = o.host + ":" + std::to_string(o.port);
    // A broker that is not there yet, or a name that does not resolve yet, is no error: the
    // loop keeps trying with the back-off.
    int rc = mosquitto_connect_async(link->client, o.host.c_str(), o.port, o.keepalive);
    Clock::time_point attempt = Clock::now();
    unsigned delay = std::max(1u, o.minDelay);
    for (;;) {
        std::string why; // set here when the reason is better known than the library's code
        {
            const std::lock_guard lock(link->mutex);
            if (link->stopping) {
                break;
            }
            if (link->connected) {
                delay = std::max(1u, o.minDelay);
            } else if (rc == MOSQ_ERR_SUCCESS &&
                       Clock::now() - attempt >= std::chrono::seconds(o.answerWait)) {
                // A connect the broker never answers would otherwise wait for the keep-alive
                // and then end without a reason worth saying.
                sockaddr_storage peer{};
                socklen_t size = sizeof peer;
                const int fd = mosquitto_socket(link->client);
                const bool taken =
                    fd >= 0 && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0;
                why = (taken ? "the broker took the connection but did not answer within "
                             : "no answer from the broker within ") +
                      std::to_string(o.answerWait) + " s";
                rc = MOSQ_ERR_NO_CONN;
            }
        }
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = mosquitto_loop(link->client, LoopMilliseconds, 1);
            continue;
        }
        if (why.empty()) {
            why = rc == MOSQ_ERR_ERRNO ? std::strerror(errno)
                  : rc == MOSQ_ERR_KEEPALIVE
                      ? "the broker stopped answering within the keep-alive of " +
                            std::to_string(o.keepalive) + " s"
                      : mosquitto_strerror(rc);
        }
        // Lost, or never made: wait (a stop ends the wait), then look up and connect again.
        {
            std::unique_lock lock(link->mutex);
            if (!link->connected) {
                // The broker's own reason, when it gave one, says more than "refused".
                link->failure = link->refusal.empty() ? why : link->refusal;
            }
            link->refusal.clear();
            if (link->changed.wait_for(lock, std::chrono::seconds(delay),
                                       [&] { return link->stopping; })) {
                break;
            }
        }
        delay = std::min(delay * 2, std::max(delay, o.maxDelay));
        rc = mosquitto_reconnect_async(link->client);
        attempt = Clock::now();
    }
    // A clean goodbye, so that the broker does not publish the last will.
    if (mosquitto_disconnect(link->client) == MOSQ_ERR_SUCCESS) {
        mosquitto_loop(link->client, LoopMilliseconds, 1);
    }
    const std::lock_guard lock(link->mutex);
    link->connected = false;
    link->finished = true;
    link->changed.notify_all();
}

void MqttExport::Stop() {
    if (!m_link) {
        return;
    }
    const std::shared_ptr<Link> link = std::move(m_link);
    bool ended = false;
    {
        std::unique_lock lock(link->mutex);
        if (link->connected) {
            const int mid = link->PublishRetained(StatusTopic(), "offline");
            if (mid >= 0) {
                link->changed.wait_for(lock, OfflineWait,
                                       [&] { return link->lastAcked == mid || !link->connected; });
            }
        }
        link->stopping = true;
        link->changed.notify_all();
        ended = link->changed.wait_for(lock, ThreadWait, [&] { return link->finished; });
    }
    if (ended) {
        m_thread.join();
    } else {
        // Held up in a lookup or a connect that we cannot interrupt: it sees the stop when that
        // returns, and the last owner of the link destroys the client.
        m_thread.detach();
    }
}

bool MqttExport::connected() const {
    if (!m_link) {
        return false;
    }
    const std::lock_guard lock(m_link->mutex);
    return m_link->connected && m_link->publishFailure.empty();
}

std::string MqttExport::failure() const {
    if (!m_link) {
        return {};
    }
    const std::lock_guard lock(m_link->mutex);
    return m_link->connected && !m_link->publishFailure.empty() ? m_link->publishFailure
                                                                : m_link->failure;
}

int MqttExport::Link::PublishRetained(const std::string& topic, const std::string& payload,
                                      int* error) {
    int mid = -1;
    const int rc = mosquitto_publish(client, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), 1, true);
    if (error != nullptr) {
        *error = rc;
    }
    return rc == MOSQ_ERR_SUCCESS ? mid : -1;
}

void MqttExport::Publish(std::span<const SensorRecord> records) {
    if (!m_link) {
        return;
    }
    const std::lock_guard lock(m_link->mutex);
    for (const SensorRecord& r : records) {
        m_link->states[r.sensor] = r;
        if (HasHadTemperature(r)) {
            m_link->valued.insert(r.sensor);
        }
    }
    m_link->SendLocked(false);
}

void MqttExport::Withdraw(int sensor) {
    if (!m_link) {
        return;
    }
    const std::lock_guard lock(m_link->mutex);
    Link& link = *m_link;
    if (!link.valued.contains(sensor)) {
        link.states.erase(sensor);
        return; // never announced, by this monitor at least
    }
    link.states.erase(sensor);
    link.valued.erase(sensor);
    link.sent.erase(sensor);
    link.announced.erase(sensor);
    link.withdrawals.insert(sensor);
    link.SendLocked(false);
}

void MqttExport::Link::SendLocked(bool everything) {
    if (!connected || stopping) {
        return;
    }
    if (everything) {
        sent.clear();
        announced.clear();
        PublishRetained(StatusTopicOf(options, node), "online");
    }
    publishFailure.clear();
    for (auto gone = withdrawals.begin(); gone != withdrawals.end();) {
        // An empty retained message removes the retained config, and with it the entity.
        if (PublishRetained(DiscoveryTopicOf(options, node, *gone), "") >= 0 &&
            PublishRetained(StateTopicOf(options, node, *gone), "") >= 0) {
            gone = withdrawals.erase(gone);
        } else {
            ++gone;
        }
    }
    for (const auto& [sensor, record] : states) {
        if (!valued.contains(sensor)) {
            continue;
        }
        if (!announced.contains(sensor)) {
            const std::string topic = DiscoveryTopicOf(options, node, sensor);
            int error = MOSQ_ERR_SUCCESS;
            if (PublishRetained(topic, DiscoveryPayloadOf(options, node, sensor), &error) >= 0) {
                announced.insert(sensor);
            } else if (publishFailure.empty()) {
                // Without it the sensor does not appear: this is no working connection.
                publishFailure = "connected, but the discovery message cannot be published to \"" +
                                 topic + "\": " + mosquitto_strerror(error);
            }
        }
        const auto was = sent.find(sensor);
        if (was == sent.end() || !(was->second == record)) {
            if (PublishRetained(StateTopicOf(options, node, sensor), StatePayload(record)) >= 0) {
                sent[sensor] = record;
            }
        }
    }
}

void MqttExport::Link::OnConnect(mosquitto*, void* self, int rc) {
    auto* me = static_cast<Link*>(self);
    const std::lock_guard lock(me->mutex);
    me->connected = rc == 0;
    if (rc == 0) {
        me->failure.clear();
        me->refusal.clear();
    } else {
        me->refusal =
            std::string("the broker refused the connection: ") + mosquitto_connack_string(rc);
        me->failure = me->refusal;
    }
    me->SendLocked(true);
    me->changed.notify_all();
}

void MqttExport::Link::OnDisconnect(mosquitto*, void* self, int) {
    auto* me = static_cast<Link*>(self);
    const std::lock_guard lock(me->mutex);
    me->connected = false;
    me->changed.notify_all();
}

void MqttExport::Link::OnPublish(mosquitto*, void* self, int mid) {
    auto* me = static_cast<Link*>(self);
    const std::lock_guard lock(me->mutex);
    me->lastAcked = mid;
    me->changed.notify_all();
}
