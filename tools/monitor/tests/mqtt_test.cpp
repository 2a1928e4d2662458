// The MQTT export against a real mosquitto broker on a free loopback port: state and
// discovery messages, retained for late subscribers, the last will when the connection is
// lost, and the reconnect after the broker comes back.

#include "monitor_engine.h"
#include "monitor_support.h"
#include "mqtt_export.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <mosquitto.h>
#include <netdb.h>
#include <nlohmann/json.hpp>
#include <pwd.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

// A name server that never answers, for one name: libmosquitto's lookups come here first (a
// program's own definition goes before the C library's). A lookup of SlowName waits until the
// test lets it go (a minute at most), then fails; every other name is looked up as usual.
constexpr const char* SlowName = "never-answers.quelmor.test";
std::mutex g_lookupMutex;
std::condition_variable g_lookupChanged;
int g_lookupsWaiting = 0;
bool g_lookupsReleased = false;

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
    if (node != nullptr && std::strcmp(node, SlowName) == 0) {
        std::unique_lock lock(g_lookupMutex);
        ++g_lookupsWaiting;
        g_lookupChanged.notify_all();
        g_lookupChanged.wait_for(lock, std::chrono::minutes(1), [] { return g_lookupsReleased; });
        --g_lookupsWaiting;
        g_lookupChanged.notify_all();
        return EAI_AGAIN;
    }
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto real = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real(node, service, hints, result);
}

namespace {

std::string Mosquitto() {
    return FindProgram({"/usr/sbin/mosquitto", "/usr/bin/mosquitto", "/usr/local/sbin/mosquitto"});
}

// A broker of the test's own, on 127.0.0.1 only.
class Broker {
public:
    // Anonymous clients are let in unless the lines given say otherwise.
    Broker(const TempDir& dir, int port, const std::string& lines = "allow_anonymous true\n")
        : m_dir(dir), m_port(port) {
        const std::string config = dir.file("mosquitto.conf");
        std::ofstream(config) << "listener " << port << " 127.0.0.1\n"
                              << lines << "persistence false\n";
        m_process = std::make_unique<Process>(std::vector<std::string>{Mosquitto(), "-c", config},
                                              dir.file("mosquitto.log"));
        if (!WaitFor([&] { return Listening(port); })) {
            throw std::runtime_error("broker did not start: " +
                                     ReadFile(dir.file("mosquitto.log")));
        }
    }
    void Stop() { m_process.reset(); }

private:
    const TempDir& m_dir;
    int m_port;
    std::unique_ptr<Process> m_process;
};

// A subscriber that keeps the last message of each topic and whether it came retained.
class Subscriber {
public:
    struct Message {
        std::string payload;
        bool retained = false;
        int seen = 0;
    };

    Subscriber(int port, const std::string& filter) {
        mosquitto_lib_init();
        m_client = mosquitto_new(nullptr, true, this);
        mosquitto_message_callback_set(
            m_client, [](mosquitto*, void* self, const mosquitto_message* m) {
                auto* me = static_cast<Subscriber*>(self);
                const std::lock_guard lock(me->m_mutex);
                Message& stored = me->m_messages[m->topic];
                stored.payload.assign(static_cast<const char*>(m->payload),
                                      static_cast<std::size_t>(m->payloadlen));
                stored.retained = m->retain;
                ++stored.seen;
            });
        if (mosquitto_connect(m_client, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
            mosquitto_subscribe(m_client, nullptr, filter.c_str(), 1) != MOSQ_ERR_SUCCESS ||
            mosquitto_loop_start(m_client) != MOSQ_ERR_SUCCESS) {
            throw std::runtime_error("subscriber cannot connect");
        }
    }
    ~Subscriber() {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, false);
        mosquitto_destroy(m_client);
    }

