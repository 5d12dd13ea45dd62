// "Programmieren" in the real window: Debian's avrdude from the tools
// folder against the simulated chip, the progress panel as the user sees
// it, and the ways a run can fail.
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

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
#include "changebits.h"
#include "gui/framewidgets.h"
#include "hexfixture.h"
#include "programmertest.h"
#include "progressdisplay.h"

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
        // The shipped descriptions, whose registers the fuse texts name.
        for (const char* part : {"m8", "m328p"}) {
            std::filesystem::copy_file(
                std::filesystem::path(KORVALIS_PROGDATA_DIR) / (std::string(part) + ".xml"),
                folder.path() / "progdata" / (std::string(part) + ".xml"),
                std::filesystem::copy_options::overwrite_existing);
        }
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
    writeSettings({{"FUSES", "  LOW: 0xE1\r  HIGH: 0xD9\r"},
                   {"FUSESTYPE", "m8"},
                   {"LOCKBITS", "  LOCKBIT: 0x3C\r"},
                   {"LOCKBITSTYPE", "m8"}});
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
                            "EEPROM programmieren ...OK", "Fuse Bits programmieren ...OK",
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
    writeSettings({{"FUSES", "  LOW: 0xE4\r  HIGH: 0xD1\r"}, {"FUSESTYPE", "m8"}});
    startWithTarget();
    main().feEEPROMFile->setFileName(QString::fromStdString(eeprom));
    // A chip that is not blank shows whether avrdude erased it.
    constexpr std::uint32_t kOldByte = 0x1F00;
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.requests.clear();
        world.setTarget(board, "m8");
        world.edit([&](simusb::WorldState& s) {
            s.boards[board].plugged = 1;
            s.boards[board].unplugAfterTransfers = -1;
            s.boards[board].target.flash[kOldByte] = 0x5A;
            c.chip(s, board);
        });
        main().feFlashFile->setFileName(QString::fromStdString(big));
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
            // The erase row's OK: avrdude erased the chip.
            EXPECT_EQ(b->target.flash[kOldByte], 0xFF);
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
    // A file that avrdude cannot read is refused before it starts (below).
    const Case cases[] = {
        {"an ATmega328P where an ATmega8 is chosen", "m328p", kFlashHex, -1,
         "expected signature for ATmega8 is 1E 93 07"},
        {"a target that does not answer", "m8", kFlashHex, 0, "target does not answer"},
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

// The chip answers for its signature and then falls silent, before the
// erase instruction or right after it. avrdude does not read the erase
// instruction's answer, so it prints the same in both cases: the erase row
// shows neither OK nor the failure but that the erase is not confirmed, and
// the flash row, which avrdude cannot write, fails with the target's
// silence. Only the chip tells them apart.
TEST_F(ProgrammingWindow, ATargetFallingSilentAroundTheEraseFailsTheFlashRow) {
    struct Case {
        const char* what;
        int answersLeft;
        bool erased;
    };
    const Case cases[] = {
        // The three signature reads are the last instructions it answers.
        {"before the erase", 3, false},
        // The fourth, the erase, is.
        {"right after the erase", 4, true},
    };
    startWithTarget();
    choose(true, false, false, false);
    main().feFlashFile->setFileName(QString::fromStdString(kFlashHex));
    constexpr std::uint32_t kOldByte = 0x1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.requests.clear();
        world.setTarget(board, "m8");
        world.edit([&](simusb::WorldState& s) {
            s.boards[board].target.flash[kOldByte] = 0x5A;
            s.boards[board].target.answersLeft = c.answersLeft;
        });
        runToEnd();
        EXPECT_EQ(main().bProgramm->text(), "OK");
        EXPECT_FALSE(ok(1));
        EXPECT_FALSE(failed(1));
        EXPECT_EQ(icon(1)->pixmap().toImage(), varnholt::notConfirmedPicture().toImage());
        EXPECT_EQ(caption(1)->text(),
                  "Controller löschen...nicht bestätigt: der Controller ist möglicherweise gelöscht");
        EXPECT_TRUE(failed(2));
        EXPECT_TRUE(caption(2)->text().contains("target does not answer"))
            << caption(2)->text().toStdString();
        for (int step = 3; step <= 5; ++step) EXPECT_TRUE(icon(step)->pixmap().isNull()) << step;
        EXPECT_TRUE(dialogs.requests.empty()) << "the flash row shows the failure";
        EXPECT_EQ(world.board(board)->target.flash[kOldByte] == 0xFF, c.erased);
        main().bProgramm->click();  // "OK"
        ASSERT_TRUE(idle());
    }
}

