// The board tool's main window against the simulated board world: the
// board list, device changes, identification, docking and the boot-mode
// button.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "board/boardprotocol.h"
#include "boardtoolfixture.h"
#include "boardtoolforms.h"
#include "gui/infodialog.h"
#include "guitest.h"
#include "libusb.h"
#include "pageform.h"
#include "platform/programdir.h"
#include "world.h"

namespace {

using namespace board;
using guitest::waitUntil;

// Drives the board tool's main window against a simulated USB world in which boards are added,
// edited, faulted and unplugged. Each test checks the board list, the page docked in the host, the
// requests each board receives, and the message boxes raised. BoardToolWindow adds helpers over
// the fixture: the list labels, the pages docked as direct children of pChild, a burst of three
// device-change callbacks followed by a wait, the number of device scans, and the number of type
// requests sent to one board. The wait lasts until the arrival timer has stopped and the list
// holds an expected count. Boards added before start() appear in the first scan; boards added
// later are picked up through plugAndWait.
class BoardToolWindow : public BoardToolFixture {
protected:
    std::vector<QString> labels() {
        std::vector<QString> out;
        for (int i = 0; i < main().lbProgrammer->count(); ++i) {
            out.push_back(main().lbProgrammer->item(i)->text());
        }
        return out;
    }

    std::vector<TPageForm*> docked() {
        const auto pages = main().pChild->findChildren<TPageForm*>(Qt::FindDirectChildrenOnly);
        return {pages.begin(), pages.end()};
    }

    bool isDocked(TPageForm* page) {
        auto pages = docked();
        // True only when exactly one page is docked, it is the given one, and it is visible. A
        // second docked page or a hidden page fails the check.
        return pages.size() == 1 && pages[0] == page && page->isVisible();
    }

    void plugAndWait(int expectedEntries) {
        // A burst of changes, as one plug-in gives.
        main().WndCallback();
        main().WndCallback();
        main().WndCallback();
        // Both conditions are needed: the count alone could match before the deferred scan and
        // selection have run.
        ASSERT_TRUE(waitUntil([&] {
            return !main().tmArrive->isActive() && main().lbProgrammer->count() == expectedEntries;
        }));
    }

    std::uint32_t scans() { return world.apiCalls(simusb::Api::FindDevices); }