    // The message of the topic once its payload is the expected one (10 s at most).
    std::optional<Message> WaitFor(const std::string& topic, const std::string& payload) {
        std::optional<Message> found;
        ::WaitFor([&] {
            const std::lock_guard lock(m_mutex);
            const auto m = m_messages.find(topic);
            if (m != m_messages.end() && m->second.payload == payload) {
                found = m->second;
            }
            return found.has_value();
        });
        return found;
    }
    std::optional<Message> Get(const std::string& topic) {
        const std::lock_guard lock(m_mutex);
        const auto m = m_messages.find(topic);
        return m == m_messages.end() ? std::nullopt : std::optional(m->second);
    }

private:
    mosquitto* m_client = nullptr;
    std::mutex m_mutex;
    std::map<std::string, Message> m_messages;
};

// A record whose lowest, highest and average stay at 19, 25 and 22 whatever the current value.
SensorRecord RangedRecord(int sensor, double current, int count) {
    SensorRecord r;
    r.sensor = sensor;
    r.current = current;
    r.lowest = 19;
    r.highest = 25;
    r.count = count;
    r.total = static_cast<long double>(22) * count;
    return r;
}

// Whatever a user types into the topic prefix ends up escaped: the payloads parse back, and
// each topic in them reads back as the topic itself.
TEST(MqttPayloadTest, TypedTextIsEscapedInTheJson) {
    for (const std::string& prefix :
         {std::string("quelmor"), std::string("a\"b"), std::string("back\\slash"),
          std::string("tab\tnew\nline\x01"
                      "bell\x7f"),
          std::string("caf\xc3\xa9 \xe2\x84\x83"), std::string("{\"}],")}) {
        SCOPED_TRACE(prefix);
        MqttOptions options;
        options.baseTopic = prefix;
        options.node = "host";
        const MqttExport mqtt(options);
        const std::string payload = mqtt.DiscoveryPayload(4);
        const auto parsed = nlohmann::json::parse(payload, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << payload;
        EXPECT_EQ(parsed.value("state_topic", ""), mqtt.StateTopic(4));
        EXPECT_EQ(parsed.value("json_attributes_topic", ""), mqtt.StateTopic(4));
        EXPECT_EQ(parsed.value("availability_topic", ""), mqtt.StatusTopic());
        EXPECT_EQ(parsed.value("unit_of_measurement", ""), "\u00b0C");
        EXPECT_EQ(parsed["device"]["identifiers"], nlohmann::json::array({"quelmor_host"}));
        EXPECT_TRUE(std::all_of(payload.begin(), payload.end(),
                                [](char c) { return c >= 0x20 && c < 0x7f; }))
            << "one line of ASCII: " << payload;
    }
    // Bytes that are not UTF-8 cannot stand in a topic; the payload stays valid all the same.
    MqttOptions options;
    options.baseTopic = "bad\xff\xfe";
    const MqttExport mqtt(options);
    EXPECT_FALSE(nlohmann::json::parse(mqtt.DiscoveryPayload(1), nullptr, false).is_discarded());

    // The state of a sensor: whole degrees as integers, null for none, the average in full.
    SensorRecord r;
    r.sensor = 3;
    r.current = 22;
    r.lowest = NoTemperature;
    r.highest = 25;
    r.count = 3;
    r.total = 65;
    EXPECT_EQ(StatePayload(r), R"({"temperature":22,"lowest":null,"highest":25,"count":3,)"
                               R"("average":21.666666666666668})");
}

// Home Assistant names the entity by the sensor's name; the id, the default entity id and the
// topics stay those of the number, so a renamed sensor is the same entity under a new name. The
// entity id is proposed with default_entity_id (the domain and the object id), not with the
// object_id that Home Assistant no longer takes.
TEST(MqttPayloadTest, TheEntityIsNamedAndKeepsItsIdAcrossRenames) {
    MqttOptions options;
    options.node = "host";
    const auto parse = [](const MqttExport& mqtt, int sensor) {
        const auto parsed = nlohmann::json::parse(mqtt.DiscoveryPayload(sensor), nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << mqtt.DiscoveryPayload(sensor);
        return parsed;
    };
    const auto unnamed = parse(MqttExport(options), 4);
    EXPECT_EQ(unnamed.value("name", ""), "Sensor 4");
    for (const std::string& name : {std::string("Desk \"left\", \\ caf\xc3\xa9 \xe2\x84\x83"),
                                    std::string("{\"}],"), std::string("Sensor 9")}) {
        SCOPED_TRACE(name);
        options.sensorNames = {{4, name}};
        const MqttExport mqtt(options);
        const auto named = parse(mqtt, 4);
        EXPECT_EQ(named.value("name", ""), name);
        for (const char* key :
             {"unique_id", "default_entity_id", "state_topic", "availability_topic"}) {
            EXPECT_EQ(named.value(key, ""), unnamed.value(key, "")) << key;
        }
        EXPECT_EQ(named.value("unique_id", ""), "quelmor_host_4");
        EXPECT_EQ(named.value("default_entity_id", ""), "sensor.quelmor_host_4");
        EXPECT_FALSE(named.contains("object_id"));
        EXPECT_EQ(mqtt.DiscoveryTopic(4), "homeassistant/sensor/quelmor_host_4/config");
        EXPECT_EQ(parse(mqtt, 5).value("name", ""), "Sensor 5") << "the others keep theirs";
    }

    // The engine hands its names to the export it starts (and anew at each change).
    MonitorConfig config;
    config.mbmName = "quelmor-montest-" + std::to_string(getpid()) + "-names-mbm";
    config.companionName = "quelmor-montest-" + std::to_string(getpid()) + "-names-comp";
    config.mqttEnabled = true;
    config.mqtt.port = FreeLoopbackPort(); // nothing listens; no matter for the payload
    config.mqtt.node = "host";
    config.sensorNames[4] = "Desk";
    MonitorEngine engine(config);
    ASSERT_NE(engine.mqtt(), nullptr);
    EXPECT_EQ(parse(*engine.mqtt(), 4).value("name", ""), "Desk");
    config.sensorNames[4] = "Shelf";
    engine.Apply(config);
    ASSERT_NE(engine.mqtt(), nullptr);
    EXPECT_EQ(parse(*engine.mqtt(), 4).value("name", ""), "Shelf");
    EXPECT_EQ(parse(*engine.mqtt(), 4).value("unique_id", ""), "quelmor_host_4");
}

// A broker's name that the name server never answers for, and a port that takes the connection
// but never says a word: starting, restarting (a change of settings) and stopping never wait
// for the network, and a client thread left in a lookup ends by itself once the lookup returns.
TEST(MqttStopTest, NeitherAStartNorAStopWaitsForTheNetwork) {
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(silent, 8), 0); // the kernel completes the handshakes; nobody answers
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);

    const std::pair<std::string, int> brokers[] = {{SlowName, 1883},
                                                   {"127.0.0.1", ntohs(address.sin_port)}};
    for (const auto& [host, port] : brokers) {
        SCOPED_TRACE(host);
        MqttOptions options;
        options.host = host;
        options.port = port;
        options.node = "host";
        const auto started = std::chrono::steady_clock::now();
        auto mqtt = std::make_unique<MqttExport>(options);
        ASSERT_EQ(mqtt->Start(), "");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        if (host == SlowName) {
            std::unique_lock lock(g_lookupMutex);
            ASSERT_TRUE(g_lookupChanged.wait_for(lock, std::chrono::seconds(10), [] {
                return g_lookupsWaiting == 1;
            })) << "the lookup runs meanwhile";
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // connected, unanswered
        }
        const SensorRecord r[] = {RangedRecord(2, 20, 1)};
        mqtt->Publish(r);
        EXPECT_FALSE(mqtt->connected());

        const auto restarted = std::chrono::steady_clock::now();
        ASSERT_EQ(mqtt->Start(), "");
        EXPECT_LT(std::chrono::steady_clock::now() - restarted, std::chrono::seconds(1));
        const auto stopped = std::chrono::steady_clock::now();
        mqtt.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(1));
    }
    close(silent);

