// The bootloader page against a simulated board in its bootloader: the
// firmware list, the two loaders with their limits and messages, the page
// loop and the start of the application.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QToolButton>
#include "gui/framewidgets.h"
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolTip>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "board/boardprotocol.h"
#include "boardtoolfixture.h"
#include "encoder.h"
#include "gui/filenameedit.h"
#include "boardtoolforms.h"
#include "guitest.h"
#include "hexfixture.h"
#include "libusb.h"
#include "platform/programdir.h"
#include "world.h"

namespace {

using namespace board;
using guitest::waitUntil;
using korvalis::Bytearray;

using hexfixture::pattern;
using hexfixture::toIntelHex;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The one box of a file whose lines the loader refuses: its first line,
// then `lines`.
QString refused(std::initializer_list<std::string> lines) {
    QString text = QStringLiteral("Invalid hexfile, check if this is in Intel hex Format");
    for (const std::string& line : lines) text += QLatin1Char('\n') + QString::fromStdString(line);
    return text;
}

class BootloaderPage : public BoardToolFixture {
protected:
    // A board in its bootloader, selected so that its page is docked.
    void startWith(std::uint8_t controller, std::uint16_t pageSize) {
        board = world.addBootloader(controller, pageSize);
        start();
        main().lbProgrammer->setCurrentRow(0);
        ASSERT_TRUE(page().isVisible());
        dialogs.requests.clear();
    }

    TfBootloader& page() { return forms->bootloader; }

    std::vector<QString> entries() {
        std::vector<QString> out;
        for (int i = 0; i < page().lbPrograms->count(); ++i) out.push_back(page().lbPrograms->item(i)->text());
        return out;
    }

    std::string path(const std::string& name) const { return (folder.path() / name).string(); }

    std::vector<simusb::Transfer> pageWrites() {
        std::vector<simusb::Transfer> out;
        for (const auto& t : world.transfers(board)) {
            if (t.request == FUNC_WRITE_PAGE) out.push_back(t);
        }
        return out;
    }

    // Runs `act` once while pages go out: when the page first tells its
    // progress, which it does for the first page taken.
    void duringFlash(std::function<void()> act) {
        auto done = std::make_shared<bool>(false);
        QObject::connect(&page(), &TPageForm::statusText, &page(),
                         [done, act = std::move(act)](const QString& text) {
                             if (*done || !text.startsWith("Programming Page")) return;
                             *done = true;
                             act();
                         });
    }

    // Runs `act` inside the first box that opens from now on, as the box's
    // event loop would run it; every box is recorded and answered OK.
    void inFirstBox(std::function<void()> act) {
        korvalis::setDialogAnswerer(
            [this, act = std::move(act)](const korvalis::DialogRequest& r) mutable {
                dialogs.requests.push_back(r);
                // Once run, nothing of the test's own is held any more.
                if (const std::function<void()> once = std::exchange(act, nullptr)) once();
                return korvalis::DialogButton::Ok;
            });
    }

    std::uint32_t scans() { return world.apiCalls(simusb::Api::FindDevices); }

    // A device change as the system reports it, and the scan after it.
    void deviceChange() {
        main().WndCallback();
        ASSERT_TRUE(waitUntil([&] { return !main().tmArrive->isActive() && page().isVisible(); }));
    }

