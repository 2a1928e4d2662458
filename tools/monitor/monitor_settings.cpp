/*
 * Reads and writes the monitor's INI settings through QSettings, and reads the MQTT password file.
 * LoadSettings clamps every number into its range, keeps only sensor names that are still
 * non-empty after CleanSensorName, and records MQTT topic prefixes that TopicPrefixProblem rejects
 * in `problems` without changing them. SaveSettings writes the same keys back. It empties the
 * names and alarms groups first, so entries that were removed do not come back. ReadPasswordFile
 * opens its file without blocking, accepts only a regular file of at most 4096 bytes that only its
 * owner may read, and keeps just the first line.
 */
#include "monitor_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>

QString DefaultSettingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/quelmor/monitor.conf";
}

namespace {

std::string Std(const QVariant& v) {
    return v.toString().toStdString();
}

// Gives nothing for a key that is missing or blank, is not a number, or is infinite or NaN, so an
// empty limit in the file means no limit.
std::optional<double> OptionalNumber(const QVariant& v) {
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) && !v.toString().isEmpty() ? std::optional(d) : std::nullopt;
}

// Characters that would break a name's line or turn the text around it: controls, line and
// paragraph separators, and every writing-direction control (Unicode's Bidi_Control): the
// embeddings and overrides U+202A to U+202E, the isolates U+2066 to U+2069 and the marks U+200E
// (left-to-right), U+200F (right-to-left) and U+061C (Arabic letter).
bool Refused(char32_t c) {
    // Controls, lone surrogates and line or paragraph separators are caught by category; the
    // direction marks and overrides are format characters, so they are tested by code point in the
    // default branch.
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
               c == 0x200F || c == 0x061C;
    }
}

} // namespace

QString CleanSensorName(const QString& name) {
    std::u32string kept;
    // Each character is judged as a whole code point, so a character outside the basic plane is
    // kept or dropped as one.
    for (const char32_t c : name.toUcs4()) {
        if (!Refused(c)) {
            kept.push_back(c);
        }
    }
    const auto blank = [](char32_t c) { return QChar::isSpace(c); };
    const auto trimEnd = [&] {
        while (!kept.empty() && blank(kept.back())) {
            kept.pop_back();
        }
    };
    trimEnd();
    // Leading blanks go after the trailing ones; both ends are trimmed with QChar::isSpace.
    kept.erase(kept.begin(), std::find_if_not(kept.begin(), kept.end(), blank));
    // The limit counts code points, not UTF-16 units. The end is trimmed again after the cut: a
    // 70-character name whose 64th character is a space comes out 63 long.
    if (kept.size() > static_cast<std::size_t>(SensorNameLimit)) {
        kept.resize(SensorNameLimit);
        trimEnd();
    }
    return QString::fromUcs4(kept.data(), static_cast<qsizetype>(kept.size()));
}