    // The threads left in their lookups end once the name server answers after all.
    std::unique_lock lock(g_lookupMutex);
    EXPECT_EQ(g_lookupsWaiting, 2) << "two clients were left looking up";
    g_lookupsReleased = true;
    g_lookupChanged.notify_all();
    EXPECT_TRUE(g_lookupChanged.wait_for(lock, std::chrono::seconds(10),
                                         [] { return g_lookupsWaiting == 0; }));
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // their clean-up, unwatched
}

// A broker that is not there is said within a readout or two, with the reason, and once only
// while it stays away.
TEST(MqttStateTest, AnUnreachableBrokerIsSaidOnceWithItsReason) {
    MonitorConfig config;
    config.mbmName = "quelmor-montest-" + std::to_string(getpid()) + "-none-mbm";
    config.companionName = "quelmor-montest-" + std::to_string(getpid()) + "-none-comp";
    config.mqttEnabled = true;
    config.mqtt.port = FreeLoopbackPort();
    config.mqtt.node = "host";
    config.mqtt.minDelay = 1;
    config.mqtt.maxDelay = 1;
    MonitorEngine engine(config);
    std::vector<std::string> said;
    for (int readout = 0; readout < 25; ++readout) { // 2.5 s: two retries
        auto tick = engine.Read(readout * 0.1, std::chrono::system_clock::now());
        said.insert(said.end(), tick.errors.begin(), tick.errors.end());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string expected =
        "MQTT: no connection to 127.0.0.1:" + std::to_string(config.mqtt.port) + ": " +
        std::strerror(ECONNREFUSED) + " (trying again)";
    EXPECT_EQ(said, std::vector<std::string>{expected});
}

class MqttTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (Mosquitto().empty()) {
            GTEST_SKIP() << "mosquitto is not installed (Debian package mosquitto)";
        }
        port = FreeLoopbackPort();
        broker = std::make_unique<Broker>(dir, port);
        options.port = port;
        options.node = "test.host";
        options.minDelay = 1;
        options.maxDelay = 2;
    }

    TempDir dir;
    int port = 0;
    std::unique_ptr<Broker> broker;
    MqttOptions options;
};

