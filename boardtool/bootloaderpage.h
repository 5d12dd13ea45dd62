// The bootloader page: chooses a board firmware, writes it into the board's
// flash page by page and starts it.
#pragma once

#include <cstdint>

#include "firmware/intelhex.h"
#include "pageform.h"

class QLabel;
class QListWidget;
class TProgressBar;
class QPushButton;
class QSplitter;
class QTabWidget;
class QFrame;
class TFileNameEdit;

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

    // The board's flash page size, as the main window's identification read it.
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

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool load(const QString& fileName, bool coded);

    bool programming_ = false;
};

extern TfBootloader* fBootloader;