// One transfer fails and avrdude finishes by itself: the window lets it,
// and every row ends OK with the chip holding both images. The faults are
// the requests avrdude sends: a four-byte instruction of the byte-by-byte
// write (page writes stall), whose answer is lost after the board loaded
// the byte; the address request of the eleventh block; the connect with
// which avrdude enters programming mode again after the erase.
TEST_F(ProgrammingWindow, OneFailedTransferThatAvrdudeFinishesLeavesEveryRowOk) {
    constexpr int kTransmit = 3;
    constexpr int kConnect = 1;
    constexpr int kWriteFlash = 6;
    constexpr int kSetLongAddress = 9;
    struct Case {
        const char* what;
        std::vector<simusb::FaultSpec> faults;
        int failing;  // the request whose transfer fails once
    };
    const Case cases[] = {
        {"a reply lost in the byte-by-byte write",
         {{.request = kWriteFlash, .kind = simusb::FaultKind::Fail},
          {.request = kTransmit, .kind = simusb::FaultKind::Lost, .skip = 600, .count = 1}},
         kTransmit},
        {"a failed address request among the block writes",
         {{.request = kSetLongAddress, .kind = simusb::FaultKind::Fail, .skip = 10, .count = 1}},
         kSetLongAddress},
        {"a failed connect after the erase",
         {{.request = kConnect, .kind = simusb::FaultKind::Fail, .skip = 1, .count = 1}}, kConnect},
    };
    // 94 pages of an ATmega8, and 40 bytes of EEPROM.
    const korvalis::Bytearray flashImage = hexfixture::pattern(94 * 64, 5);
    const korvalis::Bytearray eepromImage = hexfixture::pattern(40, 9);
    startWithTarget();
    choose(true, true, false, false);
    main().feFlashFile->setFileName(QString::fromStdString(
        folder.write("pages.hex", hexfixture::toIntelHex(flashImage)).string()));
    main().feEEPROMFile->setFileName(QString::fromStdString(
        folder.write("data/e.eep", hexfixture::toIntelHex(eepromImage)).string()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.requests.clear();
        world.setTarget(board, "m8");
        world.edit([&](simusb::WorldState& s) {
            for (simusb::Fault& f : s.boards[board].faults) f.active = 0;
        });
        world.clearTransfers();
        for (const simusb::FaultSpec& f : c.faults) world.addFault(board, f);
        runToEnd();
        EXPECT_TRUE(dialogs.requests.empty()) << dialogs.texts().front().toStdString();
        for (int step = 1; step <= 3; ++step) EXPECT_TRUE(ok(step)) << step;
        EXPECT_EQ(caption(2)->text(), "Flash programmieren ...OK");
        EXPECT_EQ(caption(3)->text(), "EEPROM programmieren ...OK");
        const auto b = world.board(board);
        EXPECT_TRUE(std::equal(flashImage.begin(), flashImage.end(), b->target.flash));
        EXPECT_TRUE(std::equal(eepromImage.begin(), eepromImage.end(), b->target.eeprom));
        int failedOnce = 0;
        for (const simusb::Transfer& t : world.transfers(board)) {
            if (t.request == c.failing && t.result < 0) ++failedOnce;
        }
        EXPECT_EQ(failedOnce, 1) << "the fault did not hit";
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

// Every transfer of the board times out from page 30 of 94 on: avrdude
// would go on byte by byte for hours, an error line every time-out. The
// window ends it once it has failed that long without progress: the run
// ends failed, avrdude is reaped, within 30 s of modelled board time from
// the first time-out.
TEST_F(ProgrammingWindow, ABoardWhoseTransfersTimeOutEndsFailedSoonAfter) {
    constexpr int kSetLongAddress = 9;
    constexpr int kPageBytes = 64;
    startWithTarget();
    choose(true, false, false, false);
    main().feFlashFile->setFileName(QString::fromStdString(
        folder.write("pages.hex", hexfixture::toIntelHex(hexfixture::pattern(94 * kPageBytes)))
            .string()));
    ASSERT_TRUE(childProcesses().empty());
    // avrdude's requests before the first block: capabilities, clock,
    // connect, programming enable, three signature reads, the erase and the
    // four again; then an address request and a block per page.
    world.addFault(board, {.request = -1, .kind = simusb::FaultKind::Hang, .skip = 12 + 2 * 30});
    world.clearTransfers();
    runToEnd();
    EXPECT_TRUE(main().acProgramm->isEnabled());
    EXPECT_TRUE(ok(1));
    EXPECT_TRUE(failed(2));
    EXPECT_TRUE(caption(2)->text().contains("Connection timed out"))
        << caption(2)->text().toStdString();
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_TRUE(childProcesses().empty()) << "avrdude is left behind";

    const auto transfers = world.transfers(board);
    const auto first = std::find_if(transfers.begin(), transfers.end(), [](const simusb::Transfer& t) {
        return t.result == simusb::kErrTimedOut;
    });
    ASSERT_NE(first, transfers.end());
    EXPECT_EQ(first->request, kSetLongAddress);
    EXPECT_EQ(first->value, 30 * kPageBytes) << "the fault hits another page";
    std::int64_t modelledUs = 0;
    for (auto t = first; t != transfers.end(); ++t) modelledUs += t->modelledUs;
    RecordProperty("modelledMsFromFirstTimeOut", static_cast<int>(modelledUs / 1000));
    EXPECT_LT(modelledUs, 30'000'000);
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
        EXPECT_EQ(dialogs.requests.front().kind, korvalis::DialogKind::Error);
        EXPECT_EQ(dialogs.texts().front(),
                  "Der Dateiname \"" + c.named +
                      "\" enthält einen Doppelpunkt; avrdude kann ihn nicht lesen.");
        EXPECT_TRUE(idle());
        guitest::settle(300);
        EXPECT_EQ(count(board, kGetCapabilities), 0) << "avrdude was started";
    }
}

// avrdude erases the chip before it reads the flash file: a file it would
// give up on is refused before it starts, in a box that names the file and
// the line, and the chip keeps what it held.
TEST_F(ProgrammingWindow, ABadFileIsRefusedBeforeAvrdudeAndTheChipKeepsItsImage) {
    const std::string good = std::string(KORVALIS_FIRMWARE_FIXTURE) + ".hex";
    korvalis::Bytearray image = hexfixture::pattern(64);
    const std::string checksum = folder.write("checksum.hex", [&] {
        std::string text = hexfixture::toIntelHex(image);
        text[text.find("\r\n") - 1] ^= 1;  // the first record's checksum
        return text;
    }()).string();
    const std::string tooBig =
        folder.write("toobig.hex", hexfixture::toIntelHex(hexfixture::pattern(8200))).string();
    const std::string eepromTooBig =
        folder.write("big.eep", hexfixture::toIntelHex(hexfixture::pattern(520, 9))).string();
    // avrdude would take it for a raw binary and write its text.
    const std::string marked =
        folder.write("marked.hex", "\xEF\xBB\xBF" + hexfixture::toIntelHex(image)).string();
    struct Case {
        const char* what;
        bool eeprom;
        std::string flashFile, eepromFile;
        QString text;
    };
    const Case cases[] = {
        {"a wrong checksum", false, checksum, "",
         QString::fromStdString("Die Flash-Datei \"" + checksum + "\" hat in Zeile 1 die "
                                "Prüfsumme 0x79, richtig wäre 0x78.")},
        {"an image larger than the ATmega8", false, tooBig, "",
         QString::fromStdString("Die Flash-Datei \"" + tooBig + "\" reicht in Zeile 513 bis zur "
                                "Adresse 0x2007; dieser Speicher hat bei m8 nur 8192 Bytes.")},
        {"EEPROM data past the EEPROM", true, good, eepromTooBig,
         QString::fromStdString("Die EEPROM-Datei \"" + eepromTooBig + "\" reicht in Zeile 33 "
                                "bis zur Adresse 0x207; dieser Speicher hat bei m8 nur 512 Bytes.")},
        {"a byte-order mark", false, marked, "",
         QString::fromStdString("Die Flash-Datei \"" + marked + "\" enthält in Zeile 1 vor ihrem "
                                "ersten Datensatz Zeichen außerhalb von ASCII (etwa eine "
                                "Byte-Order-Mark): avrdude würde sie als Binärdatei lesen und ihren "
                                "Text in den Controller schreiben. Entfernen Sie diese Zeichen.")},
        {"no file name", false, "", "", "Es ist keine Flash-Datei gewählt."},
        {"no such file", false, folder.str() + "/none.hex", "",
         QString::fromStdString("Die Flash-Datei \"" + folder.str() + "/none.hex\" gibt es nicht.")},
    };
    startWithTarget();
    // What the chip holds before: a program and EEPROM data of its own.
    world.edit([&](simusb::WorldState& s) {
        for (int i = 0; i < 8192; ++i) s.boards[board].target.flash[i] = static_cast<std::uint8_t>(i);
        for (int i = 0; i < 512; ++i) s.boards[board].target.eeprom[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    });
    const auto before = world.board(board);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.requests.clear();
        world.clearTransfers();
        choose(true, c.eeprom, false, false);
        main().feFlashFile->setFileName(QString::fromStdString(c.flashFile));
        main().feEEPROMFile->setFileName(QString::fromStdString(c.eepromFile));
        main().bProgramm->click();
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests.front().kind, korvalis::DialogKind::Error);
        EXPECT_EQ(dialogs.texts().front(), c.text);
        EXPECT_TRUE(idle());
        EXPECT_TRUE(main().Image1->pixmap().isNull()) << "no run was shown";
        guitest::settle(200);
        EXPECT_EQ(count(board, kGetCapabilities), 0) << "avrdude was started";
        const auto after = world.board(board);
        EXPECT_TRUE(std::equal(before->target.flash, before->target.flash + 8192, after->target.flash));
        EXPECT_TRUE(std::equal(before->target.eeprom, before->target.eeprom + 512, after->target.eeprom));
    }
}

// A fuse or lock-bit text that avrdude would misread: a value beyond a
// byte (avrdude writes its low byte), a name that is no register of the
// part (avrdude passes over its words, or skips a memory the part lacks),
// a register given twice (avrdude drops the second). Each is refused with
// its line before avrdude starts, and the chip's fuses stay as they were.
TEST_F(ProgrammingWindow, FuseTextsAvrdudeWouldMisreadAreRefused) {
    struct Case {
        const char* fuses;
        const char* lockBits;
        QString text;
    };
    const Case cases[] = {
        {"  LOW: 0x100\r  HIGH: 0xD9\r", "",
         "Der Fuse-Text gibt in Zeile 1 dem Register LOW den Wert 0x100, der nicht in ein Byte "
         "passt (0x00 bis 0xFF)."},
        {"  LOW: 0x1E2\r", "",
         "Der Fuse-Text gibt in Zeile 1 dem Register LOW den Wert 0x1E2, der nicht in ein Byte "
         "passt (0x00 bis 0xFF)."},
        {"  lfuse: 0xE4\r", "", "Der Fuse-Text nennt in Zeile 1 das Register lfuse, das m8 nicht hat."},
        {"  LOW: 0xE4\r  FOO: 0x12\r", "",
         "Der Fuse-Text nennt in Zeile 2 das Register FOO, das m8 nicht hat."},
        {"  LOW: 0xE4\r  HIGH: 0xC9\r  LOW: 0xE1\r", "",
         "Der Fuse-Text nennt in Zeile 3 das Register LOW, das schon in Zeile 1 steht."},
        {"  LOW: 0xE4\r  EXTENDED: 0xFF\r", "",
         "Der Fuse-Text nennt in Zeile 2 das Register EXTENDED, das m8 nicht hat."},
        {"  LOW: 0xE4\r", "  LOCKBIT: 0x1FC\r",
         "Der Lock-Bit-Text gibt in Zeile 1 dem Register LOCKBIT den Wert 0x1FC, der nicht in ein "
         "Byte passt (0x00 bis 0xFF)."},
    };
    board = world.addProgrammer("m8");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fuses);
        writeSettings({{"TYPE", "m8"},
                       {"DOWRITEFLASH", "FALSE"},
                       {"FUSES", c.fuses},
                       {"FUSESTYPE", "m8"},
                       {"DOWRITEFUSES", "TRUE"},
                       {"LOCKBITS", c.lockBits},
                       {"LOCKBITSTYPE", "m8"},
                       {"DOWRITELOCKBITS", "TRUE"}});
        start();
        ASSERT_TRUE(main().cbProgramFuses->isChecked());
        ASSERT_EQ(main().cbProgramLockBits->isChecked(), *c.lockBits != '\0');
        dialogs.requests.clear();
        world.clearTransfers();
        main().bProgramm->click();
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests.front().kind, korvalis::DialogKind::Error);
        EXPECT_EQ(dialogs.texts().front(), c.text);
        EXPECT_TRUE(idle());
        guitest::settle(200);
        EXPECT_EQ(count(board, kGetCapabilities), 0) << "avrdude was started";
        const auto chip = world.board(board)->target;
        EXPECT_EQ(chip.lfuse, 0xE1);
        EXPECT_EQ(chip.hfuse, 0xD9);
        EXPECT_EQ(chip.lock, 0xFF);
        forms.reset();
    }
}

