// "Programmieren" in the real window: Debian's avrdude from the tools
// folder against the simulated chip, the progress panel as the user sees
// it, and the ways a run can fail.
#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// avrdude goes on after these errors and may even end with exit code 0; the
// step shows the failure all the same.
TEST_F(ProgrammingWindow, ARunThatBreaksOffShowsTheFailedStepAndAvrdudesText) {
    struct Case {
        const char* what;
        int answersLeft;
        int unplugAfter;
        bool bigImage;
        const char* text;
        int step;  // 0: the erase or the flash step
    };
    const Case cases[] = {
        {"target stops answering", 4, -1, false, "target does not answer", 0},
        {"board unplugged during the write", -1, 24, true, "No such device", 2},
    };
    const std::string big =
        folder.write("big.hex", hexfixture::toIntelHex(hexfixture::pattern(2048))).string();
    startWithTarget();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.requests.clear();
        world.setTarget(board, "m8");
        world.edit([&](simusb::WorldState& s) {
            s.boards[board].plugged = 1;
            s.boards[board].target.answersLeft = c.answersLeft;
            s.boards[board].unplugAfterTransfers = c.unplugAfter;
        });
        choose(true, false, false, false);
        main().feFlashFile->setFileName(QString::fromStdString(c.bigImage ? big : kFlashHex));
        runToEnd();
        EXPECT_EQ(main().bProgramm->text(), "OK");
        EXPECT_TRUE(main().acProgramm->isEnabled());
        const int step = c.step != 0 ? c.step : (failed(1) ? 1 : 2);
        EXPECT_TRUE(failed(step));
        EXPECT_TRUE(caption(step)->text().startsWith(kDesigned[step - 1]));
        EXPECT_TRUE(caption(step)->text().contains(QString::fromUtf8(c.text)))
            << caption(step)->text().toStdString();
        EXPECT_FALSE(ok(2)) << "a broken flash write never shows OK";
        for (int other = 1; other <= 5; ++other) {
            if (other != step) {
                EXPECT_FALSE(failed(other)) << other;
            }
        }
        EXPECT_TRUE(dialogs.requests.empty()) << "the step row shows the failure";
        main().bProgramm->click();  // "OK"
        ASSERT_TRUE(idle());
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
    folder.write("languages/varnholt.en.po",
                 "#: TFPROGRAMMER.lStep2.Caption\n"
                 "msgid \"Flash programmieren ...\"\n"
                 "msgstr \"Programming flash ...\"\n");
    startWithTarget();
    main().Language = QStringLiteral("English");
    choose(true, false, false, false);
    main().feFlashFile->setFileName(QString::fromStdString(kFlashHex));
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        runToEnd();
        EXPECT_EQ(caption(1)->text(), "Controller löschen...OK");
        EXPECT_EQ(caption(2)->text(), "Programming flash ...OK");
        main().bProgramm->click();  // "OK"
    }
}

}  // namespace