    int board = -1;
};

TEST_F(BootloaderPage, ListsTheFirmwaresOfTheBoardsPrefix) {
    for (const char* name : {"m8_USBasp_1.2.hex", "m8_Takt_1.0.hex", "m88_USBasp_1.2.hex",
                             "m8_Test.v2_3.hex", "v1m8_Clock_2.0.hex", "m8_readme.txt",
                             "m8_takt_0.9.hex"}) {
        folder.write(std::string("data/") + name, "");
    }
    std::filesystem::create_directories(folder.path() / "data" / "m8_Folder.hex");
    startWith(1, 64);
    EXPECT_EQ(page().lController->text(), "Controller : ATMega8(L)");
    EXPECT_EQ(page().lPageSize->text(), "Page Size : 64");
    // In name order without regard to case; a folder is no firmware.
    EXPECT_EQ(entries(), (std::vector<QString>{"takt_0.9", "Takt_1.0", "Test.v2_3", "USBasp_1.2"}));
    EXPECT_TRUE(forms->toolHelp.isDockedIn(page().pClient));
}

TEST_F(BootloaderPage, AHardwareVersionIsPartOfThePrefix) {
    folder.write("data/v1m88_USBasp_1.2.hex", "");
    folder.write("data/m88_Takt_1.0.hex", "");
    startWith(12, 64);
    EXPECT_EQ(entries(), (std::vector<QString>{"USBasp_1.2"}));
    EXPECT_EQ(page().lController->text(), "Controller : ATMega88(V) (V1)");
}

TEST_F(BootloaderPage, ChoosingAnEntryLoadsItsCodedFileAndOpensItsHelpPage) {
    const Bytearray image = pattern(300);
    folder.write("data/m8_USBasp_1.2.hex", korvalis::test::EncodeText(toIntelHex(image)));
    folder.write("data/m8_Test.v2_3.hex", korvalis::test::EncodeText(toIntelHex(image)));
    folder.write("data/m8_Plain.hex", korvalis::test::EncodeText(toIntelHex(image)));
    folder.write("help/Brenvot-ISP-FirmwaresUSBaspde.html", "<p>USBasp Hilfe</p>");
    folder.write("help/Brenvot-ISP-FirmwaresTest.v2de.html", "<p>Test Hilfe</p>");
    folder.write("help/Brenvot-ISP-Firmwaresde.html", "<p>Ohne Art</p>");
    folder.write("data/m8_\xc3\x9c" "ber_1.0.hex", korvalis::test::EncodeText(toIntelHex(image)));
    folder.write("help/Brenvot-ISP-Firmwares\xc3\x9c" "berde.html", "<p>Umlaut</p>");
    startWith(1, 64);
    struct Case {
        const char* entry;
        const char* help;
    };
    for (const Case& c : {Case{"USBasp_1.2", "USBasp Hilfe"}, Case{"Test.v2_3", "Test Hilfe"},
                          Case{"Plain", "Ohne Art"}, Case{"\xc3\x9c" "ber_1.0", "Umlaut"}}) {
        SCOPED_TRACE(c.entry);
        auto found = page().lbPrograms->findItems(QString::fromUtf8(c.entry), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        page().lbPrograms->setCurrentItem(found[0]);
        EXPECT_EQ(page().ProgramBuffer, image);
        EXPECT_TRUE(page().bProgram->isEnabled());
        EXPECT_EQ(main().statusText(), "Firmware loaded, 300 Bytes");
        EXPECT_EQ(forms->toolHelp.HelpViewer->toPlainText(), c.help);
    }
    EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(BootloaderPage, SizeLimitsFollowTheController) {
    struct Case {
        std::uint8_t controller;
        std::size_t length;
        bool fits;
    };
    const Case cases[] = {{1, 6140, true},   {1, 6141, false},  {2, 6140, true},
                          {2, 6141, false},  {3, 14335, true},  {3, 14336, false},
                          {13, 14335, true}, {13, 14336, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.controller) + "/" + std::to_string(c.length));
        forms.reset();
        if (board >= 0) world.unplug(board);
        startWith(c.controller, 128);
        folder.write("own.hex", toIntelHex(pattern(c.length)));
        EXPECT_EQ(page().LoadHexFile(QString::fromStdString(path("own.hex"))), c.fits);
        EXPECT_EQ(page().bProgram->isEnabled(), c.fits);
        EXPECT_EQ(page().ProgramBuffer.size(), c.fits ? c.length : 0u);
        if (c.fits) {
            EXPECT_TRUE(dialogs.requests.empty());
        } else {
            EXPECT_EQ(dialogs.texts(), (std::vector<QString>{"Hex file does not fit in Controller"}));
        }
    }
}

TEST_F(BootloaderPage, OneByteAtTheLimitAddressIsTooMuch) {
    startWith(1, 64);
    folder.write("own.hex", ":0117FC00AA42\r\n:00000001FF\r\n");
    EXPECT_FALSE(page().LoadHexFile(QString::fromStdString(path("own.hex"))));
    EXPECT_EQ(dialogs.texts(), (std::vector<QString>{"Hex file does not fit in Controller"}));
}

TEST_F(BootloaderPage, APlainFileLoadsWholeOrNotAtAll) {
    const std::string own = path("own.hex");
    struct Case {
        const char* what;
        std::string text;
        std::size_t length;  // of the image that loads
        QString refusal;     // the one box of a refused file
    };
    const Case cases[] = {
        {"only the end record", ":00000001FF\r\n", 0, {}},
        {"blank line after the end record", ":0100000055AA\n:00000001FF\n\n", 1, {}},
        {"lines ending in CR alone", ":0100000055AA\r:0100010055A9\r:00000001FF\r", 2, {}},
        {"no end record", ":0100000055AA\r\n", 0,
         refused({"Der Datei " + own + " fehlt der Endedatensatz (:00000001FF); sie ist "
                                       "unvollständig."})},
        {"empty file", "", 0,
         refused({"Der Datei " + own + " fehlt der Endedatensatz (:00000001FF); sie ist "
                                       "unvollständig."})},
        {"extended address", ":0100000055AA\n:020000040000FA\n:00000001FF\n", 0,
         refused({"Zeile 2 der Datei " + own +
                      " hat den Datensatztyp 04, den der Bootloader nicht kennt:",
                  ":020000040000FA"})},
        {"no colon", "0100000055AA\n:00000001FF\n", 0,
         refused({"Zeile 1 der Datei " + own + " ist kein Intel-HEX-Datensatz:", "0100000055AA"})},
        {"bad character", ":01000000GGAA\n:0100010055A9\n:00000001FF\n", 0,
         refused({"Zeile 1 der Datei " + own + " ist kein Intel-HEX-Datensatz:", ":01000000GGAA"})},
        {"wrong checksum", ":0100000055AB\n:00000001FF\n", 0,
         refused({"Zeile 1 der Datei " + own + " hat eine falsche Prüfsumme:", ":0100000055AB"})},
    };
    startWith(3, 128);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.requests.clear();
        folder.write("own.hex", c.text);
        const bool loads = c.refusal.isEmpty();
        EXPECT_EQ(page().LoadHexFile(QString::fromStdString(own)), loads);
        EXPECT_EQ(dialogs.texts(), loads ? std::vector<QString>{} : std::vector<QString>{c.refusal});
        if (!loads) {
            EXPECT_EQ(dialogs.requests[0].kind, korvalis::DialogKind::Error);
        }
        EXPECT_EQ(page().ProgramBuffer.size(), c.length);
        EXPECT_EQ(page().bProgram->isEnabled(), loads);
    }
}

// A coded line that is damaged deciphers to noise; the box shows the line
// as it stands in the file, where its number finds it.
TEST_F(BootloaderPage, TheCodedLoaderShowsTheBadLineAsItStandsInTheFile) {
    startWith(3, 128);
    const std::string noColon = korvalis::test::EncodeLine("0100000055AA");
    const std::string unparsable = korvalis::test::EncodeLine(":01000000GGAA");
    const std::string file = path("data/m168_Broken_1.0.hex");
    folder.write("data/m168_Broken_1.0.hex",
                 korvalis::test::EncodeText(":0100000055AA\r\n") + unparsable + "\r\n" + noColon +
                     "\r\n" + korvalis::test::EncodeLine(":00000001FF") + "\r\n");
    EXPECT_FALSE(page().LoadCodedHexFile(QString::fromStdString(file)));
    EXPECT_EQ(dialogs.texts(),
              std::vector<QString>{refused({"Zeile 2 der Datei " + file +
                                                " ist kein Intel-HEX-Datensatz:",
                                            unparsable, "Dazu 1 weitere fehlerhafte Zeile(n)."})});
    EXPECT_FALSE(page().bProgram->isEnabled());
    EXPECT_TRUE(page().ProgramBuffer.empty());
}

// Nothing but a regular file of a firmware's size is read: the box says
// why, in the program's texts with the system's reason, and the window
// never waits for a FIFO or a device.
TEST_F(BootloaderPage, AFileThatIsNotReadIsToldInOneBoxAndClearsTheLoadedFirmware) {
    folder.write("data/m168_USBasp_1.0.hex", korvalis::test::EncodeText(toIntelHex(pattern(86))));
    const std::filesystem::path fifo = folder.path() / "fifo.hex";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    folder.write("huge.hex", "");
    std::filesystem::resize_file(folder.path() / "huge.hex", std::uintmax_t{1} << 30);
    std::filesystem::create_directories(folder.path() / "folder.hex");
    startWith(3, 64);
    const std::string noRegular =
        " ist keine gewöhnliche Datei, sondern ein Ordner, ein Gerät oder eine Pipe; sie wird "
        "nicht gelesen.";
    struct Case {
        std::string file;
        std::string message;
    };
    const Case cases[] = {
        {fifo.string(), fifo.string() + noRegular},
        {"/dev/zero", "/dev/zero" + noRegular},
        {path("folder.hex"), path("folder.hex") + noRegular},
        {path("huge.hex"), "Die Datei " + path("huge.hex") +
                               " ist mit 1073741824 Bytes zu groß für eine Firmware-Datei "
                               "(höchstens 4194304 Bytes); sie wird nicht gelesen."},
        {path("missing.hex"), "Die Datei " + path("missing.hex") +
                                  " kann nicht gelesen werden: " + std::strerror(ENOENT)},
        // A file that says it is empty and then fails to read.
        {"/proc/self/mem",
         "Die Datei /proc/self/mem kann nicht gelesen werden: " + std::string(std::strerror(EIO))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Chosen in the dialog, after a firmware of the list had loaded.
        page().lbPrograms->setCurrentRow(0);
        ASSERT_EQ(main().statusText(), "Firmware loaded, 86 Bytes");
        dialogs.requests.clear();
        page().feOwnFirmware->chooseFile = [&](const QString&) { return QString::fromStdString(c.file); };
        page().feOwnFirmware->button()->click();
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].kind, korvalis::DialogKind::Error);
        EXPECT_EQ(dialogs.requests[0].text, QString::fromStdString(c.message));
        EXPECT_FALSE(page().bProgram->isEnabled());
        EXPECT_TRUE(page().ProgramBuffer.empty());
        EXPECT_EQ(main().statusText(), "");
    }
}

