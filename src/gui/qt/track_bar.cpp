#include "gui/qt/track_bar.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

TrackBar::TrackBar(QWidget* parent) : QSlider(parent) {}

void TrackBar::mousePressEvent(QMouseEvent* event) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QPoint at = event->position().toPoint();
    const QStyle::SubControl hit =
        style()->hitTestComplexControl(QStyle::CC_Slider, &option, at, this);
    if (hit != QStyle::SC_None || !rect().contains(at)) {
        QSlider::mousePressEvent(event);
        return;
    }
    // Off the groove (among the tick marks): the same press, moved across onto the groove's
    // middle line, so that the slider pages and repeats as for a press on the groove itself.
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QPoint onGroove = orientation() == Qt::Horizontal ? QPoint(at.x(), groove.center().y())
                                                            : QPoint(groove.center().x(), at.y());
    QMouseEvent moved(event->type(), QPointF(onGroove), event->scenePosition() - at + onGroove,
                      event->globalPosition() - at + onGroove, event->button(), event->buttons(),
                      event->modifiers(), event->pointingDevice());
    QSlider::mousePressEvent(&moved);
    event->setAccepted(moved.isAccepted());
}
