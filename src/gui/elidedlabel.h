// A one-line label for texts of any length in a column of fixed width: it
// shows as much of its text as fits, ending in "…", and the whole text as
// its tool tip while it is cut. It asks its layout for no width of its own,
// so a long text never widens the window it stands in.
#pragma once

#include <QLabel>
#include <QString>

class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(QWidget* parent = nullptr);

    // The part of text() that fits the label's width now.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateToolTip();
};