TEST_F(MqttTest, StatesAndDiscoveryAreRetainedForLateSubscribers) {
    MqttExport mqtt(options);
    ASSERT_EQ(mqtt.Start(), "");
    EXPECT_EQ(mqtt.StateTopic(3), "quelmor/test_host/sensor/3/state");
    EXPECT_EQ(mqtt.DiscoveryTopic(3), "homeassistant/sensor/quelmor_test_host_3/config");
    ASSERT_TRUE(WaitFor([&] { return mqtt.connected(); }));
    const SensorRecord first[] = {RangedRecord(3, 22, 4), RangedRecord(7, NoTemperature, 0)};
    mqtt.Publish(first);

    // Once the broker has them (a first subscriber sees them), a subscriber that comes only
    // now gets them as retained messages.
    {
        Subscriber early(port, "#");
        ASSERT_TRUE(early.WaitFor(
            "quelmor/test_host/sensor/7/state",
            R"({"temperature":null,"lowest":19,"highest":25,"count":0,"average":null})"));
        ASSERT_TRUE(early.WaitFor(mqtt.DiscoveryTopic(7), mqtt.DiscoveryPayload(7)));
    }
    Subscriber sub(port, "#");
    const auto state =
        sub.WaitFor("quelmor/test_host/sensor/3/state",
                    R"({"temperature":22,"lowest":19,"highest":25,"count":4,"average":22})");
    ASSERT_TRUE(state) << "state of sensor 3";
    EXPECT_TRUE(state->retained);
    EXPECT_TRUE(
        sub.WaitFor("quelmor/test_host/sensor/7/state",
                    R"({"temperature":null,"lowest":19,"highest":25,"count":0,"average":null})"));
    const auto status = sub.WaitFor("quelmor/test_host/status", "online");
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->retained);

    const auto discovery = sub.WaitFor(mqtt.DiscoveryTopic(3), mqtt.DiscoveryPayload(3));
    ASSERT_TRUE(discovery);
    EXPECT_TRUE(discovery->retained);
    for (const char* part :
         {R"("unique_id":"quelmor_test_host_3")",
          R"("state_topic":"quelmor/test_host/sensor/3/state")", R"("device_class":"temperature")",
          R"("unit_of_measurement":"\u00b0C")",
          R"("value_template":"{{ value_json.temperature }}")",
          R"("availability_topic":"quelmor/test_host/status")"}) {
        EXPECT_NE(discovery->payload.find(part), std::string::npos) << part;
    }

    // A change goes out live; an unchanged record is not sent again.
    const SensorRecord second[] = {RangedRecord(3, 23, 5), RangedRecord(7, NoTemperature, 0)};
    mqtt.Publish(second);
    ASSERT_TRUE(
        sub.WaitFor("quelmor/test_host/sensor/3/state",
                    R"({"temperature":23,"lowest":19,"highest":25,"count":5,"average":22})"));
    EXPECT_FALSE(sub.Get("quelmor/test_host/sensor/3/state")->retained) << "live, not replayed";
    EXPECT_EQ(sub.Get("quelmor/test_host/sensor/7/state")->seen, 1);

    // A clean stop says offline.
    mqtt.Stop();
    EXPECT_TRUE(sub.WaitFor("quelmor/test_host/status", "offline"));
}

