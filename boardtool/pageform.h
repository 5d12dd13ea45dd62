// Page windows that the main window docks into its page host, and the
// panel that hosts them.
#pragma once

#include <QFrame>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

#include "board/device.h"

// What a docked page is told of the board selected in the main window.
// The controller data belong to the board last identified in its
// bootloader; they are kept through identifications of other firmwares.
struct BoardIdentity {
    board::BoardRef board;      // the entry's device record
    std::uint8_t controller = 0;  // controller code, the hardware version split off
    QString prefix;             // firmware-file prefix, "v1m88_"
    QString longName;           // display name, "ATMega88(V) (V1)"
    std::uint16_t pageSize = 0;   // flash page size of a bootloader
};

// A borderless window that lives for the whole run and is docked into a
// host (parent set, filling it, shown) or undocked (hidden, no parent).
class TPageForm : public QWidget {
    Q_OBJECT
public:
    explicit TPageForm(const QString& objectName);

    void dock(QWidget* host);
    void undock();
    bool isDockedIn(const QWidget* host) const { return parentWidget() == host; }

    // The selected board, handed in before the page is docked for it and
    // taken away when the selection changes; none while no board is
    // selected for this page.
    virtual void setBoard(const std::optional<BoardIdentity>& board) { board_ = board; }
    const std::optional<BoardIdentity>& board() const { return board_; }

signals:
    // The status line of all pages, which the main window shows.
    void statusText(const QString& text);
    // The board was told to switch firmware: the board list is to be built anew.
    void scanRequested();
    // The page is at work with its board, a file or one of its boxes (true)
    // or has ended (false): until it ends no other board action may start,
    // no scan may take the page away, nor may the window go.
    void busy(bool writing);
    // An action of the page failed where the user must see it: a close
    // that waited for the action is not to follow it.
    void failed();

protected:
    // Holds the page busy while it lives. Scopes nest: the first tells
    // busy(true), the last busy(false).
    class BusyScope {
    public:
        explicit BusyScope(TPageForm& page);
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        TPageForm& page_;
    };

private:
    std::optional<BoardIdentity> board_;
    int busyDepth_ = 0;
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
    // A docked page is shown in it.
    bool holdsPage() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
};
