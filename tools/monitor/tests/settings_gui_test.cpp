// The monitor's settings file: what the preferences save is what the next start loads (the
// sensors' names too, whatever they hold), every export starts off, and an MQTT password is
// only taken from a file that only its owner reads.

#include "monitor_settings.h"
#include "monitor_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

namespace {

// LoadSettings on a path that does not exist gives the defaults: all four exports off, no alarms,
// HTTP on the loopback address and one reading a second.
TEST(SettingsTest, AFreshFileHasEveryExportOff) {
    TempDir dir;
    const MonitorSettings s = LoadSettings(QString::fromStdString(dir.file("none.conf")));
    EXPECT_FALSE(s.engine.csvEnabled);
    EXPECT_FALSE(s.engine.httpEnabled);
    EXPECT_FALSE(s.engine.textfileEnabled);
    EXPECT_FALSE(s.engine.mqttEnabled);
    EXPECT_TRUE(s.engine.alarms.empty());
    EXPECT_EQ(s.engine.httpAddress, "127.0.0.1");
    EXPECT_EQ(s.intervalSeconds, 1.0);
}

// Every setting is moved off its default, saved and loaded back. An empty QString from
// SaveSettings means it succeeded; any other value is the error text.
TEST(SettingsTest, WhatIsSavedIsLoadedAgain) {
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("sub/monitor.conf"));
    MonitorSettings s;
    s.intervalSeconds = 2.5;
    s.chartMinutes = 180;
    // Only the path of the MQTT password file is stored. The password itself is checked below to
    // stay out of the file.
    s.mqttPasswordFile = "/home/u/.config/quelmor/mqtt-password";
    MonitorConfig& c = s.engine;
    // The aggregate order is high, low, delay. Sensor 3 gets a high limit of 40 with a 30 second
    // delay, and sensor 32 gets only a low limit of -5.5.
    c.alarms[3] = {40.0, std::nullopt, 30};
    c.alarms[32] = {std::nullopt, -5.5, 0};
    // The space in the command and the comma in the CSV path check that values the INI format has
    // to quote come back whole.
    c.alarmCommand = "/usr/local/bin/too hot";
    c.csvEnabled = true;
    c.csvPath = "/tmp/a,b.csv";
    // 2 MiB, so the size is stored as a plain whole number and not as a small default.
    c.csvMaxBytes = 2048 * 1024;
    c.csvKeep = 7;
    c.httpEnabled = true;
    c.httpAddress = "::1";
    c.httpPort = 9999;
    c.textfileEnabled = true;
    c.textfilePath = "/var/lib/node/q.prom";
    c.mqttEnabled = true;
    c.mqtt.host = "localhost";
    c.mqtt.port = 8883;
    c.mqtt.baseTopic = "home/quelmor";
    c.mqtt.discoveryPrefix = "ha";
    c.mqtt.node = "desk";
    c.mqtt.username = "me";
    c.mqtt.password = "secret";
    ASSERT_EQ(SaveSettings(path, s), QString());
    // The whole text of the file is searched, so the password must appear under no key at all.
    EXPECT_EQ(ReadFile(path.toStdString()).find("secret"), std::string::npos)
        << "no password in the settings file";

    const MonitorSettings back = LoadSettings(path);
    EXPECT_EQ(back.intervalSeconds, 2.5);
    EXPECT_EQ(back.chartMinutes, 180);
    EXPECT_EQ(back.mqttPasswordFile, s.mqttPasswordFile);
    const MonitorConfig& b = back.engine;
    EXPECT_EQ(b.alarms, c.alarms);
    EXPECT_EQ(b.alarmCommand, c.alarmCommand);
    EXPECT_EQ(b.csvEnabled, true);
    EXPECT_EQ(b.csvPath, c.csvPath);
    EXPECT_EQ(b.csvMaxBytes, c.csvMaxBytes);
    EXPECT_EQ(b.csvKeep, 7);
    EXPECT_EQ(b.httpAddress, "::1");
    EXPECT_EQ(b.httpPort, 9999);
    EXPECT_EQ(b.textfilePath, c.textfilePath);
    EXPECT_EQ(b.mqtt.host, "localhost");
    EXPECT_EQ(b.mqtt.port, 8883);
    EXPECT_EQ(b.mqtt.baseTopic, "home/quelmor");
    EXPECT_EQ(b.mqtt.discoveryPrefix, "ha");
    EXPECT_EQ(b.mqtt.node, "desk");
    EXPECT_EQ(b.mqtt.username, "me");
    // The password was never written, so it loads empty.
    EXPECT_EQ(b.mqtt.password, "");

