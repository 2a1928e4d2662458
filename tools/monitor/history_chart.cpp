#include "history_chart.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// About one point per pixel of the plot: more would only cost time and show nothing more.
constexpr double MinPointsPerSensor = 200;
constexpr double MaxPointsPerSensor = 1500;

constexpr double Margin = 6;
constexpr double TickLength = 4;
constexpr double SwatchWidth = 18;
constexpr double MinDragPixels = 4;

bool Same(const HistoryPoint& a, const HistoryPoint& b) {
    return a.time == b.time && (a.value == b.value || (a.gap() && b.gap()));
}

bool ByTime(const HistoryPoint& p, double t) {
    return p.time < t;
}

// Builds a polyline without the points that lie on the way from the one before to the one
// after, to within a fifth of a pixel: each segment drawn costs, and a temperature's line is
// mostly level or straight stretches. Each stretch keeps the slopes from its first point that
// pass every point it left out (a sleeve), so the errors never add up.
class Polyline {
public:
    explicit Polyline(std::vector<QPointF>& points) : m_points(points) {}

    void Add(QPointF q) {
        if (m_points.size() >= 2 && q.x() > m_anchor.x()) {
            const double slope = (q.y() - m_anchor.y()) / (q.x() - m_anchor.x());
            if (slope >= m_low && slope <= m_high) {
                m_points.back() = q; // the point before lies on the way
                Narrow(q);
                return;
            }
        }
        if (!m_points.empty()) {
            m_anchor = m_points.back(); // a new stretch from the last point kept
        } else {
            m_anchor = q;
        }
        m_low = -std::numeric_limits<double>::infinity();
        m_high = std::numeric_limits<double>::infinity();
        m_points.push_back(q);
        Narrow(q);
    }

private:
    static constexpr double Tolerance = 0.2; // pixels

    void Narrow(QPointF p) {
        const double dx = p.x() - m_anchor.x();
        if (!(dx > 0)) {
            m_low = std::numeric_limits<double>::infinity(); // straight down: no way on
            m_high = -m_low;
            return;
        }
        m_low = std::max(m_low, (p.y() - Tolerance - m_anchor.y()) / dx);
        m_high = std::min(m_high, (p.y() + Tolerance - m_anchor.y()) / dx);
    }

    std::vector<QPointF>& m_points;
    QPointF m_anchor;
    double m_low = 0;
    double m_high = 0;
};

} // namespace

HistoryChart::HistoryChart(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent); // every pixel is painted
    m_ticks = ChooseDegreeTicks(std::numeric_limits<double>::quiet_NaN(), 0);
}

QColor HistoryChart::SensorColour(int sensor) {
    static const QColor colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                                     "#9467bd", "#8c564b", "#e377c2", "#17becf"};
    return colours[static_cast<std::size_t>(sensor - 1) % std::size(colours)];
}

HistoryChart::Line& HistoryChart::LineOf(int sensor) {
    auto [line, added] = m_lines.try_emplace(sensor);
    if (added) {
        line->second.colour = SensorColour(sensor);
        m_layoutDirty = true; // a legend entry more
    }
    return line->second;
}

void HistoryChart::SetSpanMinutes(int minutes) {
    const double span = minutes * 60.0;
    if (span != m_spanSeconds) {
        m_spanSeconds = span;
        m_rebuild = true;
    }
}

void HistoryChart::SetLive(bool live) {
    if (m_live != live) {
        m_live = live;
        m_rebuild = m_rebuild || live; // back to the last span up to now
        emit liveChanged(live);
    }
}

void HistoryChart::SetSensorNames(const std::map<int, QString>& names) {
    if (names != m_names) {
        m_names = names;
        m_layoutDirty = true;
        update();
    }
}

QString HistoryChart::NameOf(int sensor) const {
    const auto name = m_names.find(sensor);
    if (name != m_names.end() && !name->second.isEmpty()) {
        return name->second;
    }
    return tr("Sensor %1").arg(sensor);
}

