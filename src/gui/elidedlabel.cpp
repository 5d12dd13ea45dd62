/*
 * Paints only the part of its text that fits the contents width, and keeps the full text as tool
 * tip while that part is cut. shownText() does the eliding for both painting and updateToolTip,
 * which runs after each paint and before a tip is shown.
 */
#include "gui/elidedlabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QString TElidedLabel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize TElidedLabel::sizeHint() const { return minimumSizeHint(); }

QSize TElidedLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    // The width is the margins alone, so the layout may shrink the label to nothing; the height is
    // one line of the font.
    return {margins.left() + margins.right(),
            fontMetrics().height() + margins.top() + margins.bottom()};
}

bool TElidedLabel::event(QEvent* event) {
    // The text has no change signal; the tip is brought up to date where
    // it is shown, and where the label is painted.
    if (event->type() == QEvent::ToolTip) updateToolTip();
    return QLabel::event(event);
}

void TElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                          isEnabled(), shownText(), foregroundRole());
    updateToolTip();
}

void TElidedLabel::updateToolTip() {
    const QString tip = shownText() != text() ? text() : QString();
    if (toolTip() != tip) setToolTip(tip);
}
