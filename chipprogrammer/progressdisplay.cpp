/*
 * Draws the 16 x 16 step pictures and turns the output interpreter's events into what the progress
 * panel shows. ProgressDisplay keeps only pointers: to five step rows, two bars, the template
 * labels it copies pictures from, and the panel it repaints. show() appends status text to the
 * captions, so resetCaptions() must run before a new run or earlier texts pile up. clear() empties
 * the icons, the bars and the failure flag. Events for steps outside the rows or for unknown bars
 * are dropped.
 */
#include "progressdisplay.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "gui/framewidgets.h"
#include "avrdude/avrdudetexts.h"
#include "uprogrammer.h"

namespace varnholt {
namespace {

constexpr int kPictureSize = 16;

// A new QPixmap's pixels are undefined, so every picture starts from a transparent fill and
// whatever it leaves unpainted stays see-through.
QPixmap blankPicture() {
    QPixmap pixmap(kPictureSize, kPictureSize);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A white mark on a round badge: it stays legible on any panel colour.
QPixmap badge(const QColor& colour, const QPainterPath& mark) {
    QPixmap pixmap = blankPicture();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour.darker(130), 1));
    painter.setBrush(colour);
    // Offsetting the 15 x 15 circle by half a pixel puts its 1-pixel outline on pixel centres, so
    // the antialiased edge stays inside the 16 x 16 pixmap.
    painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The brush is cleared after the fill so the mark is only stroked; a closed mark would
    // otherwise be filled white.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(mark);
    return pixmap;
}

}  // namespace

QPixmap hourglassPicture() {
    QPixmap pixmap = blankPicture();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The glass.
    QPainterPath glass;
    glass.moveTo(4, 2.5);
    glass.lineTo(12, 2.5);
    glass.cubicTo(12, 6, 9, 7, 9, 8);
    glass.cubicTo(9, 9, 12, 10, 12, 13.5);
    glass.lineTo(4, 13.5);
    glass.cubicTo(4, 10, 7, 9, 7, 8);
    glass.cubicTo(7, 7, 4, 6, 4, 2.5);
    painter.setPen(QPen(QColor(0x50, 0x60, 0x80), 1));
    painter.setBrush(QColor(0xE8, 0xF0, 0xFF));
    painter.drawPath(glass);
    // Sand running from the upper bulb into the lower one.
    const QColor sand(0xE0, 0xA0, 0x20);
    painter.setPen(Qt::NoPen);
    painter.setBrush(sand);
    // The upper triangle narrows into the waist and the lower one forms a heap; the line from y 8
    // to 11 is the falling stream.
    painter.drawPolygon(QPolygonF({{5.5, 5}, {10.5, 5}, {8, 7.8}}));
    painter.drawPolygon(QPolygonF({{4.8, 13}, {11.2, 13}, {8, 10.5}}));
    painter.setPen(QPen(sand, 1));
    painter.drawLine(QPointF(8, 8), QPointF(8, 11));
    // The wooden ends.
    painter.setPen(Qt::NoPen);
    // The ends are drawn last so they cover where the glass outline meets its top and bottom at y
    // 2.5 and 13.5.
    painter.setBrush(QColor(0x70, 0x40, 0x18));
    painter.drawRect(QRectF(2.5, 1, 11, 2));
    painter.drawRect(QRectF(2.5, 13, 11, 2));
    return pixmap;
}

QPixmap okPicture() {
    QPainterPath tick;
    tick.moveTo(4.2, 8.3);
    tick.lineTo(7, 11);
    tick.lineTo(11.8, 5.2);
    return badge(QColor(0x2E, 0xA0, 0x3C), tick);
}

QPixmap failedPicture() {
    QPainterPath cross;
    cross.moveTo(5, 5);
    cross.lineTo(11, 11);
    cross.moveTo(11, 5);
    cross.lineTo(5, 11);
    return badge(QColor(0xD0, 0x28, 0x28), cross);
}

QPixmap notConfirmedPicture() {
    QPainterPath question;
    question.moveTo(5.6, 6.1);
    question.cubicTo(5.6, 3.2, 10.4, 3.2, 10.4, 6.1);
    question.cubicTo(10.4, 7.7, 8, 7.8, 8, 9.4);
    // The dot: a stroke short enough that its round caps make it one.
    question.moveTo(8, 12.1);
    question.lineTo(8, 12.2);
    return badge(QColor(0xE8, 0x98, 0x10), question);
}