// "Fuses programmieren" with an empty text would run no fuse step and say
// nothing of it: the box cannot be checked then, and a run that has it
// checked all the same is refused.
TEST_F(ProgrammingWindow, ACheckedBoxWithAnEmptyTextIsRefused) {
    writeSettings({{"DOWRITEFUSES", "TRUE"}, {"FUSESTYPE", "m8"}});
    startWithTarget();
    EXPECT_FALSE(main().cbProgramFuses->isChecked());
    EXPECT_FALSE(main().cbProgramFuses->isEnabled());
    choose(false, false, true, false);
    main().bProgramm->click();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests.front().kind, korvalis::DialogKind::Error);
    EXPECT_EQ(dialogs.texts().front(),
              "Der Fuse-Text ist leer: legen Sie die Werte im Fuse-Editor fest.");
    guitest::settle(200);
    EXPECT_EQ(count(board, kGetCapabilities), 0) << "avrdude was started";
}

// A settings file of an earlier version: it stored the part type at every
// identification, so after fuses were edited for an ATmega8 and an
// ATmega328P was identified later, it names the ATmega328P and holds the
// ATmega8's texts without their part. They are not programmed into the
// ATmega328P unasked; once the user confirms a text in the editor for it,
// that text is.
TEST_F(ProgrammingWindow, AnEarlierSettingsFilesTextsAreProgrammedOnlyOnceConfirmed) {
    writeSettings({{"TYPE", "m328p"},
                   {"DOWRITEFLASH", "FALSE"},
                   {"FUSES", "  LOW: 0xE1\r  HIGH: 0xD9\r"},
                   {"DOWRITEFUSES", "TRUE"},
                   {"LOCKBITS", "  LOCKBIT: 0xFC\r"},
                   {"DOWRITELOCKBITS", "TRUE"}});
    board = world.addProgrammer("m328p");
    // The ATmega8's text names no extended fuse: the chip's stays as it is.
    world.edit([&](simusb::WorldState& s) { s.boards[board].target.efuse = 0xFD; });
    start();
    EXPECT_EQ(main().cbType->currentText(), "m328p");
    EXPECT_FALSE(main().cbProgramFuses->isChecked());
    EXPECT_FALSE(main().cbProgramLockBits->isChecked());
    EXPECT_EQ(main().lFuseBits->text(), "  LOW: 0xE1\r  HIGH: 0xD9\r");

    // Checked by hand, the texts are refused before avrdude starts.
    main().cbProgramFuses->setChecked(true);
    main().cbProgramLockBits->setChecked(true);
    main().bProgramm->click();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests.front().kind, korvalis::DialogKind::Error);
    EXPECT_EQ(dialogs.texts().front(),
              "Der Fuse-Text gehört zu keinem Controller: prüfen Sie ihn im Fuse-Editor und "
              "bestätigen Sie ihn für m328p mit OK.");
    guitest::settle(200);
    EXPECT_EQ(count(board, kGetCapabilities), 0) << "avrdude was started";

    // The editor shows the text's values; its OK ties them to the ATmega328P.
    QString lowShown;
    QTimer::singleShot(0, &forms->changeBits, [&] {
        QTreeWidget* tree = forms->changeBits.tvFuses;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            if (tree->topLevelItem(i)->text(0) == "LOW") {
                lowShown = QString::fromStdString(
                    korvalis::hexValueText(*forms->changeBits.registerOf(tree->topLevelItem(i))));
            }
        }
        forms->changeBits.bOK->click();
    });
    main().sbFuses->click();
    EXPECT_EQ(lowShown, "0xE1");
    EXPECT_EQ(main().fusesPart(), "m328p");
    EXPECT_EQ(main().lFuseBits->text(), "  LOW: 0xE1\r  HIGH: 0xD9\r");
    main().cbProgramLockBits->setChecked(false);
    dialogs.requests.clear();
    runToEnd();
    EXPECT_TRUE(dialogs.requests.empty()) << dialogs.texts().front().toStdString();
    EXPECT_TRUE(ok(4));
    const auto chip = world.board(board)->target;
    EXPECT_EQ(chip.lfuse, 0xE1);
    EXPECT_EQ(chip.hfuse, 0xD9);
    EXPECT_EQ(chip.efuse, 0xFD) << "a register the text does not name is not written";
    EXPECT_EQ(chip.lock, 0xFF) << "the lock text is not confirmed";
}

