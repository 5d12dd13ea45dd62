// The board tool's main window: the board list, the page host and the
// status line of all pages.
#pragma once

#include <QMainWindow>

#include <cstdint>

#include "libusb.h"

class QAction;
class QLabel;
class QListWidget;
class QSplitter;
class QTimer;
class QToolButton;
class TPanel;
class QFrame;

namespace korvalis {
class DeviceChangeMonitor;
}

class TfMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfMain(QWidget* parent = nullptr);
    ~TfMain() override;

    // Rebuilds the board list from a new scan of the busses.
    void Enumerate();
    // Identifies the selected board; false (with a message where the board
    // did not answer) when it cannot.
    bool InitTarget();

    // A USB device arrived or left: the list is rebuilt once, 10 ms after
    // the last change of a burst.
    void WndCallback();
    void tmArriveTimer();
    void acRefreshExecute();
    void acSendToBootModeExecute();
    void lbProgrammerSelectionChange();

    // The device record of the selected entry; none for a plain USBasp or
    // when nothing is selected.
    libusb::PUSBDevice selectedBoard() const;

    // The status line that every page writes.
    void setStatusText(const QString& text);
    QString statusText() const;

    // Controls.
    QFrame* pSelect;
    QToolButton* SpeedButton1;
    QToolButton* SpeedButton2;
    QListWidget* lbProgrammer;
    QSplitter* Splitter1;
    QFrame* Panel1;
    TPanel* pChild;
    QLabel* lInfoListClear;
    QAction* acRefresh;
    QAction* acSendToBootMode;
    QTimer* tmArrive;

    // What the last identification read of its board.
    QString Language;
    std::uint8_t Controller = 0;
    std::uint8_t Version = 0;
    std::int32_t ProgrammerType = 0;
    QString Controller_Str;
    QString Controller_Long_Str;

private:
    void FormCreate();
    void scanBusses();
    void addBoardEntry(const QString& label, libusb::PUSBDevice device);
    void dock(class TPageForm* page);
    void undockAll();
    void connectionError();

    korvalis::DeviceChangeMonitor* deviceChanges_;
    class TStatusLine* statusLine_;
    // A scan that is asked for while one waits on its message box runs
    // after it, so that no walk goes on over records a new scan has freed.
    bool scanning_ = false;
    bool rescanPending_ = false;
    // The arrival timer asked for its one-board selection after the scan.
    bool selectSingleAfterScan_ = false;
};

extern TfMain* fMain;
