// The bootloader page: chooses a board firmware, writes it into the board's
// flash page by page and starts it.
#pragma once

#include <cstdint>

#include "board/boardflash.h"
#include "board/pagecodecs.h"
#include "firmware/intelhex.h"
#include "pageform.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class TProgressBar;
class QPushButton;
class QSplitter;
class QTabWidget;
class QFrame;
class TFileNameEdit;
class TfToolHelp;

class TfBootloader : public TPageForm {
    Q_OBJECT
public:
    TfBootloader();
    ~TfBootloader() override;

    void FormShow();
    void lbProgramsSelectionChange();
    void feOwnFirmwareAcceptFileName(QString& Value);
    // True when the load succeeded (and bProgram was enabled).
    bool LoadHexFile(const QString& FileName);
    bool LoadCodedHexFile(const QString& FileName);
    void bProgramClick();
    void bStartClick();
    void bWriteSTK500ParamsClick();

    // The help page that the lower part of the page hosts.
    void setHelpPage(TfToolHelp& help);

    // Takes the page size of the selected bootloader board with it.
    void setBoard(const std::optional<BoardIdentity>& board) override;

    // The board's flash page size, as the identification of the selected
    // board read it; 0 until a bootloader board was selected.
    std::uint16_t PageSize = 0;
    // The image of the last load.
    korvalis::Bytearray ProgramBuffer;

    QTabWidget* PageControl1;
    QWidget* tsLoad;
    QWidget* tsOptions;
    QSplitter* Splitter1;
    QFrame* pClient;
    QLabel* lController;
    QLabel* lPageSize;
    QLabel* lUserFirmware;
    TFileNameEdit* feOwnFirmware;
    QLabel* lFirmware;
    QListWidget* lbPrograms;
    QFrame* Bevel1;
    QPushButton* bProgram;
    TProgressBar* ProgressBar1;
    QPushButton* bStart;

    // The tab "Optionen": the programmer firmware's option bytes.
    QLabel* lISPSpeed;
    QComboBox* cbISPSpeed;
    QLabel* lSTK500SoftwareVersion;
    QLineEdit* eSoftwareVersion;
    QGroupBox* rgProtocol;
    QPushButton* bWriteSTK500Params;

    // The index of the chosen protocol (0 STK500, 1 AVR910); -1 for none.
    int protocolIndex() const;
    void setProtocolIndex(int index);

protected:
    void showEvent(QShowEvent* event) override;
    // The page shows no hints: they are set for the catalogues only.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildOptionsTab();
    bool load(const QString& fileName, bool coded);
    // The firmware-file prefix of the selected board's controller.
    QString prefix() const;
    // The one place that decides which controls are enabled, from the
    // state below; called after every change of it.
    void updateControls();
    // The list's selection is gone: an image that came from it goes too.
    void listSelectionCleared();
    // No image is loaded any more, and the status line no longer says one is.
    void dropImage();
    // Writes the status line and remembers what the page said last.
    void say(const QString& status);
    // A failure: the status line keeps `status` until the page's next
    // action, and a box with the error icon tells `message`.
    void fail(const QString& status, const QString& message);
    void flashStopped(const board::PageWriteResult& written);
    void optionsNotAllSaved(const board::ProgrammerOptionWrites& writes,
                            const board::OptionWriteResult& written);

    TfToolHelp* help_ = nullptr;
    QButtonGroup* protocols_ = nullptr;
    // Pages go out: no control may start another board action or change
    // what goes out.
    bool programming_ = false;
    // The last load succeeded: ProgramBuffer holds a whole image. Only then
    // may bProgram be enabled.
    bool firmwareReady_ = false;
    // That image is the selected list entry's, and "Programmieren" writes
    // it as it is; without the selection there is nothing left to say which
    // firmware it is. Any other image is the file of one's own, which
    // "Programmieren" reads again.
    bool imageFromList_ = false;
    QString said_;
    QString loadedText_;  // "Firmware loaded" of the image there is
};