QString failureText(const avrdude::Event& event) {
    // AvrdudeError, and any kind not listed, falls through to avrdude's own line in event.text;
    // the other kinds use the program's texts, ExitCode and Signal with event.value filled in.
    switch (event.failure) {
        case avrdude::Event::NotVerified:
            return QString::fromStdString(uprogrammer::strNotVerified.text());
        case avrdude::Event::ExitCode:
            return QString::fromStdString(
                korvalis::FormatMessage(avrdude::strAvrdudeExitCode.text(), {event.value}));
        case avrdude::Event::Signal:
            return QString::fromStdString(
                korvalis::FormatMessage(avrdude::strReadAvrdudeSignal.text(), {event.value}));
        case avrdude::Event::AvrdudeError:
            break;
    }
    return QString::fromStdString(event.text);
}

ProgressDisplay::ProgressDisplay(std::array<StepRow, kStepCount> rows,
                                 std::array<TProgressBar*, 2> bars, StepPictures pictures,
                                 QWidget* panel)
    : rows_(rows), bars_(bars), pictures_(pictures), panel_(panel) {
    for (int i = 0; i < kStepCount; ++i) designed_[i] = rows_[i].caption->text();
}

void ProgressDisplay::resetCaptions() {
    for (int i = 0; i < kStepCount; ++i) rows_[i].caption->setText(designed_[i]);
}

void ProgressDisplay::clear() {
    // showsFailure_ is reset together with the icons, so showsFailure() speaks only of events
    // since the last clear().
    for (StepRow& r : rows_) r.icon->clear();
    for (TProgressBar* bar : bars_) bar->setValue(0);
    showsFailure_ = false;
}

StepRow* ProgressDisplay::row(int step) {
    // Steps map onto rows by their offset from kStepErase, so kStepErase + 3 gives rows_[3]; steps
    // outside the range yield nullptr, and every caller then does nothing.
    if (step < avrdude::kStepErase || step > avrdude::kStepLockBits) return nullptr;
    return &rows_[step - avrdude::kStepErase];
}

void ProgressDisplay::setPicture(StepRow& r, const QLabel* picture) {
    r.icon->setPixmap(picture->pixmap());
}

void ProgressDisplay::show(const avrdude::Event& event, const QString& okText) {
    using avrdude::Event;
    switch (event.kind) {
        case Event::StepStarted:
            if (StepRow* r = row(event.step)) {
                setPicture(*r, pictures_.hourglass);
                // The step shows at once, not only when the event loop next paints.
                panel_->repaint();
            }
            break;
        case Event::StepInTrouble:
            // The row keeps its hourglass: avrdude may still finish it.
            break;
        case Event::StepDone:
            if (StepRow* r = row(event.step)) {
                setPicture(*r, pictures_.ok);
                r->caption->setText(r->caption->text() + okText);
                // Of the finished steps only the erase forces an immediate repaint; the others are
                // painted when the event loop next runs.
                if (event.step == avrdude::kStepErase) panel_->repaint();
            }
            break;
        case Event::StepNotConfirmed:
            if (StepRow* r = row(event.step)) {
                // The not-confirmed picture is the panel's own, drawn once per ProgressDisplay,
                // not copied from a template label.
                r->icon->setPixmap(notConfirmed_);
                r->caption->setText(r->caption->text() +
                                    QString::fromStdString(uprogrammer::strEraseNotConfirmed.text()));
            }
            break;
        case Event::StepFailed:
            if (StepRow* r = row(event.step)) {
                setPicture(*r, pictures_.failed);
                r->caption->setText(r->caption->text() + failureText(event));
                // Set only when the step has a row, so a failure reported for any other step
                // leaves showsFailure() false.
                showsFailure_ = true;
            }
            break;
        case Event::BarMoved:
            // Bar 1 is bars_[0] and bar 2 is bars_[1]; any other bar number is ignored.
            if (event.bar == 1 || event.bar == 2) bars_[event.bar - 1]->setValue(event.value);
            break;
        case Event::Ended:
            // Icons and captions stay as the last events left them until clear() and
            // resetCaptions().
            break;
    }
}

}  // namespace varnholt