TEST_F(BootloaderPage, AcceptingAnOwnFileClearsTheListSelectionAndShowsItsHelp) {
    folder.write("data/m168_USBasp_1.0.hex", korvalis::test::EncodeText(toIntelHex(pattern(10))));
    folder.write("help/Brenvot-ISP-FirmwaresUserde.html", "<p>Eigene</p>");
    folder.write("own.hex", toIntelHex(pattern(20)));
    startWith(3, 128);
    page().lbPrograms->setCurrentRow(0);
    ASSERT_EQ(page().ProgramBuffer.size(), 10u);
    page().feOwnFirmware->acceptName(QString::fromStdString(path("own.hex")));
    EXPECT_TRUE(page().lbPrograms->selectedItems().isEmpty());
    EXPECT_EQ(page().ProgramBuffer, pattern(20));
    EXPECT_EQ(forms->toolHelp.HelpViewer->toPlainText(), "Eigene");
    EXPECT_EQ(page().feOwnFirmware->FileName(), QString::fromStdString(path("own.hex")));
}

TEST_F(BootloaderPage, WithoutASelectedBoardALoadEndsSilently) {
    folder.write("own.hex", toIntelHex(pattern(20)));
    startWith(3, 128);
    main().lbProgrammer->clearSelection();
    EXPECT_FALSE(page().LoadHexFile(QString::fromStdString(path("own.hex"))));
    EXPECT_TRUE(page().ProgramBuffer.empty());
    EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(BootloaderPage, FlashesEveryPageWithFillBytesAndCountsThemInTheStatus) {
    startWith(1, 64);
    const Bytearray image = pattern(6140);
    folder.write("own.hex", toIntelHex(image));
    page().feOwnFirmware->setFileName(QString::fromStdString(path("own.hex")));
    std::vector<QString> statuses;
    std::vector<int> progress;
    QObject::connect(page().ProgressBar1, &TProgressBar::valueChanged, [&](int v) {
        progress.push_back(v);
        statuses.push_back(main().statusText());
    });
    // No list entry is selected: the own file is read again first.
    page().bProgramClick();

    const auto writes = pageWrites();
    ASSERT_EQ(writes.size(), 96u);
    for (std::size_t p = 0; p < writes.size(); ++p) {
        ASSERT_EQ(writes[p].requestType, 0x40);
        ASSERT_EQ(writes[p].value, p * 64);
        ASSERT_EQ(writes[p].index, 0);
        ASSERT_EQ(writes[p].length, 64);
        ASSERT_EQ(writes[p].timeout, 5000);
    }
    const auto& last = writes.back();
    EXPECT_TRUE(std::equal(image.begin() + 6080, image.end(), last.data));
    EXPECT_EQ(std::vector<std::uint8_t>(last.data + 60, last.data + 64),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    auto state = world.board(board);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), state->flash));
    EXPECT_EQ(state->opens, state->closes);

    EXPECT_EQ(page().ProgressBar1->maximum(), 95);
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress[progress.size() - 2], 95);
    EXPECT_EQ(statuses[statuses.size() - 2], "Programming Page 95");
    EXPECT_EQ(page().ProgressBar1->value(), 0);
    EXPECT_EQ(main().statusText(), "Device programmed OK ...");
    EXPECT_TRUE(page().bProgram->isEnabled());
    EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(BootloaderPage, PageCountsAtTheEdges) {
    struct Case {
        std::size_t length;
        std::size_t requests;
        int maximum;
    };
    startWith(3, 64);
    for (const Case& c : {Case{128, 2, 1}, Case{129, 3, 2}, Case{0, 0, 0}, Case{1, 1, 0}}) {
        SCOPED_TRACE(c.length);
        world.clearTransfers();
        folder.write("own.hex", toIntelHex(pattern(c.length)));
        page().feOwnFirmware->setFileName(QString::fromStdString(path("own.hex")));
        page().bProgramClick();
        EXPECT_EQ(pageWrites().size(), c.requests);
        EXPECT_EQ(page().ProgressBar1->maximum(), c.maximum);
        // An image without a byte is not told as a programmed device.
        EXPECT_EQ(main().statusText(), c.length == 0 ? "Nichts geschrieben: die Firmware ist leer."
                                                     : "Device programmed OK ...");
        EXPECT_TRUE(page().bProgram->isEnabled());
    }
    auto state = world.board(board);
    EXPECT_EQ(state->opens, state->closes);
}

TEST_F(BootloaderPage, APageSizeOfZeroSendsNoPage) {
    startWith(3, 0);
    folder.write("own.hex", toIntelHex(pattern(100)));
    page().feOwnFirmware->setFileName(QString::fromStdString(path("own.hex")));
    page().bProgramClick();
    EXPECT_TRUE(pageWrites().empty());
    EXPECT_EQ(main().statusText(), "Nichts geschrieben: das Board hat keine Seitengrösse gemeldet.");
    EXPECT_TRUE(dialogs.requests.empty());
}