TEST_F(MqttTest, LastWillSaysOfflineWhenTheClientDiesAndReconnectRepublishes) {
    Subscriber sub(port, "quelmor/#");
    // The exporter in a child that is killed: its socket closes without a goodbye.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        MqttExport mqtt(options);
        mqtt.Start();
        const SensorRecord r[] = {RangedRecord(5, 30, 1)};
        for (int i = 0; i < 1000; ++i) {
            mqtt.Publish(r);
            usleep(10'000);
        }
        _exit(0);
    }
    ASSERT_TRUE(sub.WaitFor("quelmor/test_host/status", "online"));
    ASSERT_TRUE(
        sub.WaitFor("quelmor/test_host/sensor/5/state",
                    R"({"temperature":30,"lowest":19,"highest":25,"count":1,"average":22})"));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const auto will = sub.WaitFor("quelmor/test_host/status", "offline");
    ASSERT_TRUE(will) << "the broker publishes the last will";

    // The broker goes away and comes back (without memory): the exporter reconnects and
    // publishes everything again.
    MqttExport mqtt(options);
    ASSERT_EQ(mqtt.Start(), "");
    ASSERT_TRUE(WaitFor([&] { return mqtt.connected(); }));
    const SensorRecord r[] = {RangedRecord(6, 21, 2)};
    mqtt.Publish(r);
    broker->Stop();
    EXPECT_TRUE(WaitFor([&] { return !mqtt.connected(); }));
    broker = std::make_unique<Broker>(dir, port);
    ASSERT_TRUE(WaitFor([&] { return mqtt.connected(); }, std::chrono::seconds(15)))
        << "reconnected within the back-off";
    Subscriber late(port, "#");
    EXPECT_TRUE(
        late.WaitFor("quelmor/test_host/sensor/6/state",
                     R"({"temperature":21,"lowest":19,"highest":25,"count":2,"average":22})"));
    EXPECT_TRUE(late.WaitFor("quelmor/test_host/status", "online"));
    EXPECT_TRUE(late.WaitFor(mqtt.DiscoveryTopic(6), mqtt.DiscoveryPayload(6)));
}

TEST_F(MqttTest, NoBrokerIsNoErrorAndTheExporterKeepsTrying) {
    MqttOptions elsewhere = options;
    elsewhere.port = FreeLoopbackPort();
    MqttExport mqtt(elsewhere);
    EXPECT_EQ(mqtt.Start(), "");
    const SensorRecord r[] = {RangedRecord(2, 20, 1)};
    mqtt.Publish(r); // kept until a broker answers
    EXPECT_FALSE(mqtt.connected());
    Broker late(dir, elsewhere.port);
    ASSERT_TRUE(WaitFor([&] { return mqtt.connected(); }, std::chrono::seconds(15)));
    Subscriber sub(elsewhere.port, "#");
    EXPECT_TRUE(
        sub.WaitFor("quelmor/test_host/sensor/2/state",
                    R"({"temperature":20,"lowest":19,"highest":25,"count":1,"average":22})"));
}