MonitorSettings LoadSettings(const QString& path) {
    MonitorSettings s;
    QSettings q(path, QSettings::IniFormat);
    // A value that is out of range or not a number is pulled into range: "0.1" becomes 0.5, and
    // "abc" reads as 0 and also becomes 0.5.
    s.intervalSeconds = std::clamp(q.value("interval", 1.0).toDouble(), 0.5, 3600.0);
    // From one minute up to a week (10080 minutes).
    s.chartMinutes = std::clamp(q.value("chart_minutes", 60).toInt(), 1, 60 * 24 * 7);
    MonitorConfig& c = s.engine;

    q.beginGroup("names");
    // Only sensors 1 to 32 are read; keys for other numbers are ignored.
    for (int n = 1; n <= 32; ++n) {
        // A name typed into the file with a comma reads as a list: its parts are the name.
        const QVariant value = q.value(QString("sensor%1").arg(n));
        // Parts are joined with ", ", so a name typed as "CPU,core" comes back as "CPU, core".
        const QString name = CleanSensorName(value.typeId() == QMetaType::QStringList
                                                 ? value.toStringList().join(", ")
                                                 : value.toString());
        // A name that is empty after cleaning is not stored, so the sensor keeps its default name.
        if (!name.isEmpty()) {
            c.sensorNames[n] = name.toStdString();
        }
    }
    q.endGroup();

    q.beginGroup("alarms");
    c.alarmCommand = Std(q.value("command"));
    for (int n = 1; n <= 32; ++n) {
        const QString key = QString("sensor%1_").arg(n);
        AlarmLimits limits;
        limits.high = OptionalNumber(q.value(key + "high"));
        limits.low = OptionalNumber(q.value(key + "low"));
        // The delay is clamped to between 0 and one day (86400 s).
        limits.delaySeconds = std::clamp(q.value(key + "delay", 0.0).toDouble(), 0.0, 86400.0);
        // A sensor with a delay but neither limit gets no alarm entry.
        if (limits.high || limits.low) {
            c.alarms[n] = limits;
        }
    }
    q.endGroup();

    q.beginGroup("csv");
    c.csvEnabled = q.value("enabled", false).toBool();
    c.csvPath =
        Std(q.value("path", QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                "/quelmor/monitor.csv"));
    // The size is clamped in KiB and then turned into bytes: the default 10240 KiB gives 10485760
    // bytes, and the largest value, 2^30 KiB, is 2^40 bytes, which still fits a long long.
    c.csvMaxBytes = static_cast<std::uint64_t>(
        std::clamp(q.value("max_kib", 10240).toLongLong(), 1LL, 1LL << 30) * 1024);
    c.csvKeep = std::clamp(q.value("keep", 5).toInt(), 1, 99);
    q.endGroup();

    q.beginGroup("prometheus");
    c.httpEnabled = q.value("http_enabled", false).toBool();
    c.httpAddress = Std(q.value("http_address", "127.0.0.1"));
    // A port of 70000 becomes 65535, and a value that is not a number reads as 0 and becomes 1.
    c.httpPort = std::clamp(q.value("http_port", 9720).toInt(), 1, 65535);
    c.textfileEnabled = q.value("textfile_enabled", false).toBool();
    c.textfilePath = Std(q.value("textfile_path"));
    q.endGroup();

    q.beginGroup("mqtt");
    c.mqttEnabled = q.value("enabled", false).toBool();
    c.mqtt.host = Std(q.value("host", "127.0.0.1"));
    c.mqtt.port = std::clamp(q.value("port", 1883).toInt(), 1, 65535);
    c.mqtt.baseTopic = Std(q.value("base_topic", "quelmor"));
    c.mqtt.discoveryPrefix = Std(q.value("discovery_prefix", "homeassistant"));
    c.mqtt.node = Std(q.value("node"));
    c.mqtt.username = Std(q.value("username"));
    s.mqttPasswordFile = q.value("password_file").toString();
    q.endGroup();
    // Kept as typed (nothing is lost when the file is saved again); the export refuses to start
    // with it, and this says which setting to mend.
    for (const auto& [key, prefix] : {std::pair{"base_topic", &c.mqtt.baseTopic},
                                      std::pair{"discovery_prefix", &c.mqtt.discoveryPrefix}}) {
        // Only the problem is recorded; the typed value stays in the settings as it was.
        if (const std::string problem = TopicPrefixProblem(*prefix); !problem.empty()) {
            s.problems << QString("settings: [mqtt] %1 %2: MQTT does not start")
                              .arg(key, QString::fromStdString(problem));
        }
    }
    return s;
}

