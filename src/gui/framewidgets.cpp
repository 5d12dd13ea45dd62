#include "framewidgets.h"

#include <QPainter>
#include <QStyleOptionProgressBar>
#include <QStylePainter>
#include <QTimer>

#include <algorithm>

namespace {

// About sixty frames a second.
constexpr int kFrameMs = 16;

}  // namespace

FrameThrottle::FrameThrottle(QWidget* widget) : QObject(widget), widget_(widget), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setInterval(kFrameMs);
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
}

void TProgressBar::setRange(int minimum, int maximum) {
    minimum_ = minimum;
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

void TProgressBar::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    option.initFrom(this);
    option.minimum = minimum_;
    option.maximum = maximum_;
    option.progress = value_;
    option.textVisible = false;
    painter.drawControl(QStyle::CE_ProgressBar, option);
}
