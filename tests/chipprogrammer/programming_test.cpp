// "Programmieren" in the real window: Debian's avrdude from the tools
// folder against the simulated chip, the progress panel as the user sees
// it, and the ways a run can fail.
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "board/boardprotocol.h"
#include "gui/filenameedit.h"
#include "gui/framewidgets.h"
#include "hexfixture.h"
#include "programmertest.h"

namespace {

using namespace programmertest;

const ::testing::Environment* const kLocale = ::testing::AddGlobalTestEnvironment(new GermanLocale);

constexpr int kRunLimitMs = 60000;
constexpr int kSetIspSpeed = 34;
constexpr int kGetVoltage = 36;
constexpr int kGetCapabilities = 127;

const QString kDesigned[] = {
    QStringLiteral("Controller löschen..."), QStringLiteral("Flash programmieren ..."),
    QStringLiteral("EEPROM programmieren ..."), QStringLiteral("Fuse Bits programmieren ..."),
    QStringLiteral("LockBits programmieren ...")};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string kFlashHex = std::string(KORVALIS_FIRMWARE_FIXTURE) + ".hex";

bool samePicture(const QLabel* a, const QLabel* b) {
    return !a->pixmap().isNull() && a->pixmap().toImage() == b->pixmap().toImage();
}

class ProgrammingWindow : public ProgrammerTest {
protected:
    void SetUp() override {
        ProgrammerTest::SetUp();
        // The tools folder beside the program, as the build lays it out.
        std::filesystem::create_directories(folder.path() / "tools");
        std::filesystem::create_symlink(TOOLS_AVRDUDE, folder.path() / "tools/avrdude");
    }

    // The window with an ATmega8 on the programmer, its type chosen.
    void startWithTarget() {
        board = world.addProgrammer("m8");
        start();
        main().cbType->setCurrentIndex(main().cbType->findText("m8"));
    }

    void choose(bool flash, bool eeprom, bool fuses, bool lockBits) {
        main().cbProgramFlash->setChecked(flash);
        main().cbProgramEEPROM->setChecked(eeprom);
        main().cbProgramFuses->setChecked(fuses);
        main().cbProgramLockBits->setChecked(lockBits);
    }

    // An English catalogue that words the flash step anew, and a run of the
    // flash alone under English made ready.
    void startEnglishFlashRun() {
    folder.write("languages/varnholt.en.po",
                 "#: TFPROGRAMMER.lStep2.Caption\n"
                 "msgid \"Flash programmieren ...\"\n"
                 "msgstr \"Programming flash ...\"\n");
    startWithTarget();
    main().Language = QStringLiteral("English");
    choose(true, false, false, false);
    main().feFlashFile->setFileName(QString::fromStdString(kFlashHex));
    }

    QLabel* icon(int step) {
        QLabel* icons[] = {main().Image1, main().Image2, main().Image3, main().Image4, main().Image5};
        return icons[step - 1];
    }
    QLabel* caption(int step) {
        QLabel* captions[] = {main().lStep1, main().lStep2, main().lStep3, main().lStep4,
                              main().lStep5};
        return captions[step - 1];
    }
    bool ok(int step) { return samePicture(icon(step), main().iOK); }
    bool failed(int step) { return samePicture(icon(step), main().iFailed); }

    bool idle() {
        return main().pProgramm->isVisible() && !main().pProgress->isVisible() &&
               main().acProgramm->isEnabled() && main().bProgramm->text() == "Programmieren";
    }

    // Presses the button and lets the event loop run until the run is over.
    void runToEnd() {
        main().bProgramm->click();
        ASSERT_TRUE(guitest::waitUntil(
            [&] { return main().bProgramm->text() == "OK" || (idle() && !dialogs.requests.empty()); },
            kRunLimitMs));
    }

