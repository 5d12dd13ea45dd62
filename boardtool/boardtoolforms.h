// The board tool's forms, created in the order of the program's start and
// living until it ends. The set owns every form and tells each what it
// needs of the others; no form knows another through a global.
#pragma once

#include <memory>

#include "bootloaderpage.h"
#include "bootmodedialog.h"
#include "gui/guardedslot.h"
#include "mainwindow.h"
#include "pages.h"
#include "toolhelp.h"

struct BoardToolForms {
    BoardToolForms() {
        main.setPages({&bootloader, &usbAsp, &i2cLogger, &bitbanging, &toolHelp,
                       &bringDeviceToBootmode});
        bootloader.setHelpPage(toolHelp);
        // Every page writes the one status line of the main window.
        for (TPageForm* page : {static_cast<TPageForm*>(&i2cLogger), static_cast<TPageForm*>(&usbAsp),
                                static_cast<TPageForm*>(&bitbanging),
                                static_cast<TPageForm*>(&bootloader), static_cast<TPageForm*>(&toolHelp)}) {
            QObject::connect(page, &TPageForm::statusText, &main, &TfMain::setStatusText);
            QObject::connect(page, &TPageForm::scanRequested, &main,
                             korvalis::guardedSlot(&main, &TfMain::Enumerate));
            QObject::connect(page, &TPageForm::busy, &main, &TfMain::setPageBusy);
            QObject::connect(page, &TPageForm::failed, &main, &TfMain::pageActionFailed);
        }
        QObject::connect(&bringDeviceToBootmode, &TfBringDeviceToBootmode::scanRequested, &main,
                         korvalis::guardedSlot(&main, &TfMain::Enumerate));
    }
    // The pages go before the main window; it must not reach them after.
    ~BoardToolForms() { main.setPages({}); }
    BoardToolForms(const BoardToolForms&) = delete;
    BoardToolForms& operator=(const BoardToolForms&) = delete;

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
