#pragma once

// The history chart: one colour per sensor over a time axis. A stretch without temperature
// breaks the sensor's line into separate runs (never a drop to -255). Live, it shows the last
// span up to now; dragging across it zooms in (and stops following), a right click zooms out,
// Live follows again.

#include "history.h"

#include <QChartView>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QValueAxis>

#include <map>
#include <vector>

class HistoryChart : public QChartView {
    Q_OBJECT
public:
    explicit HistoryChart(QWidget* parent = nullptr);

    void SetSpanMinutes(int minutes) { m_spanSeconds = minutes * 60.0; }
    // Redraws from the histories, up to `now` (seconds since the epoch) when live.
    void Refresh(const std::map<int, SensorHistory>& histories, double now);
    void SetLive(bool live);
    // The names the legend shows, by sensor number; a sensor without one is "Sensor N".
    void SetSensorNames(const std::map<int, QString>& names);
    bool live() const { return m_live; }
    // The points drawn, all sensors together (for tests and the benchmark).
    std::size_t pointCount() const;

signals:
    void liveChanged(bool live);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Lines {
        QColor colour;
        std::vector<QLineSeries*> runs;
    };
    Lines& LinesOf(int sensor);
    QString NameOf(int sensor) const;

    QChart* m_chart;
    QDateTimeAxis* m_time;
    QValueAxis* m_degrees;
    std::map<int, Lines> m_lines;
    std::map<int, QString> m_names;
    double m_spanSeconds = 3600;
    bool m_live = true;
    double m_from = 0;
    double m_to = 0;
};
