// A status line and a progress bar for values that change faster than a
// screen shows them: every change is kept at once, but the widget repaints
// at most once a frame. A flash loop that writes both after every page then
// costs no more painting than the eye can see.
#pragma once

#include <QString>
#include <QWidget>

class QTimer;

// Schedules at most one repaint of a widget per frame.
class FrameThrottle : public QObject {
    Q_OBJECT
public:
    explicit FrameThrottle(QWidget* widget);
    void changed();

private:
    QWidget* widget_;
    QTimer* timer_;
};

class TStatusLine : public QWidget {
    Q_OBJECT
public:
    explicit TStatusLine(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    FrameThrottle throttle_;
};

class TProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit TProgressBar(QWidget* parent = nullptr);

    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    int value() const { return value_; }
    void setRange(int minimum, int maximum);
    void setMaximum(int maximum) { setRange(minimum_, maximum); }

    QSize sizeHint() const override;

public slots:
    void setValue(int value);

signals:
    void valueChanged(int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int minimum_ = 0;
    int maximum_ = 100;
    int value_ = 0;
    FrameThrottle throttle_;
};
