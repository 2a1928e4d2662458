#include "gui/qt/text_fit.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

FittedLabel::FittedLabel(QWidget* parent, const QString& name, int left, int top, int maxWidth)
    : QLabel(parent) {
    setObjectName(name);
    move(left, top);
    setMaximumWidth(std::max(0, maxWidth));
    adjustSize();
}

void FittedLabel::setFittedText(const QString& text) {
    setText(text);
    adjustSize(); // to the text, never wider than the maximum width
    setToolTip(isCut() ? text : QString());
}

bool FittedLabel::isCut() const {
    return !text().isEmpty() && sizeHint().width() > width();
}

void FittedLabel::paintEvent(QPaintEvent* event) {
    if (!isCut()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                          shown, foregroundRole());
}

namespace {

// Qt keeps two pixels between an edit's contents and its text on either side, where the old
// edit control kept one: the negative margins give that pixel back.
constexpr int MarginReturned = 1;
// Qt's own inner margin of a line edit, left and right of the text.
constexpr int InnerMargin = 2;

} // namespace

NumberEdit::NumberEdit(QWidget* parent) : QLineEdit(parent) {
    setTextMargins(-MarginReturned, 0, -MarginReturned, 0);
    connect(this, &QLineEdit::textChanged, this, [this] { updateToolTip(); });
}

QRect NumberEdit::textArea() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()
        ->subElementRect(QStyle::SE_LineEditContents, &option, this)
        .marginsRemoved(textMargins())
        .adjusted(InnerMargin, 0, -InnerMargin, 0);
}

bool NumberEdit::showsWholeText() const {
    // The edit needs a pixel beyond the text for the caret at its end.
    return fontMetrics().horizontalAdvance(text()) + 1 <= textArea().width();
}

NumberEdit::Shown NumberEdit::shown() const {
    if (showsWholeText()) {
        return {text(), font()};
    }
    const int room = textArea().width() - 1;
    const QString& all = text();
    // The whole text in a smaller font, half a point at a time, down to the floor.
    QFont smaller = font();
    const qreal size = smaller.pointSizeF();
    if (size > 0) {
        const qreal floor = std::max<qreal>(6.0, size * 0.75);
        for (int halves = 1; size - 0.5 * halves >= floor; ++halves) {
            smaller.setPointSizeF(size - 0.5 * halves);
            if (QFontMetrics(smaller).horizontalAdvance(all) <= room) {
                return {all, smaller};
            }
        }
    }
    // In the edit's own font: only digits after the separator may go.
    const QFontMetrics metrics = fontMetrics();
    const auto exponent = all.lastIndexOf(QLatin1Char('E'), -1, Qt::CaseInsensitive);
    const QString tail = exponent > 0 ? all.mid(exponent) : QString();
    const QString head = exponent > 0 ? all.left(exponent) : all;
    const auto separator = head.indexOf(QRegularExpression(QStringLiteral("[.,]")));
    const QString ellipsis(QChar(0x2026));
    if (separator >= 0) {
        for (auto keep = head.size() - 1; keep > separator; --keep) {
            const QString cut = head.left(keep) + ellipsis + tail;
            if (metrics.horizontalAdvance(cut) <= room) {
                return {cut, font()};
            }
        }
    }
    // Not even the digits before the separator fit.
    QString marks(QLatin1Char('#'));
    while (metrics.horizontalAdvance(marks + QLatin1Char('#')) <= room) {
        marks += QLatin1Char('#');
    }
    return {marks, font()};
}

void NumberEdit::paintEvent(QPaintEvent* event) {
    if (hasFocus() || showsWholeText()) {
        QLineEdit::paintEvent(event);
        return;
    }
    // The panel as the edit draws it, and the short form where the edit puts its text.
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    const QRect contents = style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, this)
                               .marginsRemoved(textMargins());
    painter.setClipRect(contents);
    const Shown form = shown();
    const QFontMetrics metrics(form.font);
    const int lineHeight = std::max(metrics.boundingRect(form.text).height(), metrics.height());
    const int top = contents.y() + (contents.height() - lineHeight + 1) / 2;
    painter.setFont(form.font);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QPoint(contents.x() + InnerMargin, top + metrics.ascent()), form.text);
}

void NumberEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // Tab, or the dialog's opening, selects the whole text with the cursor at its end, which
    // scrolls a long text to its tail; keep the selection, with the cursor at the start.
    const auto length = static_cast<int>(text().size());
    if (hasSelectedText() && selectionLength() == length) {
        setSelection(length, -length);
    }
}

void NumberEdit::focusOutEvent(QFocusEvent* event) {
    // A context menu of the edit takes the focus only for a moment.
    if (event->reason() != Qt::PopupFocusReason && !showsWholeText()) {
        setCursorPosition(0);
    }
    QLineEdit::focusOutEvent(event);
}

void NumberEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    updateToolTip();
}

void NumberEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateToolTip();
    }
}

void NumberEdit::updateToolTip() {
    setToolTip(showsWholeText() ? QString() : text());
}