    int board = -1;
};

TEST_F(ProgrammingWindow, ProgramsEveryMemoryAndShowsEachStepDone) {
    startWithTarget();
    world.edit([&](simusb::WorldState& s) {
        s.boards[board].target.lfuse = 0x24;
        s.boards[board].target.hfuse = 0x99;
    });
    const std::string flashImage = readFile(std::string(KORVALIS_FIRMWARE_FIXTURE) + ".bin");
    ASSERT_FALSE(flashImage.empty());
    const korvalis::Bytearray eepromImage = hexfixture::pattern(40, 9);
    const QString eepromFile = QString::fromStdString(
        folder.write("data/my data.eep", hexfixture::toIntelHex(eepromImage)).string());
    choose(true, true, true, true);
    main().feFlashFile->setFileName(QString::fromStdString(kFlashHex));
    main().feEEPROMFile->setFileName(eepromFile);
    main().lFuseBits->setText("  LOW: 0xE1\r  HIGH: 0xD9\r");
    main().lLockBits->setText("  LOCKBIT: 0x3C\r");

    main().bProgramm->click();
    // The window goes on while avrdude runs.
    EXPECT_TRUE(main().pProgress->isVisible());
    EXPECT_FALSE(main().pProgramm->isVisible());
    EXPECT_FALSE(main().acProgramm->isEnabled());
    EXPECT_FALSE(main().bProgramm->isEnabled());
    ASSERT_TRUE(guitest::waitUntil([&] { return main().bProgramm->text() == "OK"; }, kRunLimitMs));
    EXPECT_TRUE(main().acProgramm->isEnabled());
    EXPECT_TRUE(main().bProgramm->isEnabled());
    EXPECT_TRUE(dialogs.requests.empty()) << dialogs.texts().front().toStdString();

    const auto b = world.board(board);
    const simusb::Target& t = b->target;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.flash), flashImage.size()), flashImage);
    EXPECT_TRUE(std::all_of(t.flash + flashImage.size(), t.flash + t.flashSize,
                            [](std::uint8_t v) { return v == 0xFF; }));
    EXPECT_TRUE(std::equal(eepromImage.begin(), eepromImage.end(), t.eeprom));
    EXPECT_EQ(t.eeprom[eepromImage.size()], 0xFF);
    EXPECT_EQ(t.lfuse, 0xE1);
    EXPECT_EQ(t.hfuse, 0xD9);
    EXPECT_EQ(t.lock & 0x3F, 0x3C);

    const QString done[] = {"Controller löschen...OK", "Flash programmieren ...OK",
                            "EEPROM programmieren ...OK", "Fuse Bits programmieren ...OKOK",
                            "LockBits programmieren ...OK"};
    for (int step = 1; step <= 5; ++step) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(ok(step));
        EXPECT_EQ(caption(step)->text(), done[step - 1]);
    }
    // Every bar of avrdude ended, so both are empty again.
    EXPECT_EQ(main().ProgressBar1->value(), 0);
    EXPECT_EQ(main().ProgressBar2->value(), 0);

    // "OK": the choices come back as they were; the progress stays as it was.
    main().bProgramm->click();
    EXPECT_TRUE(idle());
    EXPECT_TRUE(main().cbProgramFlash->isChecked());
    EXPECT_TRUE(main().cbProgramEEPROM->isChecked());
    EXPECT_TRUE(main().cbProgramFuses->isChecked());
    EXPECT_TRUE(main().cbProgramLockBits->isChecked());
    EXPECT_EQ(main().feFlashFile->FileName(), QString::fromStdString(kFlashHex));
    EXPECT_EQ(main().feEEPROMFile->FileName(), eepromFile);
    EXPECT_EQ(main().lFuseBits->text(), "  LOW: 0xE1\r  HIGH: 0xD9\r");
    EXPECT_EQ(main().lLockBits->text(), "  LOCKBIT: 0x3C\r");
    EXPECT_EQ(caption(4)->text(), done[3]);

    // A second run, flash only: nothing of the first one shows.
    choose(true, false, false, false);
    runToEnd();
    EXPECT_TRUE(ok(1));
    EXPECT_TRUE(ok(2));
    EXPECT_EQ(caption(2)->text(), done[1]);
    for (int step = 3; step <= 5; ++step) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(icon(step)->pixmap().isNull());
        EXPECT_EQ(caption(step)->text(), kDesigned[step - 1]);
    }
    EXPECT_EQ(main().ProgressBar1->value(), 0) << "the bar drops back when avrdude's bar ends";
}