// Confirmed in the editor, a text writes only the registers it names, and
// those the user sets there: a text without LOW leaves the chip's lfuse
// (0xFF would be an external crystal).
TEST_F(ProgrammingWindow, AConfirmedTextWithoutLowLeavesTheLowFuse) {
    struct Case {
        const char* what;
        std::function<void()> inEditor;
        QString label;
        std::uint8_t lfuse;
    };
    const Case cases[] = {
        {"confirmed as it is", [] {}, "  HIGH: 0xDE\r", 0x62},
        {"LOW set in the editor",
         [&] {
             QTreeWidget* tree = forms->changeBits.tvFuses;
             for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                 if (tree->topLevelItem(i)->text(0) == "LOW")
                     forms->changeBits.registerOf(tree->topLevelItem(i))->ChangeValue("0xE2");
             }
         },
         "  LOW: 0xE2\r  HIGH: 0xDE\r", 0xE2},
    };
    board = world.addProgrammer("m328p");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.setTarget(board, "m328p");
        writeSettings({{"TYPE", "m328p"},
                       {"DOWRITEFLASH", "FALSE"},
                       {"FUSES", "  HIGH: 0xDE\r"},
                       {"DOWRITEFUSES", "TRUE"}});
        start();
        QTimer::singleShot(0, &forms->changeBits, [&] {
            c.inEditor();
            forms->changeBits.bOK->click();
        });
        main().sbFuses->click();
        EXPECT_EQ(main().lFuseBits->text(), c.label);
        ASSERT_TRUE(main().cbProgramFuses->isChecked());
        dialogs.requests.clear();
        runToEnd();
        EXPECT_TRUE(dialogs.requests.empty()) << dialogs.texts().front().toStdString();
        EXPECT_TRUE(ok(4));
        const auto chip = world.board(board)->target;
        EXPECT_EQ(chip.lfuse, c.lfuse);
        EXPECT_EQ(chip.hfuse, 0xDE);
        EXPECT_EQ(chip.efuse, 0xFF);
        forms.reset();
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

