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

signals:
    void clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void step(int delta);
    // Places the two buttons side by side, leaving room for the focus frame while focused.
    void placeButtons();

    QToolButton* m_down;
    QToolButton* m_up;
    int m_minimum = 0;
    int m_maximum = 100;
    int m_position = 0;
};
