#include "history_chart.h"

#include <QDateTime>
#include <QLegendMarker>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// About one point per pixel of the plot: more would only cost time and show nothing more.
constexpr double MinPointsPerSensor = 200;
constexpr double MaxPointsPerSensor = 1500;

QColor SensorColour(int sensor) {
    static const QColor colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                                     "#9467bd", "#8c564b", "#e377c2", "#17becf"};
    return colours[static_cast<std::size_t>(sensor - 1) % std::size(colours)];
}

} // namespace

HistoryChart::HistoryChart(QWidget* parent)
    : QChartView(parent), m_chart(new QChart), m_time(new QDateTimeAxis),
      m_degrees(new QValueAxis) {
    m_chart->addAxis(m_time, Qt::AlignBottom);
    m_chart->addAxis(m_degrees, Qt::AlignLeft);
    m_time->setFormat("HH:mm:ss");
    m_time->setTitleText(tr("Time"));
    m_degrees->setTitleText(tr("°C"));
    m_degrees->setLabelFormat("%.0f");
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    setChart(m_chart);
    setRenderHint(QPainter::Antialiasing);
    setRubberBand(QChartView::HorizontalRubberBand);
}

HistoryChart::Lines& HistoryChart::LinesOf(int sensor) {
    auto [lines, added] = m_lines.try_emplace(sensor);
    if (added) {
        lines->second.colour = SensorColour(sensor);
    }
    return lines->second;
}

void HistoryChart::SetLive(bool live) {
    if (m_live != live) {
        m_live = live;
        emit liveChanged(live);
    }
}

void HistoryChart::mouseReleaseEvent(QMouseEvent* event) {
    QChartView::mouseReleaseEvent(event);
    // A drag or a right click changed the time axis: show that stretch and stop following.
    const double from = static_cast<double>(m_time->min().toMSecsSinceEpoch()) / 1000.0;
    const double to = static_cast<double>(m_time->max().toMSecsSinceEpoch()) / 1000.0;
    if (from != m_from || to != m_to) {
        m_from = from;
        m_to = to;
        SetLive(false);
    }
}

namespace {

// Brings `series` to `points` with as few changes as can be seen. Each change makes Qt Charts
// lay the whole series out again (its path and outline), so a readout that only moved the
// newest point, or added one, is told as that one change; anything else is one replacement.
void Update(QLineSeries& series, const QList<QPointF>& points) {
    const QList<QPointF> old = series.points();
    const qsizetype n = old.size();
    qsizetype same = 0;
    while (same < n && same < points.size() && old[same] == points[same]) {
        ++same;
    }
    if (same == n && same == points.size()) {
        return; // nothing moved
    }
    if (n > 0 && same == n - 1 && points.size() == n) {
        series.replace(static_cast<int>(n - 1), points.back());
    } else if (same == n && points.size() == n + 1) {
        series.append(points.back());
    } else if (points.isEmpty()) {
        series.clear();
    } else {
        series.replace(points);
    }
}

} // namespace

void HistoryChart::Refresh(const std::map<int, SensorHistory>& histories, double now) {
    const auto maxPoints = static_cast<std::size_t>(
        std::clamp(m_chart->plotArea().width(), MinPointsPerSensor, MaxPointsPerSensor));
    if (m_live) {
        const double bucket = m_spanSeconds / static_cast<double>(maxPoints);
        // The view moves on in whole buckets (about a pixel), so between two steps the axes
        // stay put and only the newest point changes.
        m_to = bucket > 0 ? std::ceil(now / bucket) * bucket : now;
        m_from = m_to - m_spanSeconds;
    }
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    bool added = false;
    for (const auto& [sensor, history] : histories) {
        Lines& lines = LinesOf(sensor);
        const std::vector<HistoryPoint> points = history.Buckets(m_from, m_to, maxPoints);
        // Split into runs at the gaps.
        std::vector<QList<QPointF>> runs;
        bool open = false;
        for (const HistoryPoint& p : points) {
            if (p.gap()) {
                open = false;
                continue;
            }
            if (!open) {
                runs.emplace_back();
                open = true;
            }
            runs.back().append(QPointF(p.time * 1000.0, p.value));
            low = std::min(low, p.value);
            high = std::max(high, p.value);
        }
        while (lines.runs.size() < std::max<std::size_t>(runs.size(), 1)) {
            auto* series = new QLineSeries;
            series->setPen(QPen(lines.colour, 2));
            series->setName(NameOf(sensor));
            m_chart->addSeries(series);
            series->attachAxis(m_time);
            series->attachAxis(m_degrees);
            if (!lines.runs.empty()) {
                for (QLegendMarker* marker : m_chart->legend()->markers(series)) {
                    marker->setVisible(false); // one legend entry per sensor
                }
            }
            lines.runs.push_back(series);
            added = true;
        }
        for (std::size_t i = 0; i < lines.runs.size(); ++i) {
            Update(*lines.runs[i], i < runs.size() ? runs[i] : QList<QPointF>());
        }
    }
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(m_from * 1000.0));
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(m_to * 1000.0));
    if (m_time->min() != from || m_time->max() != to) {
        m_time->setRange(from, to);
    }
    const double bottom = std::isfinite(low) ? std::floor(low) - 1 : 0;
    const double top = std::isfinite(low) ? std::ceil(high) + 1 : 40;
    if (m_degrees->min() != bottom || m_degrees->max() != top) {
        m_degrees->setRange(bottom, top);
    }
    const QString format = m_to - m_from > 86400 ? "dd.MM HH:mm" : "HH:mm:ss";
    if (m_time->format() != format) {
        m_time->setFormat(format);
    }
    if (added) {
        // Qt Charts leaves out a date-time axis whose chart got series while shown in a view;
        // showing the axis anew lays it out again.
        m_time->hide();
        m_time->show();
    }
}

QString HistoryChart::NameOf(int sensor) const {
    const auto named = m_names.find(sensor);
    return named != m_names.end() && !named->second.isEmpty() ? named->second
                                                              : tr("Sensor %1").arg(sensor);
}

void HistoryChart::SetSensorNames(const std::map<int, QString>& names) {
    m_names = names;
    for (const auto& [sensor, lines] : m_lines) {
        for (QLineSeries* series : lines.runs) {
            if (series->name() != NameOf(sensor)) {
                series->setName(NameOf(sensor));
            }
        }
    }
}

std::size_t HistoryChart::pointCount() const {
    std::size_t n = 0;
    for (const auto& [sensor, lines] : m_lines) {
        for (const QLineSeries* s : lines.runs) {
            n += static_cast<std::size_t>(s->count());
        }
    }
    return n;
}