// A flash that stops part way leaves part of a firmware on the board, which
// stays in its bootloader: the box says so with the error icon, and so does
// the status line, through the scans that follow, until the next action.
TEST_F(BootloaderPage, AFlashThatStopsSaysTheBoardHoldsAnIncompleteFirmware) {
    const std::string stopped =
        "Das Schreiben der Firmware hat bei Seite %1 von 112 aufgehört. Das Board enthält jetzt "
        "eine unvollständige Firmware und bleibt in seinem Bootloader. Bitte die Firmware noch "
        "einmal schreiben.\n\n";
    const std::string status =
        "Abgebrochen bei Seite %1 von 112: unvollständige Firmware auf dem Board, bitte noch "
        "einmal schreiben.";
    struct Case {
        const char* what;
        std::function<void()> fault;
        unsigned failedPage;  // from 0; the box counts from 1, of all 112 pages
        std::string detail;   // what the box tells of the failed page
    };
    startWith(3, 128);
    const Case cases[] = {
        {"the board unplugged",
         [&] { world.edit([&](simusb::WorldState& s) { s.boards[board].unplugAfterTransfers = 10; }); },
         10, "error sending control message: No such device -19"},
        {"a page the board stalls",
         [&] { world.addFault(board, {.request = FUNC_WRITE_PAGE, .skip = 46, .count = 1}); }, 46,
         "error sending control message: Broken pipe -32"},
        // A short write is no error of the library's: the text it still
        // holds is the stall's of the case before.
        {"a page one byte short",
         [&] {
             world.addFault(board, {.request = FUNC_WRITE_PAGE, .kind = simusb::FaultKind::Short,
                                    .shortBy = 1, .skip = 46, .count = 1});
         },
         46, "Das Board hat von dieser Seite nur 127 von 128 Bytes angenommen."},
        {"a page the board does not answer",
         [&] {
             world.addFault(board, {.request = FUNC_WRITE_PAGE, .error = simusb::kErrTimedOut,
                                    .count = 1});
         },
         0, "error sending control message: Connection timed out -110"},
    };
    folder.write("own.hex", toIntelHex(pattern(14335)));
    folder.write("other.hex", toIntelHex(pattern(300)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.plug(board);
        deviceChange();
        page().feOwnFirmware->acceptName(QString::fromStdString(path("own.hex")));
        ASSERT_TRUE(page().bProgram->isEnabled());
        dialogs.requests.clear();
        world.clearTransfers();
        c.fault();
        page().bProgram->click();

        const QString page_ = QString::number(c.failedPage + 1);
        EXPECT_EQ(pageWrites().size(), c.failedPage + 1) << "nothing after the failed page";
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].kind, korvalis::DialogKind::Error);
        EXPECT_EQ(dialogs.requests[0].text.toStdString(),
                  QString::fromStdString(stopped).arg(page_).toStdString() + c.detail);
        const std::string said = QString::fromStdString(status).arg(page_).toStdString();
        EXPECT_EQ(main().statusText().toStdString(), said);
        EXPECT_EQ(page().ProgressBar1->value(), c.failedPage == 0 ? 0 : static_cast<int>(c.failedPage) - 1);
        EXPECT_TRUE(page().bProgram->isEnabled()) << "the user can flash again";
        EXPECT_EQ(world.board(board)->firmware, PROGRAMMER_TYPE_BOOTLOADER);

        // The scans that follow the failure do not take the words away, nor
        // does the board coming back.
        world.plug(board);
        deviceChange();
        EXPECT_TRUE(page().isVisible());
        EXPECT_EQ(main().statusText().toStdString(), said);
        // The next action has its own words.
        page().feOwnFirmware->acceptName(QString::fromStdString(path("other.hex")));
        EXPECT_EQ(main().statusText(), "Firmware loaded, 300 Bytes");
    }
    auto state = world.board(board);
    EXPECT_EQ(state->opens, state->closes);
}

TEST_F(BootloaderPage, AFailedOpenSendsNothingAndReportsTheFailure) {
    startWith(3, 128);
    folder.write("own.hex", toIntelHex(pattern(500)));
    page().feOwnFirmware->setFileName(QString::fromStdString(path("own.hex")));
    world.edit([&](simusb::WorldState& s) { s.boards[board].openFailures = 1; });
    page().bProgramClick();
    EXPECT_TRUE(pageWrites().empty());
    EXPECT_EQ(world.read([](const simusb::WorldState& s) { return s.nullHandleCalls; }), 0u);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].kind, korvalis::DialogKind::Error);
    // Nothing reached the board: it is not said to be half-written.
    EXPECT_TRUE(dialogs.requests[0].text.startsWith("Error connecting to Device (could not open device"))
        << dialogs.requests[0].text.toStdString();
    EXPECT_EQ(main().statusText(), dialogs.requests[0].text);
    EXPECT_TRUE(page().bProgram->isEnabled());
}

// A close asked for while pages go out waits for the end; when the flash
// fails, the window stays with the failure and the page that can repeat it.
TEST_F(BootloaderPage, AFlashThatFailsAfterACloseWasAskedForKeepsTheWindow) {
    folder.write("own.hex", toIntelHex(pattern(640)));
    startWith(3, 64);
    page().feOwnFirmware->acceptName(QString::fromStdString(path("own.hex")));
    world.addFault(board, {.request = FUNC_WRITE_PAGE, .skip = 5, .count = 1});
    dialogs.requests.clear();
    duringFlash([&] { main().close(); });
    QString statusInTheBox;
    bool visibleInTheBox = false;
    inFirstBox([&] {
        statusInTheBox = main().statusText();
        visibleInTheBox = main().isVisible();
    });
    page().bProgram->click();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].kind, korvalis::DialogKind::Error);
    const QString said =
        "Abgebrochen bei Seite 6 von 10: unvollständige Firmware auf dem Board, bitte noch einmal "
        "schreiben.";
    EXPECT_TRUE(visibleInTheBox);
    EXPECT_EQ(statusInTheBox.toStdString(), said.toStdString()) << "no word of a close any more";
    guitest::settle(50);
    EXPECT_TRUE(main().isVisible());
    EXPECT_EQ(main().statusText(), said);

    // A close asked for now closes.
    main().close();
    EXPECT_FALSE(main().isVisible());
}

TEST_F(BootloaderPage, ALoadDuringTheLoopChangesNothingThatIsSent) {
    startWith(3, 64);
    const Bytearray first = pattern(640);
    folder.write("data/m168_Big_1.0.hex", korvalis::test::EncodeText(toIntelHex(Bytearray(64, 0x11))));
    folder.write("own.hex", toIntelHex(first));
    page().feOwnFirmware->setFileName(QString::fromStdString(path("own.hex")));
    bool loadedMeanwhile = false;
    bool enabledMeanwhile = true;
    duringFlash([&] {
        loadedMeanwhile = true;
        page().lbPrograms->setCurrentRow(0);  // a selection made while pages go out
        enabledMeanwhile = page().bProgram->isEnabled();
    });
    page().bProgramClick();
    ASSERT_TRUE(loadedMeanwhile);
    EXPECT_FALSE(enabledMeanwhile) << "no second flash can start inside the first";
    EXPECT_TRUE(page().bProgram->isEnabled());
    EXPECT_EQ(pageWrites().size(), 10u);
    auto state = world.board(board);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), state->flash));
}

