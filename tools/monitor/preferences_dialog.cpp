/*
 * Builds the preferences dialog and turns its edits back into settings. The constructor asks each
 * tab builder for its page; every builder creates its controls, keeps them in member pointers and
 * fills them from the given settings. settings() copies m_base, which holds the settings the
 * dialog opened with, so any field that no tab shows keeps its value. It then overwrites the rest
 * from those controls and reports a problem as error text. accept() runs the same read and keeps
 * the dialog open with a warning while a problem remains.
 */
#include "preferences_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <set>

namespace {

// An unparented editor holding the text; it gets its parent once a form row takes it.
QLineEdit* Line(const std::string& text) {
    return new QLineEdit(QString::fromStdString(text));
}

// The range is set before the value, so setValue clamps into [low, high] rather than the default 0
// to 99. Set the other way round, a chart span of 500 minutes would be cut to 99.
QSpinBox* Spin(int low, int high, int value) {
    auto* s = new QSpinBox;
    s->setRange(low, high);
    s->setValue(value);
    return s;
}

// An absent limit shows as an empty cell, and settings() reads an empty cell back as switched off.
QString Optional(const std::optional<double>& v) {
    return v ? QString::number(*v) : QString();
}

// Edits a name no longer than a name is kept.
class NameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The base delegate makes the editor. Only a QLineEdit is capped at SensorNameLimit, so typing
    // stops there; any other editor is returned unchanged.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setMaxLength(SensorNameLimit);
        }
        return editor;
    }
};

} // namespace