// avrdude opens the first device that would do for it, and nothing on its
// command line picks another: while a second one is attached, another
// programmer board or a plain USBasp, ahead of the board or behind it, no
// run starts and no chip changes. With the board alone the run is as ever.
struct BesideCase {
    const char* name;
    bool plainUsbasp;
    bool ahead;
};

void PrintTo(const BesideCase& c, std::ostream* out) { *out << c.name; }

class ProgrammingBesideAnother : public ProgrammingWindow,
                                 public ::testing::WithParamInterface<BesideCase> {};

TEST_P(ProgrammingBesideAnother, NoRunStartsUntilOnlyTheBoardIsLeft) {
    const auto addOther = [&] {
        return GetParam().plainUsbasp ? world.addPlainUsbasp("m8") : world.addProgrammer("m8");
    };
    int other = GetParam().ahead ? addOther() : -1;
    board = world.addProgrammer("m8");
    if (!GetParam().ahead) other = addOther();
    start();
    main().cbType->setCurrentIndex(main().cbType->findText("m8"));
    choose(true, false, false, false);
    main().feFlashFile->setFileName(QString::fromStdString(kFlashHex));
    main().WndCallback();
    main().WndCallback();
    const auto all = lines();
    EXPECT_EQ(std::count(all.begin(), all.end(), kSeveral), 1) << "said once";

    main().bProgramm->click();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].kind, korvalis::DialogKind::Error);
    EXPECT_EQ(dialogs.texts()[0], kLeaveOne);
    guitest::settle(300);
    EXPECT_TRUE(idle());
    for (const auto& t : world.transfers()) EXPECT_EQ(t.request, board::FUNC_TYPE);
    for (int id : {board, other}) {
        const auto b = world.board(id);
        EXPECT_EQ(b->target.pagesWritten, 0u) << id;
        EXPECT_EQ(b->target.flash[0], 0xFF) << id;
    }

    world.unplug(other);
    main().WndCallback();
    dialogs.requests.clear();
    runToEnd();
    EXPECT_TRUE(dialogs.requests.empty()) << dialogs.texts().front().toStdString();
    EXPECT_TRUE(ok(2));
    const std::string flashImage = readFile(std::string(KORVALIS_FIRMWARE_FIXTURE) + ".bin");
    const auto programmed = world.board(board);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(programmed->target.flash), flashImage.size()),
        flashImage);
    EXPECT_EQ(world.board(other)->target.pagesWritten, 0u);
}

