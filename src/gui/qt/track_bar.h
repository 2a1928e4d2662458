#pragma once

#include <QSlider>

// A track bar as the old control behaves: a press anywhere in its channel that is not on the
// thumb pages towards the press (line and page step as set), the tick marks' strip below or
// above the groove included, where a plain QSlider does nothing.
class TrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TrackBar(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
