// The chip programmer's main window: the status list, the part type and the
// programming choices. Board discovery, the once-a-second target probe, the
// part choice and the installation of the programmer firmware are objects of
// their own; the window's handlers run them and show what they decided.
#pragma once

#include <QMainWindow>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "avrdude/programmingrun.h"
#include "board/device.h"
#include "discovery.h"
#include "settings/settingsstore.h"
#include "firmwareinstall.h"
#include "partchoice.h"
#include "probe.h"

class QAction;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QFrame;
class QLabel;
class QShowEvent;
class QListWidget;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;
class TFileNameEdit;
class TProgressBar;

namespace varnholt {
class ProgressDisplay;
}
class TfInfo;

namespace korvalis {
class DeviceChangeMonitor;
class ResourceString;
enum class BitsModule;
}

class TfProgrammer : public QMainWindow {
    Q_OBJECT
public:
    explicit TfProgrammer(QWidget* parent = nullptr);
    ~TfProgrammer() override;

    // Writes the status list: adds `NewStatus` unless it equals the last
    // line, and selects the last line; or replaces the last line.
    void Status(const QString& NewStatus, bool AddToList);

    // One discovery run over the boards on the bus.
    void Enumerate();
    // A USB device arrived or left: a full discovery run, at once, or once
    // the board action under way has ended (one run for every change that
    // came meanwhile).
    void WndCallback();

    // One probe tick: the target's voltage and, once per attachment, the ISP
    // speed search and the part identification. Nothing while a board action
    // is under way (a tick, a run, the fuse or lock-bit editor).
    void IdleTimerTimer();
    // Selects the part whose description file carries DeviceID.
    void SelectDevice();
    // The part type was chosen: it is stored, and the editor buttons follow
    // its modules.
    void cbTypeSelect();
    // The "..." buttons: the fuse or lock-bit editor for the selected part;
    // pressed while a probe tick lets events run, it opens after the tick.
    void sbFusesClick();
    void sbLockBitsClick();
    // The fuse and lock-bit editor the "..." buttons open; it is created
    // after the main window.
    void setBitsEditor(class TfChangeBits* editor);

    // "Programmieren": starts a programming run through avrdude (after the
    // probe tick under way); after a run ("OK") brings the programming
    // choices back.
    void acProgrammExecute();

    // The programming choices keep their settings keys current.
    void cbProgramFlashChange();
    void cbProgramEEPROMChange();
    void cbProgramFusesChange();
    void cbProgramLockBitsChange();
    void feFlashFileAcceptFileName(QString& Value);
    void feEEPROMFileAcceptFileName(QString& Value);

    // Closing: the probe stops, the bounds are stored and the settings
    // file is written. Closing is never refused.
    void FormCloseQuery(bool& CanClose);

    // A language entry of the "Sprache" menu was chosen.
    void NewMItemClick(QAction* Sender);
    // Applies the catalogues of `Lang` to the messages and the open forms.
    void SetLanguage(const QString& Lang);

    // The "Info" entry: the info dialog, modally.
    void miInfoClick();

    // How the installation waits for the board to restart; it blocks the window.
    std::function<void(int ms)> sleepFor;

    // Controls, top to bottom.
    QLabel* lStatus;
    QListWidget* lbStatus;
    QLabel* lType;
    QComboBox* cbType;
    QFrame* pProgramm;
    QFrame* pProgress;
    QPushButton* bProgramm;

    // The programming choices.
    QCheckBox* cbProgramFlash;
    QLabel* lProgramFile;
    TFileNameEdit* feFlashFile;
    QCheckBox* cbProgramEEPROM;
    QLabel* Label1;
    TFileNameEdit* feEEPROMFile;
    QCheckBox* cbProgramFuses;
    QToolButton* sbFuses;
    QLabel* lFuseBits;
    QCheckBox* cbProgramLockBits;
    QToolButton* sbLockBits;
    QLabel* lLockBits;

    // The progress of a programming run.
    QLabel* Image1;
    QLabel* Image2;
    QLabel* Image3;
    QLabel* Image4;
    QLabel* Image5;
    QLabel* lStep1;
    QLabel* lStep2;
    QLabel* lStep3;
    QLabel* lStep4;
    QLabel* lStep5;
    TProgressBar* ProgressBar1;
    TProgressBar* ProgressBar2;
    QLabel* iHourglass;
    QLabel* iFailed;
    QLabel* iOK;