INSTANTIATE_TEST_SUITE_P(Devices, ProgrammingBesideAnother,
                         ::testing::Values(BesideCase{"ProgrammerBoardAhead", false, true},
                                           BesideCase{"ProgrammerBoardBehind", false, false},
                                           BesideCase{"PlainUsbaspAhead", true, true},
                                           BesideCase{"PlainUsbaspBehind", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// What breaks a run on the chip, and where the window shows it. avrdude
// goes on after many of these errors, and may even end with exit code 0;
// the row shows the failure all the same, with avrdude's text, and no row
// after the failure, nor the failed one, says OK.
struct FailureCase {
    const char* what;
    std::function<void(simusb::WorldState&, int)> chip;  // the simulated chip before the run
    bool flash, eeprom, fuses;
    int step;          // the row that fails
    const char* text;  // avrdude's text after its caption
};

TEST_F(ProgrammingWindow, AFailureInAMemoryEndsOnItsRowWithAvrdudesText) {
    const korvalis::Bytearray image = hexfixture::pattern(2048);
    const std::string big = folder.write("big.hex", hexfixture::toIntelHex(image)).string();
    const korvalis::Bytearray eepromImage = hexfixture::pattern(40, 9);
    const std::string eeprom =
        folder.write("data/e.eep", hexfixture::toIntelHex(eepromImage)).string();
    // Lock bits LB1 and LB2 programmed: no memory can be written or read back.
    constexpr std::uint8_t kLocked = 0xFC;
    const FailureCase cases[] = {
        {"the target stops answering after some pages",
         [](simusb::WorldState& s, int b) { s.boards[b].target.answersLeft = 24; }, true, false,
         false, 2, "verification mismatch"},
        {"the board is unplugged during the write",
         [](simusb::WorldState& s, int b) { s.boards[b].unplugAfterTransfers = 24; }, true, false,
         false, 2, "No such device"},
        {"a locked chip with only the EEPROM chosen",
         [](simusb::WorldState& s, int b) { s.boards[b].target.lock = kLocked; }, false, true,
         false, 3, "verification mismatch"},
        {"a locked chip with only the fuses chosen",
         [](simusb::WorldState& s, int b) { s.boards[b].target.lock = kLocked; }, false, false,
         true, 4, "verification mismatch: device 0xe1 != input 0xe4"},
        {"a worn flash cell: the image differs from the chip",
         [](simusb::WorldState& s, int b) {
             s.boards[b].target.wornFlashAddress = 0x105;
             s.boards[b].target.wornFlashBits = 0xFF;
         },
         true, false, false, 2, "verification mismatch: device 0x00 != input 0x26 at addr 0x0105"},
    };
    startWithTarget();
    main().feFlashFile->setFileName(QString::fromStdString(big));
    main().feEEPROMFile->setFileName(QString::fromStdString(eeprom));
    main().lFuseBits->setText("  LOW: 0xE4\r  HIGH: 0xD1\r");
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.requests.clear();
        world.setTarget(board, "m8");
        world.edit([&](simusb::WorldState& s) {
            s.boards[board].plugged = 1;
            s.boards[board].unplugAfterTransfers = -1;
            c.chip(s, board);
        });
        choose(c.flash, c.eeprom, c.fuses, false);
        runToEnd();
        EXPECT_EQ(main().bProgramm->text(), "OK");
        EXPECT_TRUE(main().acProgramm->isEnabled());
        EXPECT_TRUE(failed(c.step));
        EXPECT_EQ(caption(c.step)->text().left(kDesigned[c.step - 1].size()),
                  kDesigned[c.step - 1]);
        EXPECT_TRUE(caption(c.step)->text().contains(QString::fromUtf8(c.text)))
            << caption(c.step)->text().toStdString();
        EXPECT_FALSE(caption(c.step)->text().contains("OK"))
            << caption(c.step)->text().toStdString();
        for (int other = 1; other <= 5; ++other) {
            SCOPED_TRACE(other);
            if (other == c.step) continue;
            EXPECT_FALSE(failed(other));
            // Only the erase before a failed flash row has proven itself.
            EXPECT_EQ(ok(other), other == 1 && c.flash);
        }
        EXPECT_TRUE(dialogs.requests.empty()) << "the row shows the failure";
        const auto b = world.board(board);
        if (c.flash) {
            EXPECT_FALSE(std::equal(image.begin(), image.end(), b->target.flash))
                << "the chip does not hold the image";
        }
        if (c.eeprom) {
            EXPECT_EQ(b->target.eeprom[0], 0xFF) << "a locked chip takes no write";
        }
        if (c.fuses) {
            EXPECT_EQ(b->target.lfuse, 0xE1) << "a locked chip takes no write";
        }
        main().bProgramm->click();  // "OK"
        ASSERT_TRUE(idle());
    }
}

// Nothing of the chip's memories was reached: the box says why, with
// avrdude's first telling error, and the run's first row shows it failed,
// never with an OK.
TEST_F(ProgrammingWindow, AFailureBeforeTheFirstMemoryIsReportedInABox) {
    struct Case {
        const char* what;
        const char* target;  // the chip on the board; "m8" is chosen
        std::string flashFile;
        int answersLeft;
        const char* text;
    };
    // The record's checksum would be 0x00.
    const std::string bad = folder
                                .write("bad.hex",
                                       ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF01\n"
                                       ":00000001FF\n")
                                .string();
    const Case cases[] = {
        {"an ATmega328P where an ATmega8 is chosen", "m328p", kFlashHex, -1,
         "expected signature for ATmega8 is 1E 93 07"},
        {"a flash file that is not there", "m8", folder.str() + "/none.hex", -1, "is not readable"},
        {"a flash file with a bad checksum", "m8", bad, -1, "checksum mismatch at line 1"},
        {"a target that does not answer", "m8", kFlashHex, 0, "target does not answer"},
        // The chip answers for its signature, then is silent.
        {"a target that stops answering before the erase", "m8", kFlashHex, 4,
         "target does not answer"},
    };
    startWithTarget();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.requests.clear();
        world.setTarget(board, c.target);
        world.edit(
            [&](simusb::WorldState& s) { s.boards[board].target.answersLeft = c.answersLeft; });
        world.clearTransfers();
        choose(true, false, false, false);
        main().feFlashFile->setFileName(QString::fromStdString(c.flashFile));
        runToEnd();
        EXPECT_EQ(main().bProgramm->text(), "OK");
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests.front().kind, korvalis::DialogKind::Error);
        EXPECT_TRUE(dialogs.texts().front().startsWith("Programmieren fehlgeschlagen: error: "))
            << dialogs.texts().front().toStdString();
        EXPECT_TRUE(dialogs.texts().front().contains(QString::fromUtf8(c.text)))
            << dialogs.texts().front().toStdString();
        EXPECT_TRUE(failed(1));
        EXPECT_FALSE(caption(1)->text().contains("OK")) << caption(1)->text().toStdString();
        for (int step = 2; step <= 5; ++step) EXPECT_TRUE(icon(step)->pixmap().isNull()) << step;
        if (std::string_view(c.target) != "m8") {
            EXPECT_EQ(world.board(board)->target.pagesWritten, 0u) << "another part was programmed";
            for (const simusb::Transfer& t : world.transfers(board)) {
                EXPECT_FALSE(t.request == 3 && t.value == 0x80AC) << "the chip was erased";
            }
        }
        main().bProgramm->click();  // "OK"
        ASSERT_TRUE(idle());
    }
}

