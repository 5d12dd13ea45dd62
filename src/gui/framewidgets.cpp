/*
 * Draws a status line and a progress bar whose repaints are rate-limited by FrameThrottle. Each
 * setter stores its value and calls changed(); the throttle repaints at once and starts a one-shot
 * 16 ms timer. Changes made while the timer runs only mark the widget for the repaint its timeout
 * requests.
 */
#include "gui/framewidgets.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {

// About sixty frames a second.
constexpr int kFrameMs = 16;

}  // namespace

FrameThrottle::FrameThrottle(QWidget* widget) : QObject(widget), widget_(widget), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setInterval(kFrameMs);
    // With the widget as the connection's context, the timeout is dropped once the widget is gone.
    connect(timer_, &QTimer::timeout, widget_, [this] { widget_->update(); });
}

void FrameThrottle::changed() {
    // The first change of a quiet moment shows at once; those that follow
    // within the frame show together at its end.
    if (timer_->isActive()) return;
    widget_->update();
    timer_->start();
}

TStatusLine::TStatusLine(QWidget* parent) : QWidget(parent), throttle_(this) {
    // An ignored width lets the layout give the line any width, from none upward; the text is then
    // elided to what it gets.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void TStatusLine::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    throttle_.changed();
}

QSize TStatusLine::sizeHint() const { return {100, fontMetrics().height() + 4}; }

QSize TStatusLine::minimumSizeHint() const { return {0, fontMetrics().height() + 4}; }

void TStatusLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect().adjusted(2, 0, -2, 0);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text_, Qt::ElideRight, area.width()));
}

TProgressBar::TProgressBar(QWidget* parent) : QWidget(parent), throttle_(this) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TProgressBar::setRange(int minimum, int maximum) {
    minimum_ = minimum;
    // A maximum below the minimum is raised to it, and the current value is clamped into the new
    // range without emitting valueChanged.
    maximum_ = std::max(minimum, maximum);
    value_ = std::clamp(value_, minimum_, maximum_);
    throttle_.changed();
}

void TProgressBar::setValue(int value) {
    value = std::clamp(value, minimum_, maximum_);
    if (value == value_) return;
    value_ = value;
    throttle_.changed();
    emit valueChanged(value_);
}

QSize TProgressBar::sizeHint() const { return {160, fontMetrics().height() + 6}; }

// A flat bar in the palette's colours: cheap enough to paint every frame.
void TProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRect(frame);
    const int span = maximum_ - minimum_;
    if (span <= 0 || value_ <= minimum_) return;
    const QRect inside = frame.adjusted(1, 1, 0, 0);
    // The filled width is the value's share of the inner width, computed in long long so the
    // product cannot overflow int: inner width 158, range 0 to 1000, value 250 gives 39.
    const int width = static_cast<int>(static_cast<long long>(inside.width()) * (value_ - minimum_) / span);
    painter.fillRect(QRect(inside.left(), inside.top(), width, inside.height()),
                     palette().color(QPalette::Highlight));
}
