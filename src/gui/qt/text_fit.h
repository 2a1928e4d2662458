#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QString>

// A label that sizes itself to its text, up to the width it must not pass (the edge of its
// group box, the control beside it). A text wider than that shows its start and an ellipsis,
// and the whole text as its tool tip: a number cut at the edge would read as another number.
// text() always holds the whole text.
class FittedLabel : public QLabel {
    Q_OBJECT
public:
    FittedLabel(QWidget* parent, const QString& name, int left, int top, int maxWidth);

    // Sets the text and the label's width.
    void setFittedText(const QString& text);
    // The text is wider than the label may be: it shows cut, with an ellipsis.
    bool isCut() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A single-line edit that holds a number. Its text gets the room the old edit control gave it
// (a two-pixel border and a pixel of margin on either side), so that five characters such as
// "37.25" fit a 33-pixel edit. A number is never shown as another one ("7.25" for "37.25",
// "10…" for "100.25", "7.90041234567891E-" without its exponent): while the edit is not being
// typed in, a text that does not fit is shown whole in a smaller font, down to three quarters
// of the edit's own size (no less than 6 points); when even that is too wide, it is shown in the
// edit's font with only digits after the decimal separator left out, marked by an ellipsis and
// followed by the exponent ("-1.2345678901…E-123"); and when not even the digits before the
// separator fit, as "#" marks, which no one reads as a number. The tool tip holds the whole text,
// and the focus brings back the whole text to edit, with the cursor at its start.
class NumberEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit NumberEdit(QWidget* parent = nullptr);

    // Whether the edit shows its whole text without scrolling.
    bool showsWholeText() const;
    // What the edit shows while it is not being typed in, and in which font.
    struct Shown {
        QString text;
        QFont font;
    };
    Shown shown() const;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateToolTip();
    // The rectangle Qt places the text in: the contents less the margins.
    QRect textArea() const;
};
