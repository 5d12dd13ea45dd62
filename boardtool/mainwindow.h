// The board tool's main window: the board list, the page host and the
// status line of all pages.
#pragma once

#include <QMainWindow>

#include <cstdint>
#include <memory>
#include <string>

#include "board/device.h"
#include "settings/settingsstore.h"

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QMenuBar;
class QSplitter;
class QTimer;
class QToolButton;
class TPanel;
class QFrame;
class QDialog;
class TPageForm;
class TfToolHelp;
class TfInfo;

namespace korvalis {
class DeviceChangeMonitor;
}

// The windows the main window docks and shows, all owned by the program's
// form set (boardtoolforms.h).
struct MainWindowPages {
    TPageForm* bootloader = nullptr;
    TPageForm* usbAsp = nullptr;
    TPageForm* i2cLogger = nullptr;
    TPageForm* bitbanging = nullptr;
    TfToolHelp* toolHelp = nullptr;
    QDialog* bootModeDialog = nullptr;
};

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

    // Applies the catalogues of the language `Lang`; nothing else.
    void SetLanguage(const QString& Lang);
    // A language was picked in the "Sprache" menu.
    void NewMItemClick(QAction* item);
    // Shows the info dialog.
    void acInfoExecute();

    // The pages are created after the main window; until they are handed
    // in, a selection docks nothing.
    void setPages(const MainWindowPages& pages);

    // The kept device record of the selected entry; empty for a plain
    // USBasp or when nothing is selected.
    board::BoardRef selectedBoard() const;

    // The status line that every page writes.
    void setStatusText(const QString& text);
    QString statusText() const;

    // A page is at work with its board, a file or a box: the board list,
    // the scan and the boot mode are off, and a scan or a close that is
    // asked for meanwhile waits for the end.
    void setPageBusy(bool writing);
    // A page's action failed: a close that waits for it is dropped, so
    // that the failure stays in view beside the page that can try again.
    void pageActionFailed();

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
    QAction* acInfo;
    QMenuBar* MainMenu1;
    QMenu* miLanguage;
    QAction* miInfo;
    QTimer* tmArrive;
    // The stored values of "korvalis.xml".
    std::unique_ptr<korvalis::SettingsStore> Properties;
    // Created at start-up, owned by the window.
    TfInfo* fInfo = nullptr;

    // The language in force.
    QString Language;
    // The width of the board list panel, the divider: as wanted, as far as
    // the board list and the page both keep the width they need.
    int dividerWidth() const;
    void setDividerWidth(int wanted);

    // What the last identification read of its board.
    std::uint8_t Controller = 0;
    std::uint8_t Version = 0;
    std::int32_t ProgrammerType = 0;
    QString Controller_Str;
    QString Controller_Long_Str;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormCloseQuery(bool& CanClose);
    void restoreBounds();
    void buildLanguageMenu();
    void createInfoDialog();
    void scanBusses();
    void addBoardEntry(const QString& label, libusb::PUSBDevice device);
    void dock(TPageForm* page);
    void undockAll();
    void connectionError(const std::string& libraryText);
    TPageForm* pageFor(int type) const;

    MainWindowPages pages_;
    // Page size of the board last identified in its bootloader.
    std::uint16_t pageSize_ = 0;
    korvalis::DeviceChangeMonitor* deviceChanges_;
    class TStatusLine* statusLine_;
    // A scan that is asked for while one waits on its message box runs
    // after it, so that no walk goes on over records a new scan has freed.
    bool scanning_ = false;
    bool rescanPending_ = false;
    // The arrival timer asked for its one-board selection after the scan.
    bool selectSingleAfterScan_ = false;
    // Once closing has saved the settings, the store writes nothing more.
    bool propertiesActive_ = true;
    bool pageBusy_ = false;
    bool scanAfterBusy_ = false;
    bool closeAfterBusy_ = false;
    // What the pages last wrote into the status line.
    QString pageStatus_;
    int divider_ = 0;
    bool dividerShown_ = false;
};