// A plain USBasp alone is no programmer that discovery takes, so no chip
// on it was identified: with the part picked by hand, neither "Programmieren"
// nor the editor's "lesen" starts avrdude on it.
TEST_F(ProgrammingWindow, NeitherARunNorARegisterReadStartsWithoutAProgrammer) {
    board = world.addPlainUsbasp("m8");
    world.edit([&](simusb::WorldState& s) { s.boards[board].target.lfuse = 0xA5; });
    start();
    ASSERT_EQ(lines(), std::vector<QString>{kNoProgrammer});
    main().cbType->setCurrentIndex(main().cbType->findText("m8"));
    main().cbTypeSelect();
    choose(true, false, false, false);
    main().feFlashFile->setFileName(QString::fromStdString(kFlashHex));
    struct Case {
        const char* name;
        std::function<void()> press;
    };
    const Case cases[] = {
        {"Programmieren", [&] { main().bProgramm->click(); }},
        {"lesen",
         [&] {
             QTimer::singleShot(0, [&] {
                 forms->changeBits.bRead->click();
                 forms->changeBits.bOK->click();
             });
             main().sbFuses->click();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.requests.clear();
        world.clearTransfers();
        c.press();
        guitest::settle(300);
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].kind, korvalis::DialogKind::Error);
        EXPECT_EQ(dialogs.texts()[0], kNoProgrammerForAvrdude);
        EXPECT_TRUE(idle());
        EXPECT_TRUE(world.transfers(board).empty()) << "avrdude did not start";
        const auto chip = world.board(board)->target;
        EXPECT_EQ(chip.pagesWritten, 0u);
        EXPECT_EQ(chip.flash[0], 0xFF);
    }
    EXPECT_EQ(main().lFuseBits->text(), "  LOW: 0xFF\r  HIGH: 0xFF\r") << "nothing was read";
}

