// The chip programmer's main window: the status list, the part type, the
// programming choices, board discovery, the once-a-second target probe and
// the installation of the programmer firmware on a board that lacks it.
#pragma once

#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "boardrecords.h"
#include "intelhex.h"
#include "libusb.h"
#include "targetprobe.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class TFileNameEdit;

namespace korvalis {
class DeviceChangeMonitor;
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
    // A USB device arrived or left: a full discovery run, at once.
    void WndCallback();

    // One probe tick: the target's voltage and, once per attachment, the ISP
    // speed search and the part identification.
    void IdleTimerTimer();
    // Selects the part whose description file carries DeviceID.
    void SelectDevice();
    // The part type was chosen: the editor buttons follow its modules.
    void cbTypeSelect();
    // The "..." buttons: the fuse or lock-bit editor for the selected part.
    void sbFusesClick();
    void sbLockBitsClick();

    // Programmer type, and for a bootloader its controller and page size.
    bool InitTarget(libusb::PUSBDevice Device);
    // A coded firmware file into ProgramBuffer; true when it loaded and fits.
    bool LoadCodedHexFile(const std::string& FileName);
    // ProgramBuffer into the flash of a board in its bootloader.
    void ProgramDevice(libusb::PUSBDevice Device);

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
    QProgressBar* ProgressBar1;
    QProgressBar* ProgressBar2;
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

    // State the chip programmer's parts share.
    QString Language;
    // The current programming board; set only by discovery.
    libusb::PUSBDevice Programmer = nullptr;
    bool DeviceAttatched = false;
    usbasp::Signature DeviceID{};
    // What InitTarget read of a board in its bootloader.
    std::uint16_t PageSize = 0;
    korvalis::Bytearray ProgramBuffer;
    std::uint8_t Controller = 0;
    std::uint8_t Version = 0;
    std::int32_t ProgrammerType = 0;
    std::string Controller_Str;

private:
    void FormCreate();
    void createControls();
    void createProgrammPanel();
    void createProgressPanel();
    void createMenu();

    void probeTarget(const usbasp::UsbaspTarget& target);
    void targetAbsent(const std::string& line);
    void showVoltage(std::uint8_t tenths);
    void searchIspSpeed(const usbasp::UsbaspTarget& target);
    void editBits(korvalis::BitsModule module, QLabel* label, QCheckBox* box);
    void completeLastLine(bool ok);
    QString lastLine() const;

    void InstallProgrammerFirmware(libusb::PUSBDevice device, const usbasp::DeviceKey& key);
    std::optional<std::string> findProgrammerFirmware() const;
    std::filesystem::path partFolder() const;

    // Where Programmer stood on the list when discovery took it.
    usbasp::DeviceKey programmerKey_;
    korvalis::DeviceChangeMonitor* deviceChanges_ = nullptr;
};

extern TfProgrammer* fProgrammer;