    int typeRequests(int board) {
        int n = 0;
        // The comparison adds 1 for each transfer carrying the type request and 0 otherwise.
        for (const auto& t : world.transfers(board)) n += t.request == FUNC_TYPE;
        return n;
    }

};

TEST_F(BoardToolWindow, StartsWithTheCaptionAndAnEmptyHost) {
    start();
    EXPECT_EQ(main().windowTitle(), "Korvalis Tool");
    EXPECT_EQ(main().objectName(), "fMain");
    EXPECT_EQ(main().lbProgrammer->count(), 0);
    EXPECT_TRUE(docked().empty());
    EXPECT_TRUE(main().lInfoListClear->isVisible());
    EXPECT_TRUE(dialogs.requests.empty());
}

// The info dialog's clock measurement is held for the whole start: the
// window is built, lists its board and shows without it, and the value
// arrives when the measurement ends.
TEST_F(BoardToolWindow, StartsAndListsItsBoardsWhileTheClockIsStillBeingMeasured) {
    world.addBoard(PROGRAMMER_TYPE_USBASP);
    environment.clock.counter = {1000, 1000 + 1'500'000'000ull};
    // The measurement blocks until release(). waitUntilHeld confirms it has reached that point
    // before the window is examined.
    environment.clock.hold();
    start();
    ASSERT_TRUE(environment.clock.waitUntilHeld());
    EXPECT_TRUE(main().isVisible());
    EXPECT_EQ(main().lbProgrammer->count(), 1);
    ASSERT_NE(main().fInfo, nullptr);
    // While the measurement is held, the CPU field shows the placeholder text.
    EXPECT_EQ(main().fInfo->lCPUValue->text(), TfInfo::kMeasuring);
    environment.clock.release();
    ASSERT_TRUE(waitUntil([&] { return main().fInfo->lCPUValue->text() != TfInfo::kMeasuring; }));
    // Only the unit is checked; the value itself depends on the two counter readings set above.
    EXPECT_TRUE(main().fInfo->lCPUValue->text().endsWith(" Mhz"));
}

TEST_F(BoardToolWindow, PluggingOneBoardScansOnceSelectsItAndDocksItsPage) {
    start();
    const std::uint32_t before = scans();
    const int id = world.addBoard(PROGRAMMER_TYPE_USBASP);
    plugAndWait(1);
    guitest::settle(50);
    // Three callbacks in quick succession still lead to a single scan, because the arrival timer
    // merges them.
    EXPECT_EQ(scans() - before, 1u) << "one scan per burst of device changes";
    EXPECT_EQ(main().lbProgrammer->currentRow(), 0);
    EXPECT_TRUE(isDocked(&forms->usbAsp));
    // The scan asked once; the selection identified the board once more.
    EXPECT_EQ(typeRequests(id), 2);
    EXPECT_TRUE(dialogs.requests.empty());
    auto state = world.board(id);
    // Equal counts mean every handle the window opened on the board was closed again.
    EXPECT_EQ(state->opens, state->closes);
}

TEST_F(BoardToolWindow, TwoBoardsAreListedAndNoneIsSelected) {
    start();
    world.addBoard(PROGRAMMER_TYPE_I2C_ADAPTER);
    world.addBoard(PROGRAMMER_TYPE_BITBANGING_ADAPTER);
    plugAndWait(2);
    // With two boards nothing is selected automatically, so no page is docked.
    EXPECT_TRUE(main().lbProgrammer->selectedItems().isEmpty());
    EXPECT_TRUE(docked().empty());
}

TEST_F(BoardToolWindow, RefreshRebuildsTheListUnselected) {
    world.addBoard(PROGRAMMER_TYPE_I2C_ADAPTER);
    start();
    plugAndWait(1);
    ASSERT_TRUE(isDocked(&forms->i2cLogger));
    // Refresh rebuilds the list without a selection and takes the page out of the host, which also
    // hides it.
    main().acRefresh->trigger();
    EXPECT_EQ(main().lbProgrammer->count(), 1);
    EXPECT_TRUE(main().lbProgrammer->selectedItems().isEmpty());
    EXPECT_TRUE(docked().empty());
    EXPECT_FALSE(forms->i2cLogger.isVisible());
}

TEST_F(BoardToolWindow, UnpluggingTheSelectedBoardEmptiesTheListAndUndocks) {
    const int id = world.addBoard(PROGRAMMER_TYPE_BITBANGING_ADAPTER);
    start();
    plugAndWait(1);
    ASSERT_TRUE(isDocked(&forms->bitbanging));
    // Removing the board and waiting for an empty list is enough to undock its page and clear the
    // selected board.
    world.unplug(id);
    plugAndWait(0);
    EXPECT_TRUE(docked().empty());
    EXPECT_TRUE(main().selectedBoard().empty());
}

TEST_F(BoardToolWindow, EveryProgrammerTypeHasItsLabelInWalkOrder) {
    struct Case {
        int type;
        const char* label;
    };
    // Labels follow the order in which the boards were added, not type order: type 0 comes after
    // 11. Types without a name, such as 0, 7, 12 and 255, show the number in brackets.
    const Case cases[] = {
        {1, "Korvalis boot mode"},         {2, "Korvalis USBasp mode"},
        {3, "Korvalis I2C Adapter"},       {4, "Korvalis Bitbanging Adapter"},
        {5, "Korvalis Logic Analyzer"},    {6, "Korvalis User Software"},
        {7, "Korvalis unknown tool (7)"},  {8, "Korvalis Takt"},
        {9, "Korvalis Oszilloscope"},      {10, "Korvalis Jtag Adapter"},
        {11, "Korvalis Onewire Adapter"},  {0, "Korvalis unknown tool (0)"},
        {12, "Korvalis unknown tool (12)"}, {255, "Korvalis unknown tool (255)"},
    };
    std::vector<QString> expected;
    for (const Case& c : cases) {
        world.addBoard(static_cast<std::uint8_t>(c.type));
        expected.push_back(c.label);
    }
    const int plain = world.addBoard(PROGRAMMER_TYPE_USBASP);
    const int mkII = world.addBoard(PROGRAMMER_TYPE_OSZILLOSCOPE);
    world.edit([&](simusb::WorldState& s) {
        // A board that returns no data to the type request is labelled plain "USBasp". A board
        // with the AVRISP mkII vendor and product IDs is labelled as such.
        s.boards[plain].typeReply = simusb::TypeReply::NoData;
        s.boards[mkII].vendorId = AVRISPMKII_VENDOR_ID;
        s.boards[mkII].productId = AVRISPMKII_PRODUCT_ID;
    });
    expected.push_back("USBasp");
    expected.push_back("Korvalis AVRISPmkII");
    start();
    EXPECT_EQ(labels(), expected);
    EXPECT_TRUE(dialogs.requests.empty());

    // The plain USBasp has no device record: selecting it docks nothing
    // and asks nothing.
    const int before = typeRequests(plain);
    // The second-to-last row is the plain USBasp, added just before the AVRISP mkII.
    main().lbProgrammer->setCurrentRow(static_cast<int>(expected.size()) - 2);
    EXPECT_TRUE(main().selectedBoard().empty());
    EXPECT_TRUE(docked().empty());
    EXPECT_EQ(typeRequests(plain), before);
}

TEST_F(BoardToolWindow, OnlyAnAvrIspMkIIAnsweringNineIsListedAndItsFailuresAreSilent) {
    const int other = world.addBoard(PROGRAMMER_TYPE_I2C_ADAPTER);
    const int broken = world.addBoard(PROGRAMMER_TYPE_OSZILLOSCOPE);
    // Both boards carry the AVRISP mkII IDs. One answers the I2C type and one answers with an
    // error. Neither is listed, each is asked exactly once, and neither failure raises a box.
    world.edit([&](simusb::WorldState& s) {
        for (int id : {other, broken}) {
            s.boards[id].vendorId = AVRISPMKII_VENDOR_ID;
            s.boards[id].productId = AVRISPMKII_PRODUCT_ID;
        }
        s.boards[broken].typeReply = simusb::TypeReply::Error;
    });
    start();
    EXPECT_TRUE(labels().empty());
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_EQ(typeRequests(other), 1);
    EXPECT_EQ(typeRequests(broken), 1);
}

TEST_F(BoardToolWindow, AnAccessErrorGivesOneBoxPerBoardAndTheScanGoesOn) {
    const int first = world.addBoard(PROGRAMMER_TYPE_USBASP);
    world.addBoard(PROGRAMMER_TYPE_TAKT);
    const int third = world.addBoard(PROGRAMMER_TYPE_USBASP);
    world.edit([&](simusb::WorldState& s) {
        s.boards[first].typeReply = simusb::TypeReply::Error;
        // A negative count makes every open of the third board fail. Together with the first
        // board's type error, this gives two identical access boxes.
        s.boards[third].openFailures = -1;
    });
    start();
    const QString noAccess =
        "An Korvalis was found but you havend access to it. Maybe you havend enougth rights.";
    EXPECT_EQ(dialogs.texts(), (std::vector<QString>{noAccess, noAccess}));
    EXPECT_EQ(labels(), (std::vector<QString>{"Korvalis Takt"}));
    // Takt, the only board reached without error, is still listed: one failing board does not stop
    // the scan.
    EXPECT_EQ(typeRequests(third), 0) << "no request without a handle";
    EXPECT_EQ(world.read([](const simusb::WorldState& s) { return s.nullHandleCalls; }), 0u);
}

// The docked page learns the selected board from the main window; a new
// selection takes it away from the page it leaves.
TEST_F(BoardToolWindow, TheDockedPageIsHandedTheSelectedBoardsIdentity) {
    world.addBootloader(13, 128);
    world.addBoard(PROGRAMMER_TYPE_I2C_ADAPTER);
    start();
    // Before any selection, the bootloader page holds no identity.
    EXPECT_FALSE(forms->bootloader.board());
    main().lbProgrammer->setCurrentRow(0);
    ASSERT_TRUE(forms->bootloader.board());
    const BoardIdentity& identity = *forms->bootloader.board();
    // The identity refers to the same board the main window reports as selected, and that board
    // can still be found in the world.
    EXPECT_EQ(identity.board, main().selectedBoard());
    EXPECT_NE(identity.board.find(), nullptr);
    EXPECT_EQ(identity.controller, CONTROLLER_ATMEGA168);
    EXPECT_EQ(identity.prefix, "v1m168_");
    EXPECT_EQ(identity.longName, "ATMega168(V) (V1)");
    EXPECT_EQ(identity.pageSize, 128);

    main().lbProgrammer->setCurrentRow(1);
    // Selecting the next row clears the bootloader page's identity and gives one to the I2C page.
    EXPECT_FALSE(forms->bootloader.board());
    ASSERT_TRUE(forms->i2cLogger.board());
    EXPECT_EQ(forms->i2cLogger.board()->board, main().selectedBoard());
    // The controller data stay those of the last bootloader.
    EXPECT_EQ(forms->i2cLogger.board()->prefix, "v1m168_");
    EXPECT_FALSE(forms->i2cLogger.board()->board == identity.board);
}

TEST_F(BoardToolWindow, PagesWriteTheOneStatusLine) {
    start();
    // Each page's statusText signal overwrites the main window's single status line; the later
    // text replaces the earlier.
    emit forms->usbAsp.statusText("USBasp bereit");
    EXPECT_EQ(main().statusText(), "USBasp bereit");
    emit forms->bootloader.statusText("Device programmed OK ...");
    EXPECT_EQ(main().statusText(), "Device programmed OK ...");
}

TEST_F(BoardToolWindow, IdentifiesABootloaderWithExactRequests) {
    const int id = world.addBootloader(12, 64);
    start();
    // Transfers from start-up are cleared, so only those caused by the selection are counted.
    world.clearTransfers();
    main().lbProgrammer->setCurrentRow(0);
    EXPECT_TRUE(isDocked(&forms->bootloader));
    EXPECT_EQ(main().ProgrammerType, PROGRAMMER_TYPE_BOOTLOADER);
    EXPECT_EQ(main().Controller, CONTROLLER_ATMEGA88);
    EXPECT_EQ(main().Version, 1);
    EXPECT_EQ(main().Controller_Str, "v1m88_");
    EXPECT_EQ(main().Controller_Long_Str, "ATMega88(V) (V1)");
    EXPECT_EQ(forms->bootloader.PageSize, 64);

    const auto transfers = world.transfers(id);
    const int requests[] = {FUNC_TYPE, FUNC_GET_CONTROLLER, FUNC_GET_PAGESIZE};
    const int lengths[] = {1, 1, 2};
    // Exactly three vendor device-to-host control requests (bmRequestType 0xC0), in the order
    // type, controller, page size. They read 1, 1 and 2 bytes, with a 5000 timeout.
    ASSERT_EQ(transfers.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(transfers[i].requestType, 0xC0);
        EXPECT_EQ(transfers[i].request, requests[i]);
        EXPECT_EQ(transfers[i].value, 0);
        EXPECT_EQ(transfers[i].index, 0);
        EXPECT_EQ(transfers[i].length, lengths[i]);
        EXPECT_EQ(transfers[i].timeout, 5000);
    }
    auto state = world.board(id);
    EXPECT_EQ(state->opens, state->closes);
}

TEST_F(BoardToolWindow, FailedIdentificationShowsTheLibrarysErrorAndDocksNothing) {
    const int id = world.addBootloader(3, 128);
    // The page-size reply arrives one byte short. Identification fails, one box is shown, and
    // nothing is docked.
    world.addFault(id, {.request = FUNC_GET_PAGESIZE, .kind = simusb::FaultKind::Short, .shortBy = 1});
    start();
    main().lbProgrammer->setCurrentRow(0);
    EXPECT_TRUE(docked().empty());
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_TRUE(dialogs.requests[0].text.startsWith("Error connecting to Device ("));
    EXPECT_TRUE(dialogs.requests[0].text.endsWith(")"));
    auto state = world.board(id);
    EXPECT_EQ(state->opens, state->closes) << "the handle is closed on the failure path";
}

TEST_F(BoardToolWindow, ConnectionErrorCarriesUsbStrerror) {
    const int id = world.addBootloader(3, 128);
    world.addFault(id, {.request = FUNC_GET_CONTROLLER, .error = simusb::kErrTimedOut});
    start();
    main().lbProgrammer->setCurrentRow(0);
    // The box text carries the library's error string for the timeout, inside the brackets after
    // the fixed prefix.
    EXPECT_EQ(dialogs.texts(),
              (std::vector<QString>{
                  "Error connecting to Device (error sending control message: Connection timed out)"}));
}

TEST_F(BoardToolWindow, AFirmwareWithoutPageGetsTheHelpPageAndTheHostCaption) {
    // The help page is written into the fixture's folder. The Takt board must show exactly its
    // text, while unnamed type 7 falls back to the no-help text.
    folder.write("help/Brenvot-ISP-FirmwaresTaktde.html", "<html><body><p>Takt Hilfe</p></body></html>");
    world.addBoard(PROGRAMMER_TYPE_TAKT);
    world.addBoard(7);
    start();
    main().lbProgrammer->setCurrentRow(0);
    EXPECT_TRUE(isDocked(&forms->toolHelp));
    // Firmwares without their own page dock the help page and set this caption on the host.
    EXPECT_EQ(main().pChild->caption(), "Please use the Special Software for this Programmer Type");
    EXPECT_EQ(forms->toolHelp.HelpViewer->toPlainText(), "Takt Hilfe");

    main().lbProgrammer->setCurrentRow(1);
    EXPECT_TRUE(isDocked(&forms->toolHelp));
    EXPECT_EQ(forms->toolHelp.HelpViewer->toPlainText(), "No Help avalible");
}

// What the page host shows of the window.
QImage hostShot(TfMain& main) {
    // Settling first lets pending repaints finish. The shot is then cropped to the host's
    // rectangle, mapped into window coordinates.
    guitest::settle(30);
    const QImage shot = main.grab().toImage();
    return shot.copy(QRect(main.pChild->mapTo(&main, QPoint(0, 0)), main.pChild->size()));
}

// Whatever entry was selected before, an entry shows its own page and texts:
// every kind of entry after every other.
TEST_F(BoardToolWindow, EachEntryShowsItsOwnPageAndTextsWhateverCameBefore) {
    folder.write("help/Brenvot-ISP-FirmwaresLogcanalyzerde.html", "<p>Logikanalysator</p>");
    folder.write("help/Brenvot-ISP-FirmwaresOszide.html", "<p>Oszilloskop</p>");
    const QString special = "Please use the Special Software for this Programmer Type";
    struct Kind {
        const char* what;
        TPageForm* page;
        QString caption;
        QString help;
    };
    // The entries in the order of the scan.
    world.addBootloader(3, 128);
    world.addBoard(PROGRAMMER_TYPE_USBASP);
    world.addBoard(PROGRAMMER_TYPE_I2C_ADAPTER);
    world.addBoard(PROGRAMMER_TYPE_BITBANGING_ADAPTER);
    world.addBoard(PROGRAMMER_TYPE_LOGIC_ANALYZER);
    world.addBoard(7);
    const int plain = world.addBoard(PROGRAMMER_TYPE_USBASP);
    const int mkII = world.addBoard(PROGRAMMER_TYPE_OSZILLOSCOPE);
    const int unreachable = world.addBootloader(3, 128);
    world.edit([&](simusb::WorldState& s) {
        s.boards[plain].typeReply = simusb::TypeReply::NoData;
        s.boards[mkII].vendorId = AVRISPMKII_VENDOR_ID;
        s.boards[mkII].productId = AVRISPMKII_PRODUCT_ID;
    });
    // With the page-size request faulted, this bootloader is listed but cannot be identified, so
    // selecting it docks nothing.
    world.addFault(unreachable, {.request = FUNC_GET_PAGESIZE});
    start();
    // A fixed size keeps every host shot the same size as the empty one it is compared with.
    main().resize(800, 520);
    const QImage emptyHost = hostShot(main());
    const Kind kinds[] = {
        {"bootloader", &forms->bootloader, "", ""},
        {"USBasp mode", &forms->usbAsp, "", ""},
        {"I2C adapter", &forms->i2cLogger, "", ""},
        {"bit-banging adapter", &forms->bitbanging, "", ""},
        {"logic analyzer", &forms->toolHelp, special, "Logikanalysator"},
        {"unknown firmware", &forms->toolHelp, special, "No Help avalible"},
        {"plain USBasp", nullptr, "", ""},
        {"AVRISP mkII", &forms->toolHelp, special, "Oszilloskop"},
        {"board that cannot be identified", nullptr, "", ""},
    };
    const int count = static_cast<int>(std::size(kinds));
    ASSERT_EQ(main().lbProgrammer->count(), count);
    // All ordered pairs of distinct entries: 9 entries give 9 × 8 = 72 transitions, each starting
    // from a fresh selection of the earlier entry.
    for (int before = 0; before < count; ++before) {
        for (int after = 0; after < count; ++after) {
            if (before == after) continue;
            const Kind& kind = kinds[after];
            SCOPED_TRACE(std::string(kinds[before].what) + ", then " + kind.what);
            main().lbProgrammer->setCurrentRow(before);
            main().lbProgrammer->setCurrentRow(after);
            if (kind.page != nullptr) {
                EXPECT_TRUE(isDocked(kind.page));
            } else {
                EXPECT_TRUE(docked().empty());
            }
            EXPECT_EQ(main().pChild->caption(), kind.caption);
            // The hint label is visible exactly when no page is docked.
            EXPECT_EQ(main().lInfoListClear->isVisible(), kind.page == nullptr);
            if (kind.page == &forms->toolHelp) {
                EXPECT_EQ(forms->toolHelp.HelpViewer->toPlainText(), kind.help);
            }
            // An entry without a page shows the host as it was at start.
            if (kind.page == nullptr) {
                EXPECT_TRUE(hostShot(main()) == emptyHost);
            }
        }
    }
}

TEST_F(BoardToolWindow, BootModeButtonRestartsAnApplicationBoardIntoItsBootloader) {
    const int id = world.addBoard(PROGRAMMER_TYPE_I2C_ADAPTER);
    start();
    plugAndWait(1);
    world.clearTransfers();
    // The button sends one start-bootloader request with no data, and raises no box.
    main().acSendToBootMode->trigger();
    const auto sent = world.transfers(id);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].requestType, 0xC0);
    EXPECT_EQ(sent[0].request, FUNC_START_BOOTLOADER);
    EXPECT_EQ(sent[0].length, 0);
    EXPECT_TRUE(dialogs.requests.empty());