TEST_F(BootloaderPage, ShippedCodedFirmwareAndOwnHexFileAreFlashedByteExactly) {
    const std::string coded = readFile(KORVALIS_FIXTURE_CODED);
    const std::string plain = readFile(KORVALIS_FIXTURE_HEX);
    const std::string binary = readFile(KORVALIS_FIXTURE_BIN);
    ASSERT_FALSE(binary.empty());
    folder.write("data/m8_Blink_1.0.hex", coded);
    folder.write("own.hex", plain);
    startWith(1, 64);

    page().lbPrograms->setCurrentRow(0);
    page().bProgramClick();
    auto state = world.board(board);
    EXPECT_EQ(std::memcmp(binary.data(), state->flash, binary.size()), 0);

    world.edit([&](simusb::WorldState& s) { std::memset(s.boards[board].flash, 0xFF, simusb::kBoardFlashSize); });
    page().feOwnFirmware->acceptName(QString::fromStdString(path("own.hex")));
    page().bProgramClick();
    state = world.board(board);
    EXPECT_EQ(std::memcmp(binary.data(), state->flash, binary.size()), 0);
    EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(BootloaderPage, StartingTheApplicationBringsTheBoardBackAsItsNewFirmware) {
    startWith(3, 128);
    world.edit([&](simusb::WorldState& s) {
        s.boards[board].defaultAppType = PROGRAMMER_TYPE_BITBANGING_ADAPTER;
    });
    world.clearTransfers();
    page().bStartClick();
    // The leave request, then the rescan's type request to the board that came back.
    const auto sent = world.transfers(board);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].requestType, 0xC0);
    EXPECT_EQ(sent[0].request, FUNC_LEAVE_BOOT);
    EXPECT_EQ(sent[0].length, 0);
    EXPECT_EQ(sent[1].request, FUNC_TYPE);
    EXPECT_NE(sent[1].instance, sent[0].instance);
    main().WndCallback();
    ASSERT_TRUE(waitUntil([&] { return main().lbProgrammer->count() == 1 && !main().tmArrive->isActive(); }));
    EXPECT_EQ(main().lbProgrammer->item(0)->text(), "Korvalis Bitbanging Adapter");
    EXPECT_TRUE(forms->bitbanging.isVisible());
}

// ---- a load that fails keeps the button off

// A record far above every limit, then one of a type the loader rejects.
const std::string kRejectedFile =
    ":10FFF000" + std::string(32, '0') + "01\r\n:00000002FE\r\n";

TEST_F(BootloaderPage, ARejectedFileLeavesNothingForTheNextClickToFlash) {
    startWith(3, 64);
    folder.write("data/m168_Broken_1.0.hex", korvalis::test::EncodeText(kRejectedFile));
    folder.write("own.hex", kRejectedFile);
    page().FormShow();
    struct Case {
        const char* what;
        std::function<void()> load;
        std::string file;
        std::string shown;  // a coded file's line as it stands in the file
    };
    const Case cases[] = {
        {"own file", [&] { page().feOwnFirmware->acceptName(QString::fromStdString(path("own.hex"))); },
         path("own.hex"), ":00000002FE"},
        {"list entry", [&] { page().lbPrograms->setCurrentRow(0); },
         path("data/m168_Broken_1.0.hex"), korvalis::test::EncodeLine(":00000002FE")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.requests.clear();
        main().setStatusText(QString());
        c.load();
        const std::string& file = c.file;
        EXPECT_EQ(dialogs.texts(),
                  std::vector<QString>{refused(
                      {"Zeile 2 der Datei " + file +
                           " hat den Datensatztyp 02, den der Bootloader nicht kennt:",
                       c.shown,
                       "Der Datei " + file +
                           " fehlt der Endedatensatz (:00000001FF); sie ist unvollständig."})});
        EXPECT_FALSE(page().bProgram->isEnabled());
        EXPECT_TRUE(page().ProgramBuffer.empty());
        page().bProgramClick();
        EXPECT_TRUE(pageWrites().empty());
        EXPECT_FALSE(page().bProgram->isEnabled()) << "a click does not bring the button back";
        EXPECT_NE(main().statusText(), "Device programmed OK ...");
    }
}

TEST_F(BootloaderPage, ALoadThatFailsWhilePagesGoOutKeepsTheButtonOffAfterwards) {
    startWith(3, 64);
    folder.write("data/m168_Broken_1.0.hex", korvalis::test::EncodeText(kRejectedFile));
    folder.write("own.hex", toIntelHex(pattern(640)));
    page().FormShow();
    page().feOwnFirmware->setFileName(QString::fromStdString(path("own.hex")));
    bool loadedMeanwhile = false;
    duringFlash([&] {
        loadedMeanwhile = true;
        page().lbPrograms->setCurrentRow(0);
    });
    page().bProgramClick();
    ASSERT_TRUE(loadedMeanwhile);
    EXPECT_EQ(pageWrites().size(), 10u) << "the image of the click went out whole";
    EXPECT_FALSE(page().bProgram->isEnabled());
    EXPECT_TRUE(page().ProgramBuffer.empty());
}

TEST_F(BootloaderPage, ABinaryFileMakesOneShortReadableBox) {
    startWith(3, 64);
    // Lines that start like records but hold bytes of every kind.
    std::string junk;
    for (int line = 0; line < 30; ++line) {
        junk += ':';
        for (int i = 0; i < 150; ++i) {
            const char c = static_cast<char>((line * 151 + i * 7) % 256);
            junk += (c == '\n' || c == '\r') ? '\x01' : c;
        }
        junk += '\n';
    }
    folder.write("junk.bin", junk);
    folder.write("firmware.bin", readFile(KORVALIS_FIXTURE_BIN));
    for (const char* name : {"junk.bin", "firmware.bin"}) {
        SCOPED_TRACE(name);
        dialogs.requests.clear();
        page().feOwnFirmware->acceptName(QString::fromStdString(path(name)));
        ASSERT_EQ(dialogs.requests.size(), 1u);
        const QString text = dialogs.requests[0].text;
        const QStringList lines = text.split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 3);
        EXPECT_LE(lines.size(), 5);
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Zeile 1 der Datei "))) << text.toStdString();
        // The line itself is cut and shows every character it holds.
        EXPECT_LE(lines[2].size(), 49);
        EXPECT_TRUE(lines[2].endsWith(QChar(0x2026)));
        for (const QChar c : text) {
            EXPECT_TRUE(c == QLatin1Char('\n') || c.category() != QChar::Other_Control)
                << text.toStdString();
        }
        EXPECT_FALSE(page().bProgram->isEnabled());
        EXPECT_TRUE(page().ProgramBuffer.empty());
    }
    // Of the 30 lines of the file, the first is named and the others counted.
    dialogs.requests.clear();
    page().feOwnFirmware->acceptName(QString::fromStdString(path("junk.bin")));
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_TRUE(dialogs.requests[0].text.endsWith(
        QStringLiteral("\nDazu 29 weitere fehlerhafte Zeile(n).\nDer Datei ") +
        QString::fromStdString(path("junk.bin")) +
        QStringLiteral(" fehlt der Endedatensatz (:00000001FF); sie ist unvollständig.")))
        << dialogs.requests[0].text.toStdString();
}

TEST_F(BootloaderPage, AnImageAboveTheBoardsLimitIsNotSent) {
    folder.write("data/m8_Small_1.0.hex", korvalis::test::EncodeText(toIntelHex(pattern(64))));
    startWith(1, 64);
    page().lbPrograms->setCurrentRow(0);
    ASSERT_TRUE(page().bProgram->isEnabled());
    // An image kept from a board with more flash.
    page().ProgramBuffer = pattern(7000);
    page().bProgramClick();
    EXPECT_TRUE(pageWrites().empty());
    EXPECT_EQ(dialogs.texts(), (std::vector<QString>{"Hex file does not fit in Controller"}));
}