    // Menu bar and actions.
    QMenu* miFile;
    QAction* miLoadPackage;
    QAction* miSavePackage;
    QMenu* miOptions;
    QMenu* miLanguage;
    QAction* miInfo;
    QObject* ActionList1;
    QAction* acProgramm;
    QAction* acLoadPackage;
    QAction* acSavePackage;
    QTimer* IdleTimer;
    // The info dialog, owned by the window.
    TfInfo* fInfo = nullptr;

    // State the chip programmer's parts share.
    QString Language;
    // The current programming board; set only by discovery.
    board::BoardRef Programmer;
    // The probe keeps DeviceAttatched and DeviceID; the installation the
    // bootloader data of the board it installs on.
    const varnholt::TargetProbe& probe() const { return probe_; }
    const varnholt::FirmwareInstaller& installer() const { return installer_; }
    // The settings of config.xml; present once start-up has opened them.
    korvalis::SettingsStore& settings() { return *xpsProperties; }
    // The part type each of the fuse and lock-bit texts was made for.
    const QString& fusesPart() const { return fusesPart_; }
    const QString& lockBitsPart() const { return lockBitsPart_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void createControls();
    void createProgrammPanel();
    void createProgressPanel();
    void createMenu();
    void restoreSettings();
    void restoreBounds();
    void restoreProgrammingChoices();
    void buildLanguageMenu();
    void createInfoDialog();
    void storeSetting(std::string_view key, const QString& value);

    std::optional<std::string> lastLine() const;
    // Asks whether the offered board gets the programmer firmware, and
    // installs it when the answer is yes.
    void InstallProgrammerFirmware(const board::BoardRef& offered);
    // What the installation ended with, where the user looks.
    void showInstallEnd(varnholt::InstallEnd end);
    // A programmer board appeared: the part list is released and the probe
    // looks for its target at once.
    void programmerAppeared();
    // One probe tick now, or after the board action under way.
    void probeNow();
    // A probe tick, a programming run or the fuse or lock-bit editor (each
    // with its boxes) holds the board.
    bool boardActionUnderWay() const;
    // Runs what waited for the board action that has ended.
    void actionEnded();
    varnholt::PartCatalogue parts() const;
    // Fills the part type list from the part folder as it is now.
    void listParts();
    // A part file the identification passed over, named once.
    void reportPartFile(const std::string& problem);
    // Unchecks a text's box when its part is not the chosen one, saying why.
    void uncheckBitsOfOtherPart(QCheckBox* box, const QLabel* label, const QString& madeFor,
                                const korvalis::ResourceString& why);
    void openBitsEditor(korvalis::BitsModule module);
    void editBits(korvalis::BitsModule module, QLabel* label, QCheckBox* box, std::string_view key,
                  QString& madeFor, std::string_view partKey);

    std::optional<korvalis::SettingsStore> xpsProperties;
    varnholt::TargetProbe probe_;
    varnholt::FirmwareInstaller installer_;
    korvalis::DeviceChangeMonitor* deviceChanges_ = nullptr;
    class TfChangeBits* bitsEditor_ = nullptr;
    // The question of the installation, or the installation, is open.
    bool installing_ = false;
    // The last discovery found more than one device avrdude could open.
    bool severalProgrammers_ = false;
    // Part file faults already in the status list.
    std::set<std::string> reportedPartFiles_;
    QString fusesPart_;
    QString lockBitsPart_;
    // The forms created after the window have had the language applied.
    bool formsTranslated_ = false;

    // The programming run.
    avrdude::ProgramChoice programChoice() const;
    void reapplyLanguage();
    void endRun(avrdude::ProgrammingRun::Outcome outcome);
    void programmingFinished(avrdude::ProgrammingRun::Outcome outcome);
    std::unique_ptr<varnholt::ProgressDisplay> progress_;
    std::unique_ptr<avrdude::ProgrammingRun> run_;
    bool probePaused_ = false;
    // A close asked for during a run waits for its end; a second one ends
    // the run and closes.
    bool closeAfterRun_ = false;
    bool endRunAndClose_ = false;

    // One board action at a time. A run (until its boxes are closed) or the
    // editor (with its register reads) is open; a probe tick is the
    // probe's own to tell.
    bool boardAction_ = false;
    // What the user pressed while a probe tick let events run; the last
    // press runs once the tick has ended.
    enum class AfterProbe { Nothing, Run, EditFuses, EditLockBits };
    AfterProbe afterProbe_ = AfterProbe::Nothing;
    // A device change, or a new board's probe, came during a board action.
    bool discoveryWaiting_ = false;
    bool probeWaiting_ = false;
};