// The processes this one has started and not yet reaped.
std::vector<int> childProcesses() {
    std::vector<int> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (name) state ppid ...; the name may hold blanks.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid()) children.push_back(std::stoi(entry.path().filename().string()));
    }
    return children;
}

// Every transfer of the board times out after the erase: avrdude would go
// on byte by byte for hours. The first failed row ends the run: avrdude is
// told to end, killed if it stays, and reaped.
TEST_F(ProgrammingWindow, ABoardWhoseTransfersTimeOutEndsTheRunAtTheFirstFailedRow) {
    startWithTarget();
    choose(true, false, false, false);
    main().feFlashFile->setFileName(QString::fromStdString(kFlashHex));
    ASSERT_TRUE(childProcesses().empty());
    world.addFault(board, {.request = -1, .kind = simusb::FaultKind::Hang, .skip = 14});
    main().bProgramm->click();
    ASSERT_TRUE(guitest::waitUntil([&] { return failed(2); }, kRunLimitMs));
    QElapsedTimer sinceFailure;
    sinceFailure.start();
    ASSERT_TRUE(guitest::waitUntil([&] { return main().bProgramm->text() == "OK"; }, kRunLimitMs));
    // Reported, not asserted: the window's idle time after the failed row.
    RecordProperty("msFromFailedRowToIdle", static_cast<int>(sinceFailure.elapsed()));
    EXPECT_TRUE(main().acProgramm->isEnabled());
    EXPECT_TRUE(ok(1));
    EXPECT_FALSE(ok(2));
    EXPECT_TRUE(caption(2)->text().contains("Connection timed out"))
        << caption(2)->text().toStdString();
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_TRUE(childProcesses().empty()) << "avrdude is left behind";
}