// A sensor that never had a temperature (a channel switched on without a thermistor) is never
// announced; one that goes away for good is withdrawn: its config and its state are cleared
// with empty retained messages, so Home Assistant drops the entity and no late subscriber gets
// either of them again.
TEST_F(MqttTest, OnlySensorsWithATemperatureAreAnnouncedAndGoneOnesAreWithdrawn) {
    MqttExport mqtt(options);
    ASSERT_EQ(mqtt.Start(), "");
    ASSERT_TRUE(WaitFor([&] { return mqtt.connected(); }));
    Subscriber live(port, "#");
    SensorRecord ghost;
    ghost.sensor = 5;
    ghost.current = ghost.lowest = ghost.highest = NoTemperature;
    const SensorRecord records[] = {RangedRecord(3, 22.35, 4), ghost};
    mqtt.Publish(records);
    const auto config = live.WaitFor(mqtt.DiscoveryTopic(3), mqtt.DiscoveryPayload(3));
    ASSERT_TRUE(config);
    const auto parsed = nlohmann::json::parse(config->payload);
    EXPECT_EQ(parsed.value("default_entity_id", ""), "sensor.quelmor_test_host_3");
    EXPECT_TRUE(live.WaitFor(mqtt.StateTopic(3), R"({"temperature":22.35,"lowest":19,)"
                                                 R"("highest":25,"count":4,"average":22})"));

    mqtt.Withdraw(3);
    ASSERT_TRUE(live.WaitFor(mqtt.DiscoveryTopic(3), ""));
    ASSERT_TRUE(live.WaitFor(mqtt.StateTopic(3), ""));
    // A late subscriber finds only the status: neither the ghost nor the withdrawn sensor.
    Subscriber late(port, "#");
    ASSERT_TRUE(late.WaitFor(mqtt.StatusTopic(), "online"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const std::string& topic :
         {mqtt.DiscoveryTopic(3), mqtt.StateTopic(3), mqtt.DiscoveryTopic(5), mqtt.StateTopic(5)}) {
        EXPECT_FALSE(late.Get(topic)) << topic << ": " << late.Get(topic)->payload;
    }
    EXPECT_FALSE(live.Get(mqtt.DiscoveryTopic(5))) << "the ghost was never announced";

    // Once it has a temperature it is announced like any other.
    ghost.current = 19.5;
    ghost.count = 1;
    const SensorRecord warmed[] = {ghost};
    mqtt.Publish(warmed);
    EXPECT_TRUE(live.WaitFor(mqtt.DiscoveryTopic(5), mqtt.DiscoveryPayload(5)));
}

// What a broker says or does not say comes out as such: its own reason for a refused password,
// and a broker that takes the connection but never answers.
TEST_F(MqttTest, TheBrokersReasonsAndItsSilenceAreSaidAsSuch) {
    TempDir other;
    const std::string passwords = other.file("passwords");
    const std::string make =
        "/usr/bin/mosquitto_passwd -c -b '" + passwords + "' reader right-one > /dev/null 2>&1";
    if (access("/usr/bin/mosquitto_passwd", X_OK) != 0 || std::system(make.c_str()) != 0) {
        GTEST_SKIP() << "mosquitto_passwd is not there";
    }
    chmod(passwords.c_str(), 0600);
    const int guarded = FreeLoopbackPort();
    // Run as root, the broker would read the file as its own user, who may not enter the test's
    // folder: it stays who we are.
    const passwd* me = getpwuid(geteuid());
    Broker strict(other, guarded,
                  "allow_anonymous false\npassword_file " + passwords + "\nuser " +
                      (me != nullptr ? me->pw_name : "root") + "\n");
    MqttOptions wrong = options;
    wrong.port = guarded;
    wrong.username = "reader";
    wrong.password = "wrong-one";
    MqttExport refused(wrong);
    ASSERT_EQ(refused.Start(), "");
    ASSERT_TRUE(WaitFor([&] { return !refused.failure().empty(); }));
    const std::string why = refused.failure();
    EXPECT_EQ(why.rfind("the broker refused the connection: Connection Refused: ", 0), 0u) << why;
    EXPECT_TRUE(why.find("not authorised") != std::string::npos ||
                why.find("bad user name or password") != std::string::npos)
        << why;
    EXPECT_FALSE(refused.connected());

    // A listener that takes connections into its queue and never says a word.
    const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(silent, 8), 0);
    socklen_t size = sizeof address;
    getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size);
    MqttOptions mute = options;
    mute.port = ntohs(address.sin_port);
    mute.answerWait = 1;
    MqttExport waiting(mute);
    ASSERT_EQ(waiting.Start(), "");
    EXPECT_TRUE(WaitFor([&] { return !waiting.failure().empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(waiting.failure(), "the broker took the connection but did not answer within 1 s");
    EXPECT_FALSE(waiting.connected());
    waiting.Stop();
    close(silent);
}

// A prefix with a wildcard makes topics nothing can be published to: the export does not start,
// so it never reads "connected" while its discovery messages cannot go out.
TEST_F(MqttTest, APrefixWithAWildcardIsRefusedAndNeverConnected) {
    for (const auto& [base, discovery, named] :
         {std::tuple{"quelmor/+", "homeassistant", "topic prefix \"quelmor/+\""},
          std::tuple{"quelmor", "home#", "discovery prefix \"home#\""}}) {
        MqttOptions wild = options;
        wild.baseTopic = base;
        wild.discoveryPrefix = discovery;
        MqttExport mqtt(wild);
        const std::string refused = mqtt.Start();
        EXPECT_NE(refused.find(named), std::string::npos) << refused;
        const SensorRecord r[] = {RangedRecord(2, 20, 1)};
        mqtt.Publish(r);
        EXPECT_FALSE(WaitFor([&] { return mqtt.connected(); }, std::chrono::seconds(2)));
    }
}

} // namespace
