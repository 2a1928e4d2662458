#pragma once

#include <QWidget>

class QToolButton;

// Two arrow buttons side by side that step a position within a range, without wrap-around and
// without a text of their own. A press that changes the position emits clicked(); a press at
// the end of the range changes nothing and emits nothing. With the keyboard focus, the arrow
// keys step it the same way (Left and Down lower it, Right and Up raise it).
class UpDown : public QWidget {
    Q_OBJECT
public:
    explicit UpDown(QWidget* parent = nullptr);

    int position() const { return m_position; }
    // Sets the position (kept within the range) without emitting clicked().
    void setPosition(int position);
    void setRange(int minimum, int maximum);
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }

    QToolButton* downButton() const { return m_down; }
    QToolButton* upButton() const { return m_up; }

    // The focus shows as a frame of this width in the highlight colour around both buttons.
    static constexpr int FocusFrameWidth = 2;

signals:
    void clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void step(int delta);
    // Places the two buttons side by side over the whole control, and the focus frame over them.
    void placeButtons();

    QToolButton* m_down;
    QToolButton* m_up;
    QWidget* m_focusFrame;
    int m_minimum = 0;
    int m_maximum = 100;
    int m_position = 0;
};