    // After the restart the simulated board comes back in boot mode: it is the only entry, and the
    // bootloader page is docked.
    plugAndWait(1);
    EXPECT_EQ(labels(), (std::vector<QString>{"Korvalis boot mode"}));
    EXPECT_TRUE(isDocked(&forms->bootloader));
}

TEST_F(BoardToolWindow, BootModeButtonOpensTheComPortDialogWithoutAnApplicationBoard) {
    world.addBootloader(3, 128);
    start();
    // Runs once with nothing selected and once with the bootloader selected. Neither counts as an
    // application board.
    for (bool selectBootloader : {false, true}) {
        SCOPED_TRACE(selectBootloader);
        if (selectBootloader) main().lbProgrammer->setCurrentRow(0);
        QWidget* modal = nullptr;
        // A zero timer fires inside the dialog's modal loop. It records which widget is modal and
        // presses Abort, so trigger() returns.
        QTimer::singleShot(0, [&] {
            modal = QApplication::activeModalWidget();
            forms->bringDeviceToBootmode.bAbortClick();
        });
        const std::uint32_t before = scans();
        main().acSendToBootMode->trigger();
        EXPECT_EQ(modal, &forms->bringDeviceToBootmode);
        EXPECT_EQ(scans(), before) << "aborting does not scan";
    }
}