TEST_F(BootloaderPage, ThePageShowsNoHints) {
    startWith(3, 64);
    EXPECT_EQ(page().bProgram->toolTip(), "Programmierung starten") << "kept for the catalogues";
    for (QWidget* widget : {static_cast<QWidget*>(page().bProgram), static_cast<QWidget*>(page().bStart),
                            static_cast<QWidget*>(page().ProgressBar1)}) {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(widget, &help);
        EXPECT_FALSE(QToolTip::isVisible()) << widget->objectName().toStdString();
    }
}

TEST_F(BootloaderPage, AfterProgrammingTheFocusIsNotOnStartingTheApplication) {
    folder.write("own.hex", toIntelHex(pattern(256)));
    startWith(3, 64);
    page().feOwnFirmware->acceptName(QString::fromStdString(path("own.hex")));
    main().activateWindow();
    ASSERT_TRUE(waitUntil([&] { return main().isActiveWindow(); }));
    page().PageControl1->setCurrentWidget(page().tsLoad);
    page().bProgram->setFocus();
    ASSERT_TRUE(waitUntil([&] { return page().bProgram->hasFocus(); }));
    page().bProgram->click();
    EXPECT_EQ(pageWrites().size(), 4u);
    EXPECT_FALSE(page().bStart->hasFocus());
    EXPECT_TRUE(page().bProgram->hasFocus());
}

// ---- a flash under way, and what the button stands for

// A click on a list entry as the mouse makes it.
void clickEntry(QListWidget* list, int row) {
    QWidget* viewport = list->viewport();
    const QPointF at = list->visualItemRect(list->item(row)).center();
    const QPointF global = viewport->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
}

TEST_F(BootloaderPage, NothingOnThePageStartsABoardActionWhileAFlashRuns) {
    const Bytearray image = pattern(640);
    folder.write("data/m168_Other_1.0.hex", korvalis::test::EncodeText(toIntelHex(Bytearray(64, 0x11))));
    folder.write("own.hex", toIntelHex(image));
    folder.write("other.hex", toIntelHex(Bytearray(64, 0x22)));
    startWith(3, 64);
    page().feOwnFirmware->acceptName(QString::fromStdString(path("own.hex")));
    ASSERT_TRUE(page().bProgram->isEnabled());
    int browsed = 0;
    page().feOwnFirmware->chooseFile = [&](const QString&) {
        ++browsed;
        return QString::fromStdString(path("other.hex"));
    };
    QWidget* const controls[] = {page().bProgram, page().bStart, page().bWriteSTK500Params,
                                 page().lbPrograms, page().feOwnFirmware};
    auto enabledOnes = [&] {
        std::vector<std::string> out;
        for (QWidget* control : controls) {
            if (control->isEnabled()) out.push_back(control->objectName().toStdString());
        }
        return out;
    };
    bool tried = false;
    std::vector<std::string> enabledMeanwhile;
    duringFlash([&] {
        tried = true;
        enabledMeanwhile = enabledOnes();
        // Every way the user has of starting something else on the page.
        page().bStart->click();
        page().bWriteSTK500Params->click();
        page().feOwnFirmware->button()->click();
        clickEntry(page().lbPrograms, 0);
        page().bProgram->click();
    });
    world.clearTransfers();
    page().bProgram->click();
    ASSERT_TRUE(tried);
    EXPECT_TRUE(enabledMeanwhile.empty()) << ::testing::PrintToString(enabledMeanwhile);

    std::vector<int> requests;
    for (const auto& t : world.transfers(board)) requests.push_back(t.request);
    EXPECT_EQ(requests, std::vector<int>(10, FUNC_WRITE_PAGE)) << "no start, no option write, no second flash";
    EXPECT_EQ(browsed, 0);
    EXPECT_TRUE(page().lbPrograms->selectedItems().isEmpty());
    auto state = world.board(board);
    EXPECT_EQ(state->firmware, PROGRAMMER_TYPE_BOOTLOADER);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), state->flash));
    EXPECT_EQ(main().statusText(), "Device programmed OK ...");
    EXPECT_TRUE(dialogs.requests.empty());

    // When it ends, every control is back, and the same click on the list loads.
    EXPECT_EQ(enabledOnes().size(), std::size(controls));
    clickEntry(page().lbPrograms, 0);
    EXPECT_EQ(page().ProgramBuffer, Bytearray(64, 0x11));
    EXPECT_EQ(main().statusText(), "Firmware loaded, 64 Bytes");
}

// The main window does not take the page away from a board that is being
// written: its list, scan and boot mode are off, and a device change's scan
// and a close wait for the end of the flash.
TEST_F(BootloaderPage, TheMainWindowWaitsForAFlashToEnd) {
    const Bytearray image = pattern(640);
    folder.write("own.hex", toIntelHex(image));
    board = world.addBootloader(3, 64);
    const int other = world.addBoard(PROGRAMMER_TYPE_I2C_ADAPTER);
    start();
    main().lbProgrammer->setCurrentRow(0);
    ASSERT_TRUE(page().isVisible());
    page().feOwnFirmware->acceptName(QString::fromStdString(path("own.hex")));
    dialogs.requests.clear();

    struct Meanwhile {
        bool list = true, refresh = true, bootMode = true, info = true, pageShown = false,
             windowShown = false;
        QString status;
    } meanwhile;
    bool tried = false;
    duringFlash([&] {
        tried = true;
        meanwhile.list = main().lbProgrammer->isEnabled();
        meanwhile.refresh = main().acRefresh->isEnabled();
        meanwhile.bootMode = main().acSendToBootMode->isEnabled();
        meanwhile.info = main().acInfo->isEnabled() || main().miInfo->isEnabled();
        clickEntry(main().lbProgrammer, 1);
        main().acRefresh->trigger();
        main().tmArriveTimer();  // a device change's scan
        main().close();
        meanwhile.status = main().statusText();
        meanwhile.pageShown = page().isVisible();
        meanwhile.windowShown = main().isVisible();
    });
    world.clearTransfers();
    page().bProgram->click();
    ASSERT_TRUE(tried);
    EXPECT_FALSE(meanwhile.list);
    EXPECT_FALSE(meanwhile.refresh);
    EXPECT_FALSE(meanwhile.bootMode);
    EXPECT_FALSE(meanwhile.info) << "the info dialog's loop would hold the flash";
    EXPECT_TRUE(meanwhile.pageShown) << "the page stayed with its board";
    EXPECT_TRUE(meanwhile.windowShown) << "the window stayed while pages went out";
    // The page's progress does not hide that the window waits to close.
    const QString waits = "Das Fenster schließt, sobald das Board fertig geschrieben ist.";
    EXPECT_EQ(meanwhile.status, "Programming Page 0  " + waits);
    EXPECT_EQ(main().statusText(), "Device programmed OK ...  " + waits);
    std::vector<int> requests;
    for (const auto& t : world.transfers(board)) requests.push_back(t.request);
    EXPECT_EQ(requests, std::vector<int>(10, FUNC_WRITE_PAGE)) << "no scan between the pages";
    EXPECT_TRUE(world.transfers(other).empty());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), world.board(board)->flash));
    EXPECT_TRUE(dialogs.requests.empty());

    // Then the scan that waited runs, and the window goes.
    ASSERT_TRUE(waitUntil([&] { return !main().isVisible(); }));
    bool scanned = false;
    for (const auto& t : world.transfers(board)) scanned = scanned || t.request == FUNC_TYPE;
    EXPECT_TRUE(scanned);
    EXPECT_TRUE(main().lbProgrammer->isEnabled());
    EXPECT_TRUE(main().acRefresh->isEnabled());
    EXPECT_TRUE(main().miInfo->isEnabled());
}