// m_base keeps every field, including those no tab edits, for settings() to start from.
PreferencesDialog::PreferencesDialog(const MonitorSettings& s, const std::vector<int>& knownSensors,
                                     QWidget* parent)
    : QDialog(parent), m_base(s) {
    setWindowTitle(tr("Quelmor Monitor preferences"));
    auto* tabs = new QTabWidget;
    tabs->addTab(generalTab(s), tr("General"));
    tabs->addTab(namesTab(s.engine, knownSensors), tr("Names"));
    tabs->addTab(alarmsTab(s.engine), tr("Alarms"));
    tabs->addTab(logTab(s.engine), tr("Log"));
    tabs->addTab(prometheusTab(s.engine), tr("Prometheus"));
    tabs->addTab(mqttTab(s), tr("MQTT"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    // A starting size only; the layout still governs the minimum.
    resize(560, 520);
}

QWidget* PreferencesDialog::generalTab(const MonitorSettings& s) {
    auto* general = new QWidget;
    auto* generalForm = new QFormLayout(general);
    // The interval runs from 0.5 to 3600 seconds in tenths; a stored value outside that range is
    // clamped when it is set.
    m_interval = new QDoubleSpinBox;
    m_interval->setRange(0.5, 3600);
    m_interval->setDecimals(1);
    m_interval->setSuffix(tr(" s"));
    m_interval->setValue(s.intervalSeconds);
    generalForm->addRow(tr("Read the areas every"), m_interval);
    // The chart span runs from one minute to a week, which is 60 * 24 * 7 = 10080 minutes.
    m_chartMinutes = Spin(1, 60 * 24 * 7, s.chartMinutes);
    m_chartMinutes->setSuffix(tr(" min"));
    generalForm->addRow(tr("Live chart shows the last"), m_chartMinutes);
    return general;
}

QWidget* PreferencesDialog::namesTab(const MonitorConfig& c, const std::vector<int>& knownSensors) {
    auto* names = new QWidget;
    auto* layout = new QVBoxLayout(names);
    auto* about = new QLabel(tr("The name stands for the sensor in the table, the chart, the tray, "
                                "the CSV log, Prometheus and MQTT. Leave it empty for \"Sensor "
                                "N\"."));
    about->setWordWrap(true);
    layout->addWidget(about);
    // The rows are the union of the sensors being read and the sensors already named, ascending
    // and without duplicates. For example, known {3, 1} and named {1, 7} give rows 1, 3 and 7.
    std::set<int> rows(knownSensors.begin(), knownSensors.end());
    for (const auto& [sensor, name] : c.sensorNames) {
        rows.insert(sensor);
    }
    m_names = new QTableWidget(static_cast<int>(rows.size()), 2);
    m_names->setObjectName("sensorNames");
    m_names->setHorizontalHeaderLabels({tr("Sensor"), tr("Name")});
    m_names->verticalHeader()->hide();
    m_names->setItemDelegateForColumn(1, new NameDelegate(m_names));
    int row = 0;
    for (const int sensor : rows) {
        auto* number = new QTableWidgetItem(QString::number(sensor));
        // The number is kept as an int in UserRole, so settings() need not parse the cell text.
        // With only ItemIsEnabled set, the cell can be neither selected nor edited.
        number->setData(Qt::UserRole, sensor);
        number->setFlags(Qt::ItemIsEnabled);
        m_names->setItem(row, 0, number);
        const auto named = c.sensorNames.find(sensor);
        // An unnamed sensor still gets an empty item, because settings() calls item(row,
        // 1)->text() on every row.
        m_names->setItem(row, 1,
                         new QTableWidgetItem(named == c.sensorNames.end()
                                                  ? QString()
                                                  : QString::fromStdString(named->second)));
        ++row;
    }
    m_names->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_names->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    layout->addWidget(m_names);
    return names;
}

QWidget* PreferencesDialog::alarmsTab(const MonitorConfig& c) {
    auto* alarms = new QWidget;
    auto* alarmsLayout = new QVBoxLayout(alarms);
    alarmsLayout->addWidget(new QLabel(
        tr("An alarm is raised when a sensor's temperature stays above its high or below its "
           "low threshold for the delay. It clears once the temperature is back %1 °C inside "
           "the threshold. Leave a threshold empty to switch it off.")
            .arg(AlarmHysteresis)));
    // itemAt(0) is the label just added; word wrap is switched on through its property.
    alarmsLayout->itemAt(0)->widget()->setProperty("wordWrap", true);
    // There are always 32 rows, with row n - 1 for sensor n; settings() reads back exactly this
    // range.
    m_alarms = new QTableWidget(32, 3);
    m_alarms->setHorizontalHeaderLabels({tr("High °C"), tr("Low °C"), tr("Delay s")});
    for (int n = 1; n <= 32; ++n) {
        m_alarms->setVerticalHeaderItem(n - 1, new QTableWidgetItem(tr("Sensor %1").arg(n)));
        const auto found = c.alarms.find(n);
        // A sensor with no stored limits shows the defaults of AlarmLimits{}.
        const AlarmLimits limits = found == c.alarms.end() ? AlarmLimits{} : found->second;
        m_alarms->setItem(n - 1, 0, new QTableWidgetItem(Optional(limits.high)));
        m_alarms->setItem(n - 1, 1, new QTableWidgetItem(Optional(limits.low)));
        m_alarms->setItem(n - 1, 2, new QTableWidgetItem(QString::number(limits.delaySeconds)));
    }
    m_alarms->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    alarmsLayout->addWidget(m_alarms);
    auto* commandForm = new QFormLayout;
    m_command = Line(c.alarmCommand);
    m_command->setPlaceholderText(tr("program (no shell); gets: sensor value high|low"));
    commandForm->addRow(tr("Run at an alarm"), m_command);
    alarmsLayout->addLayout(commandForm);
    return alarms;
}

QWidget* PreferencesDialog::logTab(const MonitorConfig& c) {
    auto* log = new QWidget;
    auto* logForm = new QFormLayout(log);
    m_csvEnabled = new QCheckBox(tr("Write a CSV log (one row per sensor per change)"));
    m_csvEnabled->setChecked(c.csvEnabled);
    logForm->addRow(m_csvEnabled);
    m_csvPath = Line(c.csvPath);
    logForm->addRow(tr("File"), m_csvPath);
    // The byte limit is shown in KiB with the remainder dropped. For example, 1,500,000 bytes
    // shows as 1464 KiB and is saved back as 1,499,136 bytes. The box holds 1 to 1048576 KiB.
    m_csvMaxKib = Spin(1, 1 << 20, static_cast<int>(c.csvMaxBytes / 1024));
    m_csvMaxKib->setSuffix(tr(" KiB"));
    logForm->addRow(tr("Rotate at"), m_csvMaxKib);
    m_csvKeep = Spin(1, 99, c.csvKeep);
    logForm->addRow(tr("Old files kept"), m_csvKeep);
    return log;
}

QWidget* PreferencesDialog::prometheusTab(const MonitorConfig& c) {
    auto* prom = new QWidget;
    auto* promForm = new QFormLayout(prom);
    m_httpEnabled = new QCheckBox(tr("Serve /metrics over HTTP"));
    m_httpEnabled->setChecked(c.httpEnabled);
    promForm->addRow(m_httpEnabled);
    m_httpAddress = Line(c.httpAddress);
    promForm->addRow(tr("Address"), m_httpAddress);
    m_httpPort = Spin(1, 65535, c.httpPort);
    promForm->addRow(tr("Port"), m_httpPort);
    m_textfileEnabled = new QCheckBox(tr("Write a node_exporter textfile"));
    m_textfileEnabled->setChecked(c.textfileEnabled);
    promForm->addRow(m_textfileEnabled);
    m_textfilePath = Line(c.textfilePath);
    m_textfilePath->setPlaceholderText(tr("/var/lib/prometheus/node-exporter/quelmor.prom"));
    promForm->addRow(tr("File"), m_textfilePath);
    return prom;
}

QWidget* PreferencesDialog::mqttTab(const MonitorSettings& s) {
    const MonitorConfig& c = s.engine;
    auto* mqtt = new QWidget;
    auto* mqttForm = new QFormLayout(mqtt);
    m_mqttEnabled = new QCheckBox(tr("Publish to an MQTT broker"));
    m_mqttEnabled->setChecked(c.mqttEnabled);
    mqttForm->addRow(m_mqttEnabled);
    m_mqttHost = Line(c.mqtt.host);
    mqttForm->addRow(tr("Broker"), m_mqttHost);
    m_mqttPort = Spin(1, 65535, c.mqtt.port);
    mqttForm->addRow(tr("Port"), m_mqttPort);
    m_mqttBase = Line(c.mqtt.baseTopic);
    mqttForm->addRow(tr("Topic prefix"), m_mqttBase);
    m_mqttDiscovery = Line(c.mqtt.discoveryPrefix);
    mqttForm->addRow(tr("Discovery prefix"), m_mqttDiscovery);
    m_mqttNode = Line(c.mqtt.node);
    m_mqttNode->setPlaceholderText(tr("this machine's host name"));
    mqttForm->addRow(tr("Node name"), m_mqttNode);
    m_mqttUser = Line(c.mqtt.username);
    mqttForm->addRow(tr("User name"), m_mqttUser);
    // The password file belongs to MonitorSettings, not to the engine's config, so it comes from s
    // rather than c.
    m_mqttPasswordFile = new QLineEdit(s.mqttPasswordFile);
    m_mqttPasswordFile->setPlaceholderText(tr("file holding the password, chmod 600"));
    mqttForm->addRow(tr("Password file"), m_mqttPasswordFile);
    return mqtt;
}

// error must point to a QString. It is cleared, then set whenever a check fails, and the built
// settings are returned either way.
MonitorSettings PreferencesDialog::settings(QString* error) const {
    MonitorSettings s = m_base;
    s.intervalSeconds = m_interval->value();
    s.chartMinutes = m_chartMinutes->value();
    MonitorConfig& c = s.engine;
    // The name map is rebuilt from scratch, so a name emptied in the table drops out of the
    // settings.
    c.sensorNames.clear();
    for (int row = 0; row < m_names->rowCount(); ++row) {
        // A name that is empty after CleanSensorName gets no entry, and the sensor falls back to
        // its default name.
        const QString name = CleanSensorName(m_names->item(row, 1)->text());
        if (!name.isEmpty()) {
            c.sensorNames[m_names->item(row, 0)->data(Qt::UserRole).toInt()] = name.toStdString();
        }
    }
    c.alarms.clear();
    error->clear();
    // The loop stops after the sensor whose row set an error, so no later rows are read and their
    // limits are left out of the result.
    for (int n = 1; n <= 32 && error->isEmpty(); ++n) {
        AlarmLimits limits;
        // An empty cell leaves *out untouched. Text that is not a number, or is inf or nan, sets
        // the error and also leaves *out untouched; "abc" is an example.
        const auto cell = [&](int column, std::optional<double>* out) {
            const QString text = m_alarms->item(n - 1, column)->text().trimmed();
            if (text.isEmpty()) {
                return;
            }
            bool ok = false;
            const double v = text.toDouble(&ok);
            if (!ok || !std::isfinite(v)) {
                *error = tr("Sensor %1: \"%2\" is not a number.").arg(n).arg(text);
                return;
            }
            *out = v;
        };
        cell(0, &limits.high);
        cell(1, &limits.low);
        std::optional<double> delay;
        cell(2, &delay);
        // An empty delay counts as 0, and any delay is clamped to 0 through 86400 seconds; "-5"
        // becomes 0 and "100000" becomes 86400.
        limits.delaySeconds = std::clamp(delay.value_or(0.0), 0.0, 86400.0);
        // Equal thresholds are rejected as well, for example a high of 40 with a low of 40.
        if (limits.high && limits.low && *limits.low >= *limits.high) {
            *error = tr("Sensor %1: the low threshold must lie below the high one.").arg(n);
        }
        // A row that has only a delay is dropped, because without a threshold it can raise no
        // alarm.
        if (limits.high || limits.low) {
            c.alarms[n] = limits;
        }
    }
    // Text fields are trimmed, so a field holding only spaces counts as empty in the checks below.
    c.alarmCommand = m_command->text().trimmed().toStdString();
    c.csvEnabled = m_csvEnabled->isChecked();
    c.csvPath = m_csvPath->text().trimmed().toStdString();
    c.csvMaxBytes = static_cast<std::uint64_t>(m_csvMaxKib->value()) * 1024;
    c.csvKeep = m_csvKeep->value();
    c.httpEnabled = m_httpEnabled->isChecked();
    c.httpAddress = m_httpAddress->text().trimmed().toStdString();
    c.httpPort = m_httpPort->value();
    c.textfileEnabled = m_textfileEnabled->isChecked();
    c.textfilePath = m_textfilePath->text().trimmed().toStdString();
    c.mqttEnabled = m_mqttEnabled->isChecked();
    c.mqtt.host = m_mqttHost->text().trimmed().toStdString();
    c.mqtt.port = m_mqttPort->value();
    c.mqtt.baseTopic = m_mqttBase->text().trimmed().toStdString();
    c.mqtt.discoveryPrefix = m_mqttDiscovery->text().trimmed().toStdString();
    c.mqtt.node = m_mqttNode->text().trimmed().toStdString();
    c.mqtt.username = m_mqttUser->text().trimmed().toStdString();
    s.mqttPasswordFile = m_mqttPasswordFile->text().trimmed();
    // Each of these checks runs only while no error is set, so at most one of them reports.
    if (error->isEmpty() && c.csvEnabled && c.csvPath.empty()) {
        *error = tr("The CSV log needs a file.");
    }
    if (error->isEmpty() && c.textfileEnabled && c.textfilePath.empty()) {
        *error = tr("The textfile needs a file name.");
    }
    // The base topic must not be empty and must not hold the MQTT wildcards + or #. The discovery
    // prefix may be empty, but it must not hold wildcards either.
    if (error->isEmpty() && c.mqttEnabled &&
        (c.mqtt.baseTopic.empty() || c.mqtt.baseTopic.find_first_of("+#") != std::string::npos ||
         c.mqtt.discoveryPrefix.find_first_of("+#") != std::string::npos)) {
        *error = tr("MQTT topic prefixes must not be empty or hold + or #.");
    }
    return s;
}

// The settings are built only to find an error and are then dropped. With no error, the dialog
// closes through QDialog::accept().
void PreferencesDialog::accept() {
    QString error;
    settings(&error);
    if (!error.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), error);
        return;
    }
    QDialog::accept();
}