// Closing the window while avrdude writes would end avrdude and leave the
// chip half-written: the window waits for the run, then goes; after a
// failed run it stays, so that the failure can be read. Closing it a second
// time is the user's word to end avrdude at once.
TEST_F(ProgrammingWindow, AWindowClosedDuringARunWaitsForAvrdude) {
    const korvalis::Bytearray image = hexfixture::pattern(2048);
    const std::string big = folder.write("big.hex", hexfixture::toIntelHex(image)).string();
    const QString waits = QStringLiteral(
        "Das Fenster schließt, sobald avrdude fertig ist; erneutes Schließen beendet avrdude sofort.");
    struct Case {
        const char* what;
        int answersLeft;
        int closes;
        bool written;  // avrdude wrote and verified the whole image
        bool goes;
        QString line;  // the last status line after the run
    };
    const Case cases[] = {
        {"a run that fails", 24, 1, false, false,
         "Programmieren fehlgeschlagen; das Fenster bleibt offen."},
        {"a run that succeeds", -1, 1, true, true, waits},
        {"closed twice", -1, 2, false, true, waits},
    };
    startWithTarget();
    // Slow transfers, so that the closes come while avrdude writes.
    world.edit([](simusb::WorldState& s) { s.transferDelayUs = 3000; });
    main().feFlashFile->setFileName(QString::fromStdString(big));
    choose(true, false, false, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.setTarget(board, "m8");
        world.edit([&](simusb::WorldState& s) { s.boards[board].target.answersLeft = c.answersLeft; });
        main().show();
        main().bProgramm->click();
        ASSERT_TRUE(guitest::waitUntil([&] { return world.board(board)->target.pagesWritten > 0; },
                                       kRunLimitMs));
        for (int i = 0; i < c.closes; ++i) main().close();
        EXPECT_TRUE(main().isVisible());
        EXPECT_EQ(lines().back(), waits);
        ASSERT_TRUE(guitest::waitUntil([&] { return main().bProgramm->text() == "OK"; }, kRunLimitMs));
        guitest::settle(100);
        EXPECT_EQ(main().isVisible(), !c.goes);
        EXPECT_EQ(lines().back(), c.line);
        const auto b = world.board(board);
        EXPECT_EQ(std::equal(image.begin(), image.end(), b->target.flash), c.written);
        EXPECT_EQ(ok(2), c.written);
        main().bProgramm->click();  // "OK"
    }
}

TEST_F(ProgrammingWindow, AnAvrdudeThatCannotStartIsReportedAndTheWindowStaysIdle) {
    startWithTarget();
    main().feFlashFile->setFileName(QString::fromStdString(kFlashHex));
    guitest::TempDir noTools;
    guitest::TempDir emptyTools;
    std::filesystem::create_directories(emptyTools.path() / "tools");
    for (const guitest::TempDir* programDir : {&noTools, &emptyTools}) {
        SCOPED_TRACE(programDir->str());
        dialogs.requests.clear();
        korvalis::SetProgramDir(programDir->qpath());
        main().bProgramm->click();
        ASSERT_TRUE(guitest::waitUntil([&] { return !dialogs.requests.empty(); }));
        EXPECT_EQ(dialogs.requests.front().kind, korvalis::DialogKind::Error);
        EXPECT_TRUE(dialogs.texts().front().contains(programDir->qpath() + "/tools/avrdude"))
            << dialogs.texts().front().toStdString();
        EXPECT_TRUE(idle());
        EXPECT_TRUE(main().Image1->pixmap().isNull());
    }
    EXPECT_EQ(count(board, kGetCapabilities), 0);
}