    // Removing a sensor's alarm removes it from the file too.
    s.engine.alarms.erase(3);
    // The second save must drop the key of sensor 3's removed alarm, not only rewrite the keys
    // still present. That leaves just sensor 32.
    ASSERT_EQ(SaveSettings(path, s), QString());
    EXPECT_EQ(LoadSettings(path).engine.alarms.size(), 1u);
}

// Cleaning trims the ends and drops control characters, line and paragraph separators and
// writing-direction controls. It then cuts to SensorNameLimit characters and trims again. The case
// of 63 x's and an emoji (65 UTF-16 units) is kept whole, so the limit counts characters, not
// units. With 63 x's, a space and a y, the cut at 64 leaves a trailing space, which the second
// trim removes.
TEST(SettingsTest, SensorNamesAreKeptAsTypedOnceCleaned) {
    // Each é is a single UTF-16 unit, so left(SensorNameLimit) is exactly the expected cut.
    const QString long65 = QString(65, QChar(u'\u00e9'));
    const struct {
        QString typed;
        QString kept;
    } cases[] = {
        {"Desk", "Desk"},
        {"  Shelf, \"top\"  ", "Shelf, \"top\""},
        {"a=b; c\\d #e [f]", "a=b; c\\d #e [f]"},
        {"caf\u00e9 \u2103 \U0001F321", "caf\u00e9 \u2103 \U0001F321"},
        {"", ""},
        {" \t ", ""},
        {"two\nlines\r\x01\x7f", "twolines"},
        {"bell\u2028para\u2029\u202Eturned\u2066", "bellparaturned"},
        // Every writing-direction control and mark: embeddings, overrides, isolates and the
        // left-to-right, right-to-left and Arabic letter marks.
        {"a\u202Ab\u202Bc\u202Cd\u202De\u2066f\u2067g\u2068h\u2069i\u200Ej\u200Fk\u061Cl",
         "abcdefghijkl"},
        {"\u200F\u061C Desk \u200E", "Desk"},
        {long65, long65.left(SensorNameLimit)},
        {QString(63, 'x') + "\U0001F321", QString(63, 'x') + "\U0001F321"}, // 64 characters
        {QString(63, 'x') + " y", QString(63, 'x')}, // cut at 64, then trimmed
    };
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("monitor.conf"));
    MonitorSettings s;
    int sensor = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(CleanSensorName(c.typed), c.kept) << c.typed.toStdString();
        // The raw typed text goes into the settings, sensor 1 for the first case and so on. The
        // comparison after loading therefore checks that the save and load path cleans the same
        // way CleanSensorName does.
        s.engine.sensorNames[++sensor] = c.typed.toStdString();
    }
    ASSERT_EQ(SaveSettings(path, s), QString());
    const SensorNames back = LoadSettings(path).engine.sensorNames;
    sensor = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        ++sensor;
        if (c.kept.isEmpty()) {
            EXPECT_FALSE(back.contains(sensor)) << "an empty name is the default";
        } else {
            ASSERT_TRUE(back.contains(sensor));
            EXPECT_EQ(QString::fromStdString(back.at(sensor)), c.kept);
        }
    }

    // A name taken away is gone from the file; one typed there by hand is cleaned as it loads.
    s.engine.sensorNames = {{2, "Shelf"}};
    // Replacing the whole map must remove the other sensors' keys from the file, not leave them
    // behind.
    ASSERT_EQ(SaveSettings(path, s), QString());
    EXPECT_EQ(LoadSettings(path).engine.sensorNames, (SensorNames{{2, "Shelf"}}));
    // A second [names] group is appended by hand. Inside the quotes, \t reads as a tab; the tab is
    // dropped as a control character and the outer spaces are trimmed, which leaves "byhand".
    std::ofstream(path.toStdString(), std::ios::app)
        << "[names]\nsensor7=\"  by\\thand  \"\nsensor8=Porch, east\n";
    const SensorNames typed = LoadSettings(path).engine.sensorNames;
    EXPECT_EQ(typed.at(7), "byhand");
    EXPECT_EQ(typed.at(8), "Porch, east") << "unquoted, a comma makes a list in an INI file";
}

