// Page windows that the main window docks into its page host, and the
// panel that hosts them.
#pragma once

#include <QFrame>
#include <QString>
#include <QWidget>

// A borderless window that lives for the whole run and is docked into a
// host (parent set, filling it, shown) or undocked (hidden, no parent).
class TPageForm : public QWidget {
    Q_OBJECT
public:
    explicit TPageForm(const QString& objectName);

    void dock(QWidget* host);
    void undock();
    bool isDockedIn(const QWidget* host) const { return parentWidget() == host; }
};

// A panel whose caption is drawn in its middle, under whatever it holds.
class TPanel : public QFrame {
    Q_OBJECT
    // Catalogues set the caption by name.
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
public:
    explicit TPanel(QWidget* parent = nullptr);

    QString caption() const { return caption_; }
    void setCaption(const QString& caption);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
};