TEST_F(ProgrammingWindow, AFileNameWithAColonStartsNothing) {
    startWithTarget();
    struct Case {
        bool flash, eeprom;
        QString flashFile, eepromFile, named;
    };
    const Case cases[] = {
        {true, false, "C:\\work\\main.hex", "", "C:\\work\\main.hex"},
        {true, true, QString::fromStdString(kFlashHex), "daten:1.eep", "daten:1.eep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named.toStdString());
        dialogs.requests.clear();
        choose(c.flash, c.eeprom, false, false);
        main().feFlashFile->setFileName(c.flashFile);
        main().feEEPROMFile->setFileName(c.eepromFile);
        main().bProgramm->click();
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.texts().front(),
                  "Der Dateiname \"" + c.named +
                      "\" enthält einen Doppelpunkt; avrdude kann ihn nicht lesen.");
        EXPECT_TRUE(idle());
        guitest::settle(300);
        EXPECT_EQ(count(board, kGetCapabilities), 0) << "avrdude was started";
    }
}

TEST_F(ProgrammingWindow, ARunWithNoMemoryChosenStillRunsAvrdude) {
    startWithTarget();
    choose(false, false, false, false);
    runToEnd();
    EXPECT_EQ(main().bProgramm->text(), "OK");
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_GT(count(board, kGetCapabilities), 0);
    for (int step = 1; step <= 5; ++step) EXPECT_TRUE(icon(step)->pixmap().isNull()) << step;
}

// Without a memory no step row can show a failure; the error report does.
TEST_F(ProgrammingWindow, AFailureNoStepCanShowIsReported) {
    startWithTarget();
    world.edit([&](simusb::WorldState& s) { s.boards[board].plugged = 0; });
    choose(false, false, false, false);
    runToEnd();
    EXPECT_EQ(main().bProgramm->text(), "OK");
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests.front().kind, korvalis::DialogKind::Error);
    EXPECT_FALSE(dialogs.texts().front().isEmpty());
}

TEST_F(ProgrammingWindow, TheProbeRestsWhileARunIsUnderWay) {
    startWithTarget();
    main().IdleTimer->setInterval(20);
    main().IdleTimer->start();
    ASSERT_TRUE(guitest::waitUntil([&] { return !main().cbType->isEnabled(); }, 10000))
        << "the probe identifies the part";
    choose(true, false, false, false);
    main().feFlashFile->setFileName(QString::fromStdString(kFlashHex));
    const std::size_t before = world.transfers(board).size();
    main().bProgramm->click();
    EXPECT_FALSE(main().IdleTimer->isActive());
    ASSERT_TRUE(guitest::waitUntil([&] { return main().bProgramm->text() == "OK"; }, kRunLimitMs));
    const auto during = world.transfers(board);
    ASSERT_GT(during.size(), before);
    int avrdudeRequests = 0;
    for (std::size_t i = before; i < during.size(); ++i) {
        EXPECT_NE(during[i].request, kGetVoltage) << "transfer " << i;
        if (during[i].request == kGetCapabilities) ++avrdudeRequests;
    }
    EXPECT_GT(avrdudeRequests, 0);
    EXPECT_TRUE(ok(2));
    // The probe goes on once the run is over.
    EXPECT_TRUE(main().IdleTimer->isActive());
    EXPECT_TRUE(guitest::waitUntil([&] { return world.transfers(board).back().request == kGetVoltage; }));
}