// Every box of the page runs the event loop while it waits. A device
// change or a scan asked for then waits until the box and the action that
// opened it are over, as it waits for a flash: the list, the selection and
// the page stay what the action began with.
TEST_F(BootloaderPage, ScansWaitForEveryBoxOfThePage) {
    const std::string noEndRecord = toIntelHex(pattern(86), false);
    folder.write("data/m168_Blink_1.0.hex", korvalis::test::EncodeText(noEndRecord));
    folder.write("noend.hex", noEndRecord);
    folder.write("own.hex", toIntelHex(pattern(640)));
    startWith(3, 64);
    auto accept = [&](const char* name) {
        page().feOwnFirmware->acceptName(QString::fromStdString(path(name)));
    };
    struct Case {
        const char* what;
        std::function<void()> prepare;  // silent: before the box is watched for
        std::function<void()> act;      // opens the box
    };
    const Case cases[] = {
        {"a list entry's load", [] {}, [&] { page().lbPrograms->setCurrentRow(0); }},
        {"an own file's load", [] {}, [&] { accept("noend.hex"); }},
        {"the report of a file that cannot be opened", [] {}, [&] { accept("missing.hex"); }},
        {"a flash that stops",
         [&] {
             accept("own.hex");
             world.addFault(board, {.request = FUNC_WRITE_PAGE, .skip = 3, .count = 1});
         },
         [&] { page().bProgram->click(); }},
        {"an invalid version text", [&] { page().eSoftwareVersion->setText("20"); },
         [&] { page().bWriteSTK500Params->click(); }},
        {"an options write the board does not take",
         [&] {
             page().eSoftwareVersion->setText("2.0a");
             world.addFault(board, {.request = FUNC_WRITE_EEP, .count = 1});
         },
         [&] { page().bWriteSTK500Params->click(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        page().lbPrograms->clearSelection();
        c.prepare();
        dialogs.requests.clear();
        const std::uint32_t before = scans();
        bool boxed = false;
        std::uint32_t scansInTheBox = 0;
        bool pageInTheBox = false;
        inFirstBox([&] {
            boxed = true;
            // A refresh from a page or the boot-mode dialog, and a device change.
            main().Enumerate();
            main().WndCallback();
            guitest::settle(40);
            scansInTheBox = scans() - before;
            pageInTheBox = page().isVisible() && page().board().has_value();
        });
        c.act();
        ASSERT_TRUE(boxed);
        EXPECT_EQ(scansInTheBox, 0u);
        EXPECT_TRUE(pageInTheBox);
        // Then what waited runs, and the one board is selected again.
        EXPECT_TRUE(waitUntil([&] {
            return scans() > before && !main().tmArrive->isActive() && page().isVisible();
        }));
        EXPECT_TRUE(main().lbProgrammer->isEnabled());
    }
}

// The status line names the image that "Programmieren" writes. A device
// change in the box of a list entry's refused load leaves the list as it
// was until the load is over; the scan after it takes the selection away,
// and neither the refused entry nor the file of one's own is written. What
// the flash before said of the board stays.
TEST_F(BootloaderPage, ProgrammierenWritesTheImageTheStatusLineNames) {
    const Bytearray blink = pattern(86, 9);
    const Bytearray table = pattern(6000, 1);
    folder.write("own.hex", toIntelHex(table));
    startWith(3, 64);
    struct Case {
        const char* what;
        bool endRecord;  // without it the entry is refused in a box
        bool deviceChangeInTheBox;
        QString status;  // once everything has run
        bool programmable;
        std::size_t pages;
    };
    const Case cases[] = {
        {"the entry loads", true, false, "Firmware loaded, 86 Bytes", true, 2},
        {"the entry is refused, a device change in its box", false, true,
         "Device programmed OK ...", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder.write("data/m168_Blink_1.0.hex",
                     korvalis::test::EncodeText(toIntelHex(blink, c.endRecord)));
        page().FormShow();
        page().feOwnFirmware->setFileName(QString::fromStdString(path("own.hex")));
        world.edit([&](simusb::WorldState& s) { std::memset(s.boards[board].flash, 0xFF, simusb::kBoardFlashSize); });
        dialogs.requests.clear();
        inFirstBox([&] {
            if (c.deviceChangeInTheBox) {
                main().WndCallback();
                guitest::settle(40);
            }
        });
        page().lbPrograms->setCurrentRow(0);
        ASSERT_EQ(dialogs.requests.size(), c.endRecord ? 0u : 1u);
        ASSERT_TRUE(waitUntil([&] { return !main().tmArrive->isActive() && page().isVisible(); }));
        guitest::settle(20);
        EXPECT_EQ(main().statusText(), c.status);
        EXPECT_EQ(page().bProgram->isEnabled(), c.programmable);
        EXPECT_EQ(page().lbPrograms->selectedItems().isEmpty(), !c.programmable);

        dialogs.requests.clear();
        world.clearTransfers();
        page().bProgram->click();
        EXPECT_EQ(pageWrites().size(), c.pages);
        EXPECT_TRUE(dialogs.requests.empty());
        const auto state = world.board(board);
        if (c.programmable) {
            EXPECT_TRUE(std::equal(blink.begin(), blink.end(), state->flash));
            EXPECT_EQ(main().statusText(), "Device programmed OK ...");
        }
        EXPECT_FALSE(std::equal(table.begin(), table.end(), state->flash)) << "the own file was not asked for";
        page().lbPrograms->clearSelection();
    }
}

TEST_F(BootloaderPage, ProgrammierenIsOnExactlyWhileALoadedImageIsThereToWrite) {
    folder.write("data/m168_USBasp_1.0.hex", korvalis::test::EncodeText(toIntelHex(pattern(300))));
    folder.write("own.hex", toIntelHex(pattern(200)));
    startWith(3, 64);
    auto fromList = [&] { page().lbPrograms->setCurrentRow(0); };
    auto ownFile = [&] { page().feOwnFirmware->acceptName(QString::fromStdString(path("own.hex"))); };
    struct Case {
        const char* what;
        std::function<void()> load;
        std::function<void()> change;
        bool stays;
        QString status;  // the status line after the change
    };
    const Case cases[] = {
        {"a list entry, then a device change", fromList, [&] { deviceChange(); }, false, ""},
        {"a list entry, then its selection cleared", fromList,
         [&] { page().lbPrograms->clearSelection(); }, false, ""},
        // The file of one's own is read again by the click, so it is still there to write.
        {"an own file, then a device change", ownFile, [&] { deviceChange(); }, true,
         "Firmware loaded, 200 Bytes"},
        // What the page said after the load is no word on the image and stays.
        {"a list entry written, then a device change",
         [&] {
             fromList();
             page().bProgram->click();
         },
         [&] { deviceChange(); }, false, "Device programmed OK ..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        page().feOwnFirmware->setFileName(QString());
        c.load();
        ASSERT_TRUE(page().bProgram->isEnabled());
        c.change();
        EXPECT_TRUE(page().lbPrograms->selectedItems().isEmpty());
        EXPECT_EQ(page().bProgram->isEnabled(), c.stays);
        EXPECT_EQ(page().ProgramBuffer.empty(), !c.stays);
        EXPECT_EQ(main().statusText(), c.status);
        world.clearTransfers();
        dialogs.requests.clear();
        page().bProgram->click();
        EXPECT_EQ(pageWrites().size(), c.stays ? 4u : 0u);
        EXPECT_EQ(dialogs.texts(), std::vector<QString>{});
    }
}

// ---- an image with a hole is never flashed

// A CR in front of every CR LF: an empty line after each record.
std::string crCrLf(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// A blank before the line end of the first `lines` lines.
std::string blankAtTheEnd(const std::string& text, int lines) {
    std::string out;
    for (char c : text) {
        if (c == '\r' && lines-- > 0) out += ' ';
        out += c;
    }
    return out;
}

// Each file as the user chooses it in the dialog, then "Programmieren",
// which reads it again: either the whole image reaches the board, silently,
// or one box names what is wrong and not a page is sent.
TEST_F(BootloaderPage, AFileLoadsWholeWithoutAWordOrItsImageIsNeverFlashed) {
    const Bytearray image = pattern(300);
    const std::string records = toIntelHex(image);  // 19 data records and the end record
    const Bytearray large = pattern(6000);
    const std::string largeRecords = toIntelHex(large);
    // Cut after the record that ends at byte 3200: what a copy that stopped leaves.
    const std::string cut = largeRecords.substr(0, largeRecords.find(":100C8000"));
    std::string wrongSum = records;
    char& lastDigit = wrongSum[wrongSum.find("\r\n") - 1];  // of the first record's checksum
    lastDigit = lastDigit == '0' ? '1' : '0';
    folder.write("data/m168_USBasp_1.0.hex", korvalis::test::EncodeText(toIntelHex(pattern(86))));
    startWith(3, 64);
    struct Case {
        const char* what;
        std::string file;
        QString refusal;  // empty: the file loads and is flashed
    };
    const std::string own = path("own.hex");
    const Case cases[] = {
        {"blanks at the end of the first three lines", blankAtTheEnd(records, 3), {}},
        {"CR CR LF line ends", crCrLf(records), {}},
        {"a byte-order mark", "\xEF\xBB\xBF" + records, {}},
        {"blank lines after the end record", records + std::string(2000, '\n'), {}},
        {"cut off without its end record", cut,
         refused({"Der Datei " + own + " fehlt der Endedatensatz (:00000001FF); sie ist "
                                       "unvollständig."})},
        {"cut off inside a line", cut + ":100C8000AB",
         refused({"Zeile 201 der Datei " + own + " ist kein Intel-HEX-Datensatz:", ":100C8000AB",
                  "Der Datei " + own + " fehlt der Endedatensatz (:00000001FF); sie ist "
                                       "unvollständig."})},
        {"a wrong checksum", wrongSum,
         refused({"Zeile 1 der Datei " + own + " hat eine falsche Prüfsumme:",
                  wrongSum.substr(0, wrongSum.find('\r'))})},
        {"an invisible blank inside the first line", records.substr(0, 9) + "\xC2\xA0" + records.substr(9),
         refused({"Zeile 1 der Datei " + own + " ist kein Intel-HEX-Datensatz:",
                  // Cut, with its first 47 characters shown.
                  records.substr(0, 9) + "\\xC2\\xA0" + records.substr(9, 30) + "\u2026"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A firmware of the list loaded first, as the status line says.
        page().lbPrograms->setCurrentRow(0);
        ASSERT_EQ(main().statusText(), "Firmware loaded, 86 Bytes");
        dialogs.requests.clear();
        world.clearTransfers();
        world.edit([&](simusb::WorldState& st) { std::memset(st.boards[board].flash, 0xFF, simusb::kBoardFlashSize); });
        folder.write("own.hex", c.file);
        page().feOwnFirmware->chooseFile = [&](const QString&) { return QString::fromStdString(own); };
        page().feOwnFirmware->button()->click();
        const bool loads = c.refusal.isEmpty();
        EXPECT_EQ(dialogs.texts(), loads ? std::vector<QString>{} : std::vector<QString>{c.refusal});
        EXPECT_EQ(page().bProgram->isEnabled(), loads);
        EXPECT_EQ(main().statusText(), loads ? "Firmware loaded, 300 Bytes" : "");
        EXPECT_EQ(page().ProgramBuffer, loads ? image : Bytearray{});

        // The click reads the file again; a refused one is refused again.
        dialogs.requests.clear();
        if (loads) page().bProgram->click();
        else page().bProgramClick();
        EXPECT_EQ(dialogs.texts(), loads ? std::vector<QString>{} : std::vector<QString>{c.refusal});
        EXPECT_EQ(pageWrites().size(), loads ? 5u : 0u);
        if (loads) {
            EXPECT_TRUE(std::equal(image.begin(), image.end(), world.board(board)->flash));
            EXPECT_EQ(main().statusText(), "Device programmed OK ...");
        } else {
            const auto state = world.board(board);
            EXPECT_TRUE(std::all_of(state->flash, state->flash + simusb::kBoardFlashSize,
                                    [](std::uint8_t b) { return b == 0xFF; }));
            EXPECT_EQ(main().statusText(), "");
        }
    }
}

// A file typed into the field is read when "Programmieren" is clicked.
TEST_F(BootloaderPage, ADeviceTypedIntoTheFieldIsNotReadAndNothingIsSent) {
    folder.write("own.hex", toIntelHex(pattern(100)));
    startWith(3, 64);
    page().feOwnFirmware->acceptName(QString::fromStdString(path("own.hex")));
    ASSERT_TRUE(page().bProgram->isEnabled());
    page().feOwnFirmware->edit()->setText(QStringLiteral("/dev/zero"));
    dialogs.requests.clear();
    page().bProgram->click();
    EXPECT_EQ(dialogs.texts(),
              std::vector<QString>{QStringLiteral(
                  "/dev/zero ist keine gewöhnliche Datei, sondern ein Ordner, ein Gerät oder eine "
                  "Pipe; sie wird nicht gelesen.")});
    EXPECT_TRUE(pageWrites().empty());
    EXPECT_FALSE(page().bProgram->isEnabled());
    EXPECT_EQ(main().statusText(), "");
}

}  // namespace
