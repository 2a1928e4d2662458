#pragma once

// The history chart: one colour per sensor over a time axis. A stretch without temperature
// breaks the sensor's line into separate runs (never a drop to -255). Live, it shows the last
// span up to now; dragging across it zooms in (and stops following), a right click zooms out,
// Live follows again. Drawn by itself with QPainter: the points of each sensor are kept merged
// to about one per pixel column, and a readout only retakes the newest of them.

#include "chart_ticks.h"
#include "history.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <map>
#include <vector>

class HistoryChart : public QWidget {
    Q_OBJECT
public:
    explicit HistoryChart(QWidget* parent = nullptr);

    void SetSpanMinutes(int minutes);
    // Takes up what changed in the histories, up to `now` (seconds since the epoch) when live.
    void Refresh(const std::map<int, SensorHistory>& histories, double now);
    void SetLive(bool live);
    bool live() const { return m_live; }
    // The names the legend gives the sensors; a sensor without one is "Sensor N".
    void SetSensorNames(const std::map<int, QString>& names);
    // The points drawn, all sensors together (for tests and the benchmark).
    std::size_t pointCount() const;

    // What is drawn, for tests: the plot's rectangle, the stretch of time shown, a sensor's runs
    // of points (a stretch without temperature ends one), the °C axis, the legend's entries.
    QRectF plotArea() const;
    double from() const { return m_from; }
    double to() const { return m_to; }
    std::vector<std::vector<HistoryPoint>> runs(int sensor) const;
    const DegreeTicks& degreeTicks() const { return m_ticks; }
    QStringList legend() const;
    static QColor SensorColour(int sensor);

    QSize sizeHint() const override { return {640, 400}; }
    QSize minimumSizeHint() const override { return {320, 200}; }

signals:
    void liveChanged(bool live);
    // The mouse changed the stretch shown: a Refresh draws it in full detail.
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Line {
        QColor colour;
        // Merged points in time order; a gap is a point without temperature (NaN).
        std::vector<HistoryPoint> points;
        // Of the history and view they were taken from.
        std::uint64_t stamp = 0;
        std::uint64_t added = 0;
        double from = 0;
        double to = 0;
        double viewWidth = 0;   // the view's bucket width
        double bucketWidth = 0; // 0 when the points are the history's own
        double low = 0;         // lowest and highest temperature among the points
        double high = 0;
    };
    struct Layout {
        QRectF plot;
        std::vector<QRectF> legend; // one entry a sensor, in the order of m_lines
        double timeLabelWidth = 0;
        double degreeLabelWidth = 0; // the widest label of the °C axis
    };

    Line& LineOf(int sensor);
    // Brings a line up to the view; true when what it draws changed.
    bool Take(Line& line, const SensorHistory& history, double width, std::size_t maxPoints);
    static void Rebuild(Line& line, const SensorHistory& history, double from, double to,
                        double width, std::size_t maxPoints);
    static void FindRange(Line& line);
    bool UpdateTicks();
    std::size_t PointsWide() const;
    QString NameOf(int sensor) const;
    const Layout& CurrentLayout() const;
    double DegreeLabelWidth() const;
    double TimeAt(double x) const;
    void ShowStretch(double from, double to);

    std::map<int, Line> m_lines;
    std::map<int, QString> m_names;
    double m_spanSeconds = 3600;
    bool m_live = true;
    bool m_rebuild = true; // the next Refresh takes every point anew
    double m_from = 0;
    double m_to = 0;
    double m_takenFrom = 0; // the stretch the last Refresh took
    double m_takenTo = 0;
    DegreeTicks m_ticks;
    mutable Layout m_layout;
    mutable bool m_layoutDirty = true;
    bool m_dragging = false;
    double m_dragStart = 0;
    double m_dragEnd = 0;
    std::vector<QPointF> m_polyline; // kept between paints
};