// The probe's speed search lets events run; a press meanwhile starts the
// run only once the search is over, so avrdude never meets it on the board.
TEST_F(ProgrammingWindow, APressDuringTheSpeedSearchWaitsForItsEnd) {
    startWithTarget();
    // Only the slowest clock reaches the chip: the search goes step by step.
    world.edit([&](simusb::WorldState& s) { s.boards[board].target.speedMask = 1 << 1; });
    choose(true, false, false, false);
    main().feFlashFile->setFileName(QString::fromStdString(kFlashHex));
    bool pressed = false;
    bool startedAtPress = true;
    QTimer presser;
    presser.setInterval(0);
    QObject::connect(&presser, &QTimer::timeout, [&] {
        const auto last = main().lbStatus->count() > 0
                              ? main().lbStatus->item(main().lbStatus->count() - 1)->text()
                              : QString();
        if (pressed || !last.startsWith("versuche ISP Geschwindigkeit") || last.endsWith("OK")) return;
        pressed = true;
        // avrdude's own clock has to reach the chip again.
        world.edit([&](simusb::WorldState& s) { s.boards[board].target.speedMask = 0xFE; });
        main().bProgramm->click();
        startedAtPress = main().pProgress->isVisible() || !main().acProgramm->isEnabled();
    });
    presser.start();
    main().IdleTimer->setInterval(20);
    main().IdleTimer->start();
    ASSERT_TRUE(guitest::waitUntil([&] { return pressed; }, 10000));
    EXPECT_FALSE(startedAtPress) << "the run started inside the probe's tick";
    ASSERT_TRUE(guitest::waitUntil([&] { return main().bProgramm->text() == "OK"; }, kRunLimitMs));
    EXPECT_TRUE(ok(2));
    EXPECT_FALSE(main().cbType->isEnabled()) << "the search ended with the part identified";
    const auto all = world.transfers(board);
    bool avrdudeBegan = false;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].request == kGetCapabilities) avrdudeBegan = true;
        if (!avrdudeBegan) continue;
        EXPECT_NE(all[i].request, kGetVoltage) << "transfer " << i;
        EXPECT_NE(all[i].request, kSetIspSpeed) << "transfer " << i;
    }
    EXPECT_TRUE(avrdudeBegan);
}

// Each run starts from the captions of the window's language: the
// catalogue's text where it has one, the designed one elsewhere; nothing an
// earlier run appended stays.
TEST_F(ProgrammingWindow, EachRunStartsFromTheLanguagesCaptions) {
    startEnglishFlashRun();
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        runToEnd();
        EXPECT_EQ(caption(1)->text(), "Controller löschen...OK");
        EXPECT_EQ(caption(2)->text(), "Programming flash ...OK");
        main().bProgramm->click();  // "OK"
    }
}

// A refused catalogue file is told as a run starts, and the run goes on in
// the texts of the language's other files.
TEST_F(ProgrammingWindow, ARefusedCatalogueKeepsNoRunFromProgramming) {
    folder.write("languages/korvalis.en.po", "#: a.b\nmsgid \"x\"\nmsgstr \"y\n");
    startEnglishFlashRun();
    dialogs.requests.clear();

    main().bProgramm->click();
    ASSERT_TRUE(guitest::waitUntil([&] { return main().bProgramm->text() == "OK"; }, kRunLimitMs));
    ASSERT_EQ(dialogs.requests.size(), 1u);
    const std::string told = dialogs.texts()[0].toStdString();
    EXPECT_NE(told.find((folder.path() / "languages/korvalis.en.po").string() + "\", line 4:"),
              std::string::npos)
        << told;
    EXPECT_TRUE(ok(1));
    EXPECT_TRUE(ok(2));
    EXPECT_EQ(caption(2)->text(), "Programming flash ...OK");
    const std::string flashImage = readFile(std::string(KORVALIS_FIRMWARE_FIXTURE) + ".bin");
    ASSERT_FALSE(flashImage.empty());
    const auto b = world.board(board);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->target.flash), flashImage.size()),
              flashImage);
}

}  // namespace