QStringList HistoryChart::legend() const {
    QStringList names;
    for (const auto& [sensor, line] : m_lines) {
        names << NameOf(sensor);
    }
    return names;
}

std::size_t HistoryChart::PointsWide() const {
    return static_cast<std::size_t>(std::clamp(std::floor(CurrentLayout().plot.width()),
                                               MinPointsPerSensor, MaxPointsPerSensor));
}

void HistoryChart::Refresh(const std::map<int, SensorHistory>& histories, double now) {
    const std::size_t maxPoints = PointsWide();
    double width = 0;
    if (m_live) {
        width = m_spanSeconds / static_cast<double>(maxPoints);
        // The view moves on in whole buckets (about a pixel), so between two steps the axes
        // stay put and only the newest point changes.
        m_to = width > 0 ? std::ceil(now / width) * width : now;
        m_from = m_to - m_spanSeconds;
    } else {
        width = (m_to - m_from) / static_cast<double>(maxPoints);
    }
    bool changed = m_rebuild || m_from != m_takenFrom || m_to != m_takenTo;
    for (const auto& [sensor, history] : histories) {
        const std::size_t lines = m_lines.size();
        Line& line = LineOf(sensor);
        changed = Take(line, history, width, maxPoints) || lines != m_lines.size() || changed;
    }
    m_rebuild = false;
    m_takenFrom = m_from;
    m_takenTo = m_to;
    changed = UpdateTicks() || changed;
    if (changed) {
        update();
    }
}

void HistoryChart::Rebuild(Line& line, const SensorHistory& history, double from, double to,
                           double width, std::size_t maxPoints) {
    line.points.clear(); // keeps its room
    line.bucketWidth = history.Count(from, to) <= maxPoints ? 0 : width;
    history.AppendBuckets(from, to, line.bucketWidth, line.points);
    FindRange(line);
}

void HistoryChart::FindRange(Line& line) {
    line.low = std::numeric_limits<double>::infinity();
    line.high = -line.low;
    for (const HistoryPoint& p : line.points) {
        if (!p.gap()) {
            line.low = std::min(line.low, p.value);
            line.high = std::max(line.high, p.value);
        }
    }
}

bool HistoryChart::Take(Line& line, const SensorHistory& history, double width,
                        std::size_t maxPoints) {
    // The same history, grown by readings only, in the same view or one moved on in time:
    // the older buckets stand as they are. (Thinning merges old readings in pairs, which moves
    // an old bucket's mean by a hair; that is taken up when the view is laid out anew.)
    const bool follows = !m_rebuild && line.stamp == history.stamp() &&
                         line.added <= history.added() && line.viewWidth == width &&
                         m_from >= line.from && m_to >= line.to;
    if (follows && line.added == history.added() && m_from == line.from && m_to == line.to) {
        return false;
    }
    bool changed = true;
    if (follows) {
        std::vector<HistoryPoint>& points = line.points;
        bool rescan = false;
        const auto outside = [&line](const HistoryPoint& p) {
            return !p.gap() && (p.value <= line.low || p.value >= line.high);
        };
        // Let go of the buckets that left the view, or the history (its oldest readings go).
        const double cut = std::max(m_from, history.oldest());
        const auto keep = std::lower_bound(points.begin(), points.end(), cut, ByTime);
        const auto trimmed = keep - points.begin();
        rescan = std::any_of(points.begin(), keep, outside);
        points.erase(points.begin(), keep);
        // The newest bucket may have grown since: take it again, with whatever came after it.
        HistoryPoint newest;
        const bool had = !points.empty();
        double start = cut;
        if (had) {
            newest = points.back();
            start = newest.time;
            rescan = rescan || outside(newest);
            points.pop_back();
        }
        const std::size_t before = points.size();
        history.AppendBuckets(start, m_to, line.bucketWidth, points);
        if (line.bucketWidth == 0 && points.size() > maxPoints) {
            Rebuild(line, history, m_from, m_to, width, maxPoints); // now too many to draw each
        } else {
            changed = trimmed > 0 || points.size() != before + (had ? 1 : 0) ||
                      (had && !Same(points[before], newest));
            if (rescan) {
                FindRange(line);
            } else {
                for (std::size_t i = before; i < points.size(); ++i) {
                    if (!points[i].gap()) {
                        line.low = std::min(line.low, points[i].value);
                        line.high = std::max(line.high, points[i].value);
                    }
                }
            }
        }
    } else {
        Rebuild(line, history, m_from, m_to, width, maxPoints);
    }
    line.stamp = history.stamp();
    line.added = history.added();
    line.from = m_from;
    line.to = m_to;
    line.viewWidth = width;
    return changed;
}