TEST_F(BoardToolWindow, AScanAskedForDuringAScansMessageBoxRunsAfterIt) {
    const int id = world.addBoard(PROGRAMMER_TYPE_USBASP);
    world.edit([&](simusb::WorldState& s) { s.boards[id].typeReply = simusb::TypeReply::Error; });
    start();
    const std::uint32_t before = scans();
    bool nested = false;
    // The answerer runs while the error box for the broken board is open, just as the event loop
    // would run during a real box.
    korvalis::setDialogAnswerer([&](const korvalis::DialogRequest&) {
        // The box runs the event loop: a refresh arrives inside it.
        if (!nested) {
            nested = true;
            main().Enumerate();
            // Inside the box only the outer scan has happened; the inner one is held until the
            // outer finishes.
            EXPECT_EQ(scans(), before + 1) << "the inner scan waits for the outer one";
        }
        return korvalis::DialogButton::Ok;
    });
    main().Enumerate();
    // After the outer scan returns, the held scan has also run, making two in total.
    EXPECT_EQ(scans(), before + 2);
    EXPECT_TRUE(nested);
}

TEST_F(BoardToolWindow, TheArrivalSelectionWaitsForADeferredScan) {
    const int broken = world.addBoard(PROGRAMMER_TYPE_USBASP);
    world.addBoard(PROGRAMMER_TYPE_USBASP);
    world.edit([&](simusb::WorldState& s) { s.boards[broken].typeReply = simusb::TypeReply::Error; });
    start();
    bool nested = false;
    korvalis::setDialogAnswerer([&](const korvalis::DialogRequest&) {
        // The arrival timer fires while a refresh waits in its box.
        if (!nested) {
            nested = true;
            // Firing the arrival timer while the refresh waits in its box must not select from a
            // list that is still being built.
            main().tmArriveTimer();
        }
        return korvalis::DialogButton::Ok;
    });
    main().acRefresh->trigger();
    ASSERT_TRUE(nested);
    // After the refresh, only the working board is listed. The deferred selection then picks it
    // and docks the USBasp page.
    EXPECT_EQ(main().lbProgrammer->count(), 1);
    EXPECT_EQ(main().lbProgrammer->currentRow(), 0);
    EXPECT_TRUE(isDocked(&forms->usbAsp));
}

}  // namespace
