// The board tool's forms, created in the order of the program's start and
// living until it ends.
#pragma once

#include <memory>

#include "bootloaderpage.h"
#include "bootmodedialog.h"
#include "mainwindow.h"
#include "pages.h"
#include "toolhelp.h"

struct BoardToolForms {
    TfMain main;
    TfBringDeviceToBootmode bringDeviceToBootmode;
    TfI2CLogger i2cLogger;
    TfUSBAsp usbAsp;
    TfBitbanging bitbanging;
    TfBootloader bootloader;
    TfToolHelp toolHelp;
};

inline std::unique_ptr<BoardToolForms> createBoardToolForms() {
    return std::make_unique<BoardToolForms>();
}