bool HistoryChart::UpdateTicks() {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const auto& [sensor, line] : m_lines) {
        low = std::min(low, line.low);
        high = std::max(high, line.high);
    }
    // A little room above and below, so that no line runs along the frame.
    const double room = high > low ? (high - low) * 0.04 : 0;
    const DegreeTicks ticks = ChooseDegreeTicks(low - room, high + room);
    if (ticks.first == m_ticks.first && ticks.step == m_ticks.step &&
        ticks.count == m_ticks.count) {
        return false;
    }
    m_ticks = ticks;
    if (DegreeLabelWidth() != m_layout.degreeLabelWidth) {
        m_layoutDirty = true; // the plot begins further left or right
    }
    return true;
}

std::size_t HistoryChart::pointCount() const {
    std::size_t n = 0;
    for (const auto& [sensor, line] : m_lines) {
        n +=
            static_cast<std::size_t>(std::count_if(line.points.begin(), line.points.end(),
                                                   [](const HistoryPoint& p) { return !p.gap(); }));
    }
    return n;
}

std::vector<std::vector<HistoryPoint>> HistoryChart::runs(int sensor) const {
    std::vector<std::vector<HistoryPoint>> out;
    const auto line = m_lines.find(sensor);
    if (line == m_lines.end()) {
        return out;
    }
    bool open = false;
    for (const HistoryPoint& p : line->second.points) {
        if (p.gap()) {
            open = false;
            continue;
        }
        if (!open) {
            out.emplace_back();
            open = true;
        }
        out.back().push_back(p);
    }
    return out;
}

const HistoryChart::Layout& HistoryChart::CurrentLayout() const {
    if (!m_layoutDirty) {
        return m_layout;
    }
    m_layoutDirty = false;
    const QFontMetricsF fm(font());
    Layout& layout = m_layout;
    layout.timeLabelWidth = fm.horizontalAdvance(QStringLiteral("00:00:00"));
    layout.degreeLabelWidth = DegreeLabelWidth();
    const double labels = layout.degreeLabelWidth;
    // The legend under the time axis, in rows as wide as the chart, each row centred.
    const double rowHeight = fm.height() + 4;
    const double available = std::max(1.0, width() - 2 * Margin);
    layout.legend.clear();
    std::vector<std::size_t> rowStarts{0};
    double x = 0;
    for (const auto& [sensor, line] : m_lines) {
        const double w = SwatchWidth + 5 + fm.horizontalAdvance(NameOf(sensor));
        if (x > 0 && x + w > available) {
            rowStarts.push_back(layout.legend.size());
            x = 0;
        }
        layout.legend.emplace_back(x, 0, w, rowHeight);
        x += w + 16;
    }
    const double legendHeight =
        layout.legend.empty() ? 0 : static_cast<double>(rowStarts.size()) * rowHeight + 4;
    const double top = Margin + fm.height() + 4; // room for the "°C" above the axis
    const double left = Margin + labels + TickLength + 4;
    const double right = width() - Margin - layout.timeLabelWidth / 2;
    const double bottom = height() - Margin - legendHeight - fm.height() - TickLength - 4;
    layout.plot =
        QRectF(QPointF(left, top), QPointF(std::max(left + 1, right), std::max(top + 1, bottom)));
    rowStarts.push_back(layout.legend.size());
    for (std::size_t row = 0; row + 1 < rowStarts.size(); ++row) {
        if (rowStarts[row] == rowStarts[row + 1]) {
            continue; // no sensor yet
        }
        const std::size_t first = rowStarts[row];
        const std::size_t last = rowStarts[row + 1] - 1;
        const double used = layout.legend[last].right();
        const double shift = Margin + std::max(0.0, (available - used) / 2);
        for (std::size_t i = first; i <= last; ++i) {
            layout.legend[i].translate(shift, height() - Margin - legendHeight + 4 +
                                                  static_cast<double>(row) * rowHeight);
        }
    }
    return m_layout;
}