QString SaveSettings(const QString& path, const MonitorSettings& s) {
    // Creates the folder, so the first save works even before the config folder exists.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings q(path, QSettings::IniFormat);
    q.setValue("interval", s.intervalSeconds);
    q.setValue("chart_minutes", s.chartMinutes);
    const MonitorConfig& c = s.engine;

    q.beginGroup("names");
    // remove("") inside a group clears only that group, so sensors whose names or alarms were
    // dropped leave no stale keys behind.
    q.remove("");
    for (const auto& [n, name] : c.sensorNames) {
        const QString kept = CleanSensorName(QString::fromStdString(name));
        if (!kept.isEmpty()) {
            q.setValue(QString("sensor%1").arg(n), kept);
        }
    }
    q.endGroup();

    q.beginGroup("alarms");
    q.remove("");
    q.setValue("command", QString::fromStdString(c.alarmCommand));
    for (const auto& [n, limits] : c.alarms) {
        const QString key = QString("sensor%1_").arg(n);
        // A missing limit is written as an empty string, which OptionalNumber reads back as no
        // limit.
        q.setValue(key + "high", limits.high ? QString::number(*limits.high) : QString());
        q.setValue(key + "low", limits.low ? QString::number(*limits.low) : QString());
        q.setValue(key + "delay", limits.delaySeconds);
    }
    q.endGroup();

    q.beginGroup("csv");
    q.setValue("enabled", c.csvEnabled);
    q.setValue("path", QString::fromStdString(c.csvPath));
    // Stored in KiB, rounded down: 10485760 bytes are saved as 10240.
    q.setValue("max_kib", static_cast<qlonglong>(c.csvMaxBytes / 1024));
    q.setValue("keep", c.csvKeep);
    q.endGroup();

    q.beginGroup("prometheus");
    q.setValue("http_enabled", c.httpEnabled);
    q.setValue("http_address", QString::fromStdString(c.httpAddress));
    q.setValue("http_port", c.httpPort);
    q.setValue("textfile_enabled", c.textfileEnabled);
    q.setValue("textfile_path", QString::fromStdString(c.textfilePath));
    q.endGroup();

    q.beginGroup("mqtt");
    q.setValue("enabled", c.mqttEnabled);
    q.setValue("host", QString::fromStdString(c.mqtt.host));
    q.setValue("port", c.mqtt.port);
    q.setValue("base_topic", QString::fromStdString(c.mqtt.baseTopic));
    q.setValue("discovery_prefix", QString::fromStdString(c.mqtt.discoveryPrefix));
    q.setValue("node", QString::fromStdString(c.mqtt.node));
    q.setValue("username", QString::fromStdString(c.mqtt.username));
    q.setValue("password_file", s.mqttPasswordFile);
    q.endGroup();
    q.sync();
    // sync() writes the file first, so status() reports a failure to write it.
    return q.status() == QSettings::NoError ? QString() : QString("cannot write %1").arg(path);
}

bool ReadPasswordFile(const QString& path, std::string* password, QString* error) {
    const QByteArray native = QFile::encodeName(path);
    // Opened as the areas are: a FIFO or a device under the name must not hold the monitor up
    // before it even listens for a stop, so the open never waits and only a regular file is read.
    const int fd = open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = QString("cannot read the password file %1: %2").arg(path, strerror(errno));
        return false;
    }
    struct stat st {};
    QString problem;
    if (fstat(fd, &st) != 0) {
        problem = QString("cannot read the password file %1: %2").arg(path, strerror(errno));
    } else if (!S_ISREG(st.st_mode)) {
        problem = QString("the password file %1 is not a regular file (%2)")
                      .arg(path, S_ISFIFO(st.st_mode)   ? "a FIFO"
                                 : S_ISDIR(st.st_mode)  ? "a directory"
                                 : S_ISSOCK(st.st_mode) ? "a socket"
                                                        : "a device");
    } else if ((st.st_mode & 077) != 0) {
        problem =
            QString("the password file %1 may be read by others; make it chmod 600").arg(path);
    } else if (st.st_size > 4096) {
        problem = QString("the password file %1 is longer than 4 KiB").arg(path);
    }
    QByteArray bytes;
    // One byte more than the limit, so a file that holds more than 4096 bytes is noticed within
    // its first reads.
    char buffer[4097];
    while (problem.isEmpty()) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            problem = QString("cannot read the password file %1: %2").arg(path, strerror(errno));
        } else if (n == 0) {
            // End of file. Every path that leaves the loop reaches the close below.
            break;
        } else if (bytes.size() + n > 4096) {
            problem = QString("the password file %1 is longer than 4 KiB").arg(path);
        } else {
            bytes.append(buffer, n);
        }
    }
    close(fd);
    if (!problem.isEmpty()) {
        *error = problem;
        return false;
    }
    // The password is the first line, or the whole file if it has no newline; carriage returns at
    // its end are dropped, so "secret\r\n" gives "secret". An empty file gives an empty password
    // and true.
    QByteArray line = bytes.left(bytes.indexOf('\n') < 0 ? bytes.size() : bytes.indexOf('\n'));
    while (line.endsWith('\r')) {
        line.chop(1);
    }
    *password = line.toStdString();
    return true;
}