TEST(SettingsTest, ValuesOutOfRangeAreClamped) {
    TempDir dir;
    const std::string path = dir.file("monitor.conf");
    // The interval is below its floor, the port is above 65535, one threshold is not a number and
    // one delay is negative.
    std::ofstream(path) << "interval=0.001\n[prometheus]\nhttp_port=70000\n"
                           "[alarms]\nsensor5_high=abc\nsensor6_low=3\nsensor6_delay=-4\n";
    const MonitorSettings s = LoadSettings(QString::fromStdString(path));
    // 0.5 seconds is the shortest interval accepted. Anything below it is raised to it, not
    // rejected.
    EXPECT_EQ(s.intervalSeconds, 0.5);
    EXPECT_EQ(s.engine.httpPort, 65535);
    EXPECT_FALSE(s.engine.alarms.contains(5)) << "a threshold that is no number is off";
    ASSERT_TRUE(s.engine.alarms.contains(6));
    EXPECT_EQ(s.engine.alarms.at(6).low, 3.0);
    // A negative delay becomes zero, while the sensor's valid low limit is kept.
    EXPECT_EQ(s.engine.alarms.at(6).delaySeconds, 0.0);
}

TEST(SettingsTest, PasswordFileMustBeTheOwnersOnly) {
    TempDir dir;
    const std::string path = dir.file("password");
    std::ofstream(path) << "s3cret pass\nsecond line\n";
    std::string password;
    QString error;
    // Mode 0644 lets others read the file, so it is refused. The error tells the user to run chmod
    // 600 and must not echo the file's content.
    chmod(path.c_str(), 0644);
    EXPECT_FALSE(ReadPasswordFile(QString::fromStdString(path), &password, &error));
    EXPECT_TRUE(error.contains("chmod 600")) << error.toStdString();
    EXPECT_FALSE(error.contains("s3cret"));
    chmod(path.c_str(), 0600);
    ASSERT_TRUE(ReadPasswordFile(QString::fromStdString(path), &password, &error));
    // Only the first line is taken, without its newline; the space inside the password is kept.
    EXPECT_EQ(password, "s3cret pass");
    EXPECT_FALSE(ReadPasswordFile(QString::fromStdString(dir.file("missing")), &password, &error));

    // Nothing under the name that is not a regular file is waited for or read: it is said.
    const std::string fifo = dir.file("fifo");
    // Opening a FIFO for reading waits until a writer opens it. A reader that opened the file
    // before checking its kind would hang here, so the call runs on its own thread under a time
    // limit.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.file("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const auto& [planted, kind] :
         {std::pair{fifo, "a FIFO"}, std::pair{folder, "a directory"}}) {
        std::atomic<bool> done{false};
        // read starts true, so a reader that never returns cannot pass the EXPECT_FALSE below.
        bool read = true;
        // planted is copied into p so the thread owns its path, even on the pass where it outlives
        // the wait.
        std::thread reader([&, p = planted] {
            read = ReadPasswordFile(QString::fromStdString(p), &password, &error);
            done = true;
        });
        const bool inTime = WaitFor([&] { return done.load(); }, std::chrono::seconds(2));
        if (!inTime) {
            // Let the reader go: a writer opens the other end.
            close(open(planted.c_str(), O_WRONLY | O_NONBLOCK));
        }
        // The join comes after the release above, so the thread never outlives the locals it uses
        // by reference.
        reader.join();
        EXPECT_TRUE(inTime) << planted << " held the reader up";
        EXPECT_FALSE(read);
        EXPECT_TRUE(error.contains("is not a regular file (" + QString(kind) + ")"))
            << error.toStdString();
    }
}

// '+' and '#' are the MQTT wildcards, which a published topic may not contain. Each bad setting
// gives one problem, in file order, that starts with the section, key and value.
TEST(SettingsTest, ATopicPrefixWithAWildcardIsSaidNamingItsSetting) {
    TempDir dir;
    const std::string path = dir.file("monitor.conf");
    std::ofstream(path) << "[mqtt]\nenabled=true\nbase_topic=home/+\ndiscovery_prefix=ha#\n";
    const MonitorSettings s = LoadSettings(QString::fromStdString(path));
    ASSERT_EQ(s.problems.size(), 2) << s.problems.join("\n").toStdString();
    EXPECT_TRUE(s.problems[0].startsWith("settings: [mqtt] base_topic \"home/+\" holds '+' or '#'"))
        << s.problems[0].toStdString();
    EXPECT_TRUE(s.problems[1].startsWith("settings: [mqtt] discovery_prefix \"ha#\""))
        << s.problems[1].toStdString();
    EXPECT_EQ(s.engine.mqtt.baseTopic, "home/+") << "kept as typed, to be mended";
    // A file with no settings at all must report no problems.
    EXPECT_TRUE(LoadSettings(QString::fromStdString(dir.file("none.conf"))).problems.isEmpty());
}

} // namespace