double HistoryChart::DegreeLabelWidth() const {
    const QFontMetricsF fm(font());
    double widest = fm.horizontalAdvance(QStringLiteral("°C"));
    for (int i = 0; i < m_ticks.count; ++i) {
        widest = std::max(widest, fm.horizontalAdvance(m_ticks.label(i)));
    }
    return widest;
}

QRectF HistoryChart::plotArea() const {
    return CurrentLayout().plot;
}

void HistoryChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_layoutDirty = true;
}

void HistoryChart::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_layoutDirty = true;
        update();
    }
}

double HistoryChart::TimeAt(double x) const {
    const QRectF plot = CurrentLayout().plot;
    return m_from + (x - plot.left()) / plot.width() * (m_to - m_from);
}

void HistoryChart::ShowStretch(double from, double to) {
    if (!(to > from)) {
        return;
    }
    m_from = from;
    m_to = to;
    m_rebuild = true;
    SetLive(false);
    update(); // the points at hand, until the next Refresh takes them in full
    emit viewChanged();
}

void HistoryChart::mousePressEvent(QMouseEvent* event) {
    const QRectF plot = CurrentLayout().plot;
    if (event->button() == Qt::LeftButton && plot.contains(event->position())) {
        m_dragging = true;
        m_dragStart = m_dragEnd = event->position().x();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void HistoryChart::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        const QRectF plot = CurrentLayout().plot;
        m_dragEnd = std::clamp(event->position().x(), plot.left(), plot.right());
        update();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void HistoryChart::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        const QRectF plot = CurrentLayout().plot;
        m_dragEnd = std::clamp(event->position().x(), plot.left(), plot.right());
        update();
        if (std::abs(m_dragEnd - m_dragStart) >= MinDragPixels) {
            // The stretch dragged across fills the plot.
            ShowStretch(TimeAt(std::min(m_dragStart, m_dragEnd)),
                        TimeAt(std::max(m_dragStart, m_dragEnd)));
        }
        return;
    }
    if (event->button() == Qt::RightButton) {
        // Twice the stretch, around the same middle.
        const double middle = (m_from + m_to) / 2;
        const double half = m_to - m_from;
        ShowStretch(middle - half, middle + half);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void HistoryChart::paintEvent(QPaintEvent* /*event*/) {
    const Layout& layout = CurrentLayout();
    const QRectF plot = layout.plot;
    const QFontMetricsF fm(font());
    const QColor text = palette().color(QPalette::WindowText);
    const QColor grid(0xe4, 0xe4, 0xe4);
    const QColor frame(0xa0, 0xa0, 0xa0);
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));

    const double span = m_to > m_from ? m_to - m_from : 1;
    const double degrees = m_ticks.last() - m_ticks.first;
    const auto X = [&](double t) { return plot.left() + (t - m_from) / span * plot.width(); };
    const auto Y = [&](double v) {
        return plot.bottom() - (v - m_ticks.first) / degrees * plot.height();
    };

    // The °C axis: a grid line and a label at each tick.
    p.setFont(font());
    for (int i = 0; i < m_ticks.count; ++i) {
        const double y = std::round(Y(m_ticks.value(i))) + 0.5;
        p.setPen(grid);
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(frame);
        p.drawLine(QPointF(plot.left() - TickLength, y), QPointF(plot.left(), y));
        p.setPen(text);
        p.drawText(
            QRectF(Margin, y - fm.height() / 2, plot.left() - TickLength - 3 - Margin, fm.height()),
            Qt::AlignRight | Qt::AlignVCenter, m_ticks.label(i));
    }
    p.drawText(QRectF(Margin, Margin, plot.left(), fm.height()), Qt::AlignLeft | Qt::AlignTop,
               tr("°C"));

    // The time axis: whole clock steps of local time.
    if (m_to > m_from) {
        const double step = ChooseTimeStep(span, plot.width(), layout.timeLabelWidth + 16);
        const QString format = TimeFormat(step);
        const double offset =
            QDateTime::fromSecsSinceEpoch(static_cast<qint64>(m_from)).offsetFromUtc();
        const double first = std::ceil((m_from + offset) / step) * step - offset;
        for (int i = 0; i < 500; ++i) {
            const double t = first + i * step;
            if (t > m_to) {
                break;
            }
            const double x = std::round(X(t)) + 0.5;
            p.setPen(grid);
            p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
            p.setPen(frame);
            p.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + TickLength));
            const QDateTime when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(t * 1000));
            // Over more than a day, midnight is labelled with its date.
            const bool midnight = span > 86400 && when.time() == QTime(0, 0);
            p.setPen(text);
            p.drawText(QRectF(x - layout.timeLabelWidth, plot.bottom() + TickLength + 2,
                              2 * layout.timeLabelWidth, fm.height()),
                       Qt::AlignHCenter | Qt::AlignTop,
                       when.toString(midnight ? QStringLiteral("dd.MM") : format));
        }
    }
    p.setPen(frame);
    p.drawRect(plot.adjusted(0.5, 0.5, -0.5, -0.5));

    // The lines, each run of points with a temperature one polyline.
    p.save();
    p.setClipRect(plot.adjusted(-2, -2, 2, 2));
    p.setRenderHint(QPainter::Antialiasing);
    for (const auto& [sensor, line] : m_lines) {
        p.setPen(QPen(line.colour, 2, Qt::SolidLine, Qt::SquareCap));
        Polyline polyline(m_polyline);
        const auto draw = [&] {
            if (m_polyline.size() == 1) {
                p.drawPoint(m_polyline.front()); // a reading alone between two gaps
            } else if (!m_polyline.empty()) {
                // Segment by segment: Qt's raster engine fills a wide antialiased polyline as
                // one outline over its whole extent, many times slower than its segments one
                // by one. Square caps close the corners between them.
                for (std::size_t k = 1; k < m_polyline.size(); ++k) {
                    p.drawLine(m_polyline[k - 1], m_polyline[k]);
                }
            }
            m_polyline.clear();
        };
        for (const HistoryPoint& point : line.points) {
            if (point.gap()) {
                draw();
            } else {
                polyline.Add(QPointF(X(point.time), Y(point.value)));
            }
        }
        draw();
    }
    p.restore();

    if (m_dragging) {
        QColor band = palette().color(QPalette::Highlight);
        p.setPen(band);
        band.setAlpha(50);
        p.setBrush(band);
        p.drawRect(QRectF(QPointF(std::min(m_dragStart, m_dragEnd), plot.top()),
                          QPointF(std::max(m_dragStart, m_dragEnd), plot.bottom())));
        p.setBrush(Qt::NoBrush);
    }

    // The legend: a stroke of each sensor's colour and its name.
    p.setRenderHint(QPainter::Antialiasing);
    std::size_t i = 0;
    for (const auto& [sensor, line] : m_lines) {
        if (i >= layout.legend.size()) {
            break;
        }
        const QRectF entry = layout.legend[i++];
        const double y = entry.center().y();
        p.setPen(QPen(line.colour, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(entry.left() + 2, y), QPointF(entry.left() + SwatchWidth - 2, y));
        p.setPen(text);
        p.drawText(entry.adjusted(SwatchWidth + 5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   NameOf(sensor));
    }
}
