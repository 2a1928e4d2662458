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
// "37.25" fit a 33-pixel edit. A text that still does not fit is never left showing a tail that
// reads as another number ("7.25" for "37.25"): it is shown from its start when the focus
// leaves the edit and when the focus comes with the whole text selected, and the edit's tool
// tip holds the whole text. A text the program sets is shown from its start by putting the
// cursor at 0.
class NumberEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit NumberEdit(QWidget* parent = nullptr);

    // Whether the edit shows its whole text without scrolling.
    bool showsWholeText() const;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateToolTip();
};