// avrdude holds the board through the run: device changes meanwhile open no
// device, and one discovery follows the run's end.
TEST_F(ProgrammingWindow, DeviceChangesDuringARunWaitForItsEnd) {
    startWithTarget();
    choose(true, false, false, false);
    main().feFlashFile->setFileName(QString::fromStdString(kFlashHex));
    const int asked = count(board, board::FUNC_TYPE);
    main().bProgramm->click();
    ASSERT_TRUE(guitest::waitUntil([&] { return caption(1)->text().endsWith("OK"); }, kRunLimitMs));
    ASSERT_FALSE(main().acProgramm->isEnabled()) << "the run is under way";
    const int usbasp = world.addPlainUsbasp("m8");
    main().WndCallback();
    main().WndCallback();
    EXPECT_EQ(count(board, board::FUNC_TYPE), asked);
    EXPECT_EQ(count(usbasp, board::FUNC_TYPE), 0);
    const auto during = lines();
    EXPECT_EQ(std::count(during.begin(), during.end(), kSeveral), 0);

    ASSERT_TRUE(guitest::waitUntil([&] { return main().bProgramm->text() == "OK"; }, kRunLimitMs));
    EXPECT_TRUE(dialogs.requests.empty()) << dialogs.texts().front().toStdString();
    EXPECT_TRUE(ok(2));
    EXPECT_EQ(world.board(usbasp)->target.pagesWritten, 0u);
    EXPECT_EQ(count(board, board::FUNC_TYPE), asked + 1) << "one discovery after the run";
    EXPECT_EQ(count(usbasp, board::FUNC_TYPE), 1);
    EXPECT_EQ(lines().back(), kSeveral);
}

// The box that tells a failed run belongs to the run: while it is open, a
// device change and the probe's tick wait; one discovery follows the box.
TEST_F(ProgrammingWindow, WhileTheRunsFailureBoxIsOpenNoDiscoveryOrTickRuns) {
    startWithTarget();
    world.edit([&](simusb::WorldState& s) { s.boards[board].target.answersLeft = 0; });
    choose(true, false, false, false);
    main().feFlashFile->setFileName(QString::fromStdString(kFlashHex));
    std::size_t sentWhileOpen = 1;
    korvalis::DialogAnswerer recorder;
    recorder = korvalis::setDialogAnswerer([&](const korvalis::DialogRequest& request) {
        world.clearTransfers();
        main().WndCallback();
        main().IdleTimerTimer();
        sentWhileOpen = world.transfers().size();
        return recorder(request);
    });
    runToEnd();
    korvalis::setDialogAnswerer(std::move(recorder));
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_TRUE(dialogs.texts()[0].startsWith("Programmieren fehlgeschlagen"));
    EXPECT_EQ(sentWhileOpen, 0u);
    EXPECT_EQ(requests(board), std::vector<int>{board::FUNC_TYPE}) << "one discovery after it";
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
