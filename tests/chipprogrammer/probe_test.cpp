// The target probe as the window shows it, against a programmer board with
// a simulated target: the part type list released and locked, the part
// identified from the part files, the editor buttons, errors of the part
// files and the events that run during the search.
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

#include "board/boardprotocol.h"
#include "programmertest.h"
#include "usbaspprotocol.h"

namespace {

using namespace programmertest;
using namespace usbasp;

const QString kAt5V = QStringLiteral("Target angeschlossen (5,00 V)");
const QString kNoTarget = QStringLiteral("kein Target angeschlossen");
const QString kWrongTarget = QStringLiteral("Target falsch angeschlossen");

QString trying(const char* speed, const char* outcome) {
    return QStringLiteral("versuche ISP Geschwindigkeit %1..%2").arg(speed, outcome);
}

class VarnholtProbe : public ProgrammerTest {
protected:
    void SetUp() override {
        ProgrammerTest::SetUp();
        board = world.addProgrammer();
        start();
        ASSERT_EQ(lines(), std::vector<QString>{kNewProgrammer});
        world.clearTransfers();
    }

    void target(const std::function<void(simusb::Target&)>& change) {
        world.edit([&](simusb::WorldState& s) { change(s.boards[board].target); });
    }

    void tick() { main().IdleTimerTimer(); }

    // The lines written since discovery.
    std::vector<QString> probeLines() {
        auto all = lines();
        return {all.begin() + 1, all.end()};
    }

    std::vector<int> speedsSent() {
        std::vector<int> out;
        for (const auto& t : world.transfers(board)) {
            if (t.request == FUNC_SET_ISP_SPEED) out.push_back(t.value);
        }
        return out;
    }

    // Runs `act` at the first point where the search lets messages run after
    // a speed line.
    void atFirstSpeedLine(std::function<void()> act) {
        speedLineAct = std::move(act);
        lookForSpeedLine();
    }

    int board = -1;

private:
    void lookForSpeedLine() {
        QMetaObject::invokeMethod(
            qApp,
            [this] {
                if (!lines().back().startsWith("versuche")) return lookForSpeedLine();
                speedLineAct();
            },
            Qt::QueuedConnection);
    }

    std::function<void()> speedLineAct;
};

TEST_F(VarnholtProbe, NoTargetReleasesThePartTypeList) {
    target([](simusb::Target& t) { t.voltage = 26; });
    main().cbType->setEnabled(false);
    tick();
    EXPECT_EQ(probeLines(), std::vector<QString>{kWrongTarget});
    EXPECT_TRUE(main().cbType->isEnabled());
    EXPECT_FALSE(main().probe().DeviceAttatched);
}

TEST_F(VarnholtProbe, AnIdentifiedTargetSelectsItsPartAndLocksTheList) {
    tick();
    EXPECT_EQ(probeLines(), (std::vector<QString>{kAt5V, trying("3 Mhz", "OK"),
                                                  QStringLiteral("Device ID: 0x1E,0x93,0x07")}));
    EXPECT_EQ(main().cbType->currentText(), "m8");
    EXPECT_FALSE(main().cbType->isEnabled());
    EXPECT_TRUE(main().acProgramm->isEnabled());
    EXPECT_TRUE(main().sbFuses->isEnabled());
    EXPECT_TRUE(main().sbLockBits->isEnabled());
    EXPECT_TRUE(main().probe().DeviceAttatched);
    EXPECT_EQ(main().lbStatus->currentRow(), main().lbStatus->count() - 1);
}

TEST_F(VarnholtProbe, ALowVoltageLineIsNotRepeated) {
    target([](simusb::Target& t) { t.voltage = 10; });
    tick();
    tick();
    EXPECT_EQ(probeLines(), std::vector<QString>{kNoTarget});
}

// The voltage line is replaced in place while it is the last line.
TEST_F(VarnholtProbe, FiveTicksAfterTheIdentificationAddOneLine) {
    tick();
    const std::size_t before = lines().size();
    for (std::uint8_t tenths : {50, 50, 49, 50, 33}) {
        target([&](simusb::Target& t) { t.voltage = tenths; });
        tick();
    }
    EXPECT_EQ(lines().size(), before + 1);
    EXPECT_EQ(lines().back(), "Target angeschlossen (3,30 V)");
}

struct SignatureCase {
    const char* name;
    std::uint8_t bytes[3];
    const char* part;  // empty: nothing selected
};

void PrintTo(const SignatureCase& c, std::ostream* out) { *out << c.name; }

class VarnholtSignature : public VarnholtProbe,
                          public ::testing::WithParamInterface<SignatureCase> {};

TEST_P(VarnholtSignature, SelectsThePartThatCarriesIt) {
    const SignatureCase& c = GetParam();
    target([&](simusb::Target& t) { std::copy(c.bytes, c.bytes + 3, t.signature); });
    tick();
    EXPECT_TRUE(main().probe().DeviceAttatched);
    if (*c.part != '\0') {
        EXPECT_EQ(main().cbType->currentText(), c.part);
        EXPECT_FALSE(main().cbType->isEnabled());
        return;
    }
    EXPECT_EQ(main().cbType->currentIndex(), -1);
    EXPECT_TRUE(main().cbType->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, VarnholtSignature,
    ::testing::Values(SignatureCase{"ATmega8", {0x1E, 0x93, 0x07}, "m8"},
                      SignatureCase{"OuterBytesEqual", {0x1E, 0x90, 0x1E}, "odd"},
                      SignatureCase{"WithoutAPartFile", {0x1E, 0x98, 0x01}, ""},
                      SignatureCase{"FirstTwoEqual", {0x1E, 0x1E, 0x90}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A part file that does not parse is named once in the status list and
// passed over: a chip whose file is readable is identified as before, and
// no search is repeated for it.
TEST_F(VarnholtProbe, AnUnreadablePartFileIsNamedOnceAndPassedOver) {
    const std::string broken = folder.write("progdata/broken.xml", "<part><Signature>").string();
    const QString named = QStringLiteral("Teilebeschreibung übergangen: %1: kann nicht als XML "
                                         "gelesen werden: ")
                              .arg(QString::fromStdString(broken));
    struct Case {
        const char* name;
        std::uint8_t signature1;
        const char* part;  // empty: no readable file carries it
        std::size_t added;
    };
    // Voltage, speed, device id and, the first time only, the named file;
    // then the voltage line once more, replaced every second after that.
    for (const Case& c : {Case{"the chip's file is readable", 0x93, "m8", 5},
                          Case{"no readable file carries it", 0x98, "", 4}}) {
        SCOPED_TRACE(c.name);
        target([&](simusb::Target& t) {
            t.voltage = 10;
            t.signature[1] = c.signature1;
        });
        tick();
        target([](simusb::Target& t) { t.voltage = 50; });
        world.clearTransfers();
        const std::size_t before = lines().size();
        for (int second = 0; second < 5; ++second) tick();
        EXPECT_EQ(speedsSent(), std::vector<int>{7}) << "one search";
        EXPECT_TRUE(dialogs.requests.empty());
        EXPECT_TRUE(main().probe().DeviceAttatched);
        const auto all = lines();
        EXPECT_EQ(std::count_if(all.begin(), all.end(),
                                [&](const QString& line) { return line.startsWith(named); }),
                  1);
        EXPECT_EQ(all.size(), before + c.added);
        if (*c.part != '\0') {
            EXPECT_EQ(main().cbType->currentText(), c.part);
            EXPECT_FALSE(main().cbType->isEnabled());
        } else {
            EXPECT_TRUE(main().cbType->isEnabled());
        }
        auto state = world.board(board);
        EXPECT_EQ(state->opens, state->closes);
    }
}

TEST_F(VarnholtProbe, ReplugTheTargetSearchesAgainAndMaySelectAnotherPart) {
    tick();
    ASSERT_EQ(main().cbType->currentText(), "m8");
    target([](simusb::Target& t) { t.voltage = 20; });
    tick();
    EXPECT_EQ(lines().back(), kNoTarget);
    EXPECT_TRUE(main().cbType->isEnabled());
    EXPECT_FALSE(main().probe().DeviceAttatched);
    target([](simusb::Target& t) {
        t.voltage = 50;
        t.signature[1] = 0x95;
        t.signature[2] = 0x0F;
    });
    world.clearTransfers();
    tick();
    EXPECT_EQ(speedsSent(), std::vector<int>{7});
    EXPECT_EQ(lines().back(), "Device ID: 0x1E,0x95,0x0F");
    EXPECT_EQ(main().cbType->currentText(), "plain");
    EXPECT_FALSE(main().cbType->isEnabled());
    EXPECT_FALSE(main().sbFuses->isEnabled());
    EXPECT_FALSE(main().sbLockBits->isEnabled());
}

struct ModulesCase {
    const char* part;
    bool fuses;
    bool lockBits;
};

void PrintTo(const ModulesCase& c, std::ostream* out) { *out << c.part; }

class VarnholtModules : public VarnholtProbe, public ::testing::WithParamInterface<ModulesCase> {};

TEST_P(VarnholtModules, TheUsersChoiceEnablesTheEditorButtons) {
    const int index = main().cbType->findText(GetParam().part);
    ASSERT_GE(index, 0);
    main().cbType->setCurrentIndex(index);
    emit main().cbType->activated(index);
    EXPECT_EQ(main().sbFuses->isEnabled(), GetParam().fuses);
    EXPECT_EQ(main().sbLockBits->isEnabled(), GetParam().lockBits);
    EXPECT_TRUE(main().cbType->isEnabled());
    EXPECT_TRUE(dialogs.requests.empty());
}

INSTANTIATE_TEST_SUITE_P(Parts, VarnholtModules,
                         ::testing::Values(ModulesCase{"m8", true, true},
                                           ModulesCase{"odd", true, false},
                                           ModulesCase{"plain", false, false}),
                         [](const auto& info) { return std::string(info.param.part); });

TEST_F(VarnholtProbe, TheUsersChoiceOfAnUnreadablePartIsReported) {
    folder.write("progdata/broken.xml", "<part>");
    // The list was read at start; the new file is not in it yet.
    main().cbType->addItem(QStringLiteral("broken"));
    const int index = main().cbType->count() - 1;
    main().cbType->setCurrentIndex(index);
    emit main().cbType->activated(index);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].kind, korvalis::DialogKind::Error);
    EXPECT_TRUE(dialogs.requests[0].text.contains("broken.xml"));
}

// Pending messages run once before the search and once per speed between
// its line and the connect request.
TEST_F(VarnholtProbe, LetsPendingMessagesRunAtTwoPoints) {
    target([](simusb::Target& t) { t.speedMask = 1u << 6; });
    struct Seen {
        QString lastLine;
        int lastRequest;
    };
    std::vector<Seen> seen;
    bool inTick = false;
    std::function<void()> look = [&] {
        if (!inTick) return;
        const auto transfers = world.transfers(board);
        seen.push_back({lines().back(), transfers.empty() ? -1 : transfers.back().request});
        QMetaObject::invokeMethod(qApp, look, Qt::QueuedConnection);
    };
    inTick = true;
    QMetaObject::invokeMethod(qApp, look, Qt::QueuedConnection);
    tick();
    inTick = false;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].lastLine, kAt5V);
    EXPECT_EQ(seen[0].lastRequest, FUNC_GET_VOLTAGE);
    EXPECT_EQ(seen[1].lastLine, QStringLiteral("versuche ISP Geschwindigkeit 3 Mhz"));
    EXPECT_EQ(seen[1].lastRequest, FUNC_SET_ISP_SPEED);
    EXPECT_EQ(seen[2].lastLine, QStringLiteral("versuche ISP Geschwindigkeit 1.5 Mhz"));
    EXPECT_EQ(seen[2].lastRequest, FUNC_SET_ISP_SPEED);
    QCoreApplication::processEvents();
}

// The timer goes on while a long search lets messages run: no second search
// starts inside it, and the signature is read once.
TEST_F(VarnholtProbe, NoSearchStartsWhileOneRuns) {
    target([](simusb::Target& t) { t.speedMask = 1u << 1; });
    // Each transfer takes 2 ms, so the 1 ms timer is due at every point
    // where the search lets messages run.
    world.edit([](simusb::WorldState& s) { s.transferDelayUs = 2000; });
    main().IdleTimer->start(1);
    tick();
    main().IdleTimer->stop();
    std::vector<QString> expected{kAt5V};
    for (const char* speed : {"3 Mhz", "1.5 Mhz", "750 khz", "375 khz", "187.5 khz", "93.75 khz"}) {
        expected.push_back(trying(speed, "fehlgeschlagen"));
    }
    expected.push_back(trying("~1 khz", "OK"));
    expected.push_back(QStringLiteral("Device ID: 0x1E,0x93,0x07"));
    EXPECT_EQ(probeLines(), expected);
    EXPECT_EQ(count(board, USBASP_FUNC_TRANSMIT), 3);
    EXPECT_EQ(speedsSent(), (std::vector<int>{7, 6, 5, 4, 3, 2, 1}));
}

// The board is pulled while the search lets messages run, and the device
// change comes in: the search ends at once with its one line, and the
// discovery that waited for it adds the line that no programmer is attached.
TEST_F(VarnholtProbe, ASearchForABoardThatLeftEndsWithDiscoverysLine) {
    target([](simusb::Target& t) { t.speedMask = 1u << 1; });
    bool pulled = false;
    atFirstSpeedLine([&] {
        world.unplug(board);
        pulled = true;
        main().WndCallback();
    });
    tick();
    ASSERT_TRUE(pulled);
    EXPECT_EQ(probeLines(),
              (std::vector<QString>{kAt5V, trying("3 Mhz", "fehlgeschlagen"), kNoProgrammer}));
    EXPECT_EQ(speedsSent(), std::vector<int>{7});
    EXPECT_TRUE(main().Programmer.empty());
    QCoreApplication::processEvents();
}

// Device changes while the search lets messages run wait for its end: no
// board is asked its type meanwhile, and one discovery follows, whose line
// comes after the search's lines.
TEST_F(VarnholtProbe, DeviceChangesDuringTheSearchWaitAndOneDiscoveryFollows) {
    target([](simusb::Target& t) { t.speedMask = 1u << 5; });
    int other = -1;
    int askedDuringSearch = -1;
    atFirstSpeedLine([&] {
        other = world.addProgrammer();
        main().WndCallback();
        main().WndCallback();
        askedDuringSearch = count(board, board::FUNC_TYPE) + count(other, board::FUNC_TYPE);
    });
    tick();
    ASSERT_NE(other, -1);
    EXPECT_EQ(askedDuringSearch, 0);
    EXPECT_EQ(probeLines(),
              (std::vector<QString>{kAt5V, trying("3 Mhz", "fehlgeschlagen"),
                                    trying("1.5 Mhz", "fehlgeschlagen"), trying("750 khz", "OK"),
                                    QStringLiteral("Device ID: 0x1E,0x93,0x07"), kSeveral}));
    EXPECT_EQ(count(board, board::FUNC_TYPE), 1) << "one discovery for both changes";
    EXPECT_EQ(count(other, board::FUNC_TYPE), 1);
    EXPECT_EQ(count(board, USBASP_FUNC_TRANSMIT), 3);
    EXPECT_TRUE(main().probe().DeviceAttatched) << "the programmer stayed";
}

struct EditorCase {
    const char* name;
    QToolButton* TfProgrammer::*button;
};

void PrintTo(const EditorCase& c, std::ostream* out) { *out << c.name; }

// The fuse and lock-bit editor reads the chip through avrdude: it never
// opens inside a probe tick, and no tick or discovery runs while it is open.
class VarnholtProbeEditor : public VarnholtProbe, public ::testing::WithParamInterface<EditorCase> {
protected:
    void SetUp() override {
        VarnholtProbe::SetUp();
        main().cbType->setCurrentIndex(main().cbType->findText("m8"));
        main().cbTypeSelect();
        ASSERT_TRUE(button()->isEnabled());
    }

    QToolButton* button() { return main().*GetParam().button; }

    // Looks at the editor whenever it is up, then closes it.
    void whileOpen(std::function<void()> look) {
        QObject::connect(&watcher, &QTimer::timeout, [this, look = std::move(look)] {
            if (!forms->changeBits.isVisible()) return;
            ++shown;
            look();
            forms->changeBits.reject();
        });
        watcher.start(0);
    }

    QTimer watcher;
    int shown = 0;
};

TEST_P(VarnholtProbeEditor, PressedDuringTheSearchItOpensAfterTheTick) {
    target([](simusb::Target& t) { t.speedMask = 1u << 5; });
    bool busyWhenShown = true;
    std::vector<QString> linesWhenShown;
    std::size_t sentWhenShown = 0;
    whileOpen([&] {
        busyWhenShown = main().probe().busy();
        linesWhenShown = probeLines();
        sentWhenShown = world.transfers(board).size();
    });
    bool pressed = false;
    atFirstSpeedLine([&] {
        button()->click();
        pressed = true;
    });
    tick();
    ASSERT_TRUE(pressed);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(busyWhenShown);
    EXPECT_EQ(linesWhenShown,
              (std::vector<QString>{kAt5V, trying("3 Mhz", "fehlgeschlagen"),
                                    trying("1.5 Mhz", "fehlgeschlagen"), trying("750 khz", "OK"),
                                    QStringLiteral("Device ID: 0x1E,0x93,0x07")}));
    EXPECT_EQ(sentWhenShown, world.transfers(board).size()) << "the search was over";
    EXPECT_TRUE(dialogs.requests.empty());
}

TEST_P(VarnholtProbeEditor, WhileItIsOpenNoTickOrDiscoveryRuns) {
    std::size_t sentWhileOpen = 1;
    whileOpen([&] {
        // A target to search for, the timer's ticks and two device changes.
        world.clearTransfers();
        main().IdleTimerTimer();
        main().IdleTimerTimer();
        main().WndCallback();
        main().WndCallback();
        sentWhileOpen = world.transfers().size();
    });
    button()->click();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(sentWhileOpen, 0u);
    EXPECT_EQ(requests(board), std::vector<int>{board::FUNC_TYPE}) << "one discovery after it";
    world.clearTransfers();
    tick();
    EXPECT_EQ(speedsSent(), std::vector<int>{7}) << "the probe goes on";
    EXPECT_TRUE(main().probe().DeviceAttatched);
}

INSTANTIATE_TEST_SUITE_P(Buttons, VarnholtProbeEditor,
                         ::testing::Values(EditorCase{"Fuses", &TfProgrammer::sbFuses},
                                           EditorCase{"LockBits", &TfProgrammer::sbLockBits}),
                         [](const auto& info) { return std::string(info.param.name); });

// A part file added after start-up: the part it names is listed and
// selected once it identifies the chip.
TEST_F(VarnholtProbe, APartFileAddedAfterStartUpIsListedAndSelected) {
    ASSERT_EQ(main().cbType->findText("m168"), -1);
    folder.write("progdata/m168.xml", partFileText({"0x1E", "0x94", "0x06"}, true, false));
    world.setTarget(board, "m168");
    tick();
    EXPECT_EQ(main().cbType->currentText(), "m168");
    EXPECT_GE(main().cbType->currentIndex(), 0);
    EXPECT_GE(main().cbType->findText("m8"), 0) << "the others stay listed";
    EXPECT_FALSE(main().cbType->isEnabled());
    EXPECT_TRUE(main().sbFuses->isEnabled());
    EXPECT_EQ(main().settings().value(korvalis::programmersettings::kType), "m168");
}

}  // namespace

namespace {

// A programmer board that appears is probed at once. The probe's clock gets
// an hour here, so only the probe that the board's appearance asks for can
// identify the target within the test.
class VarnholtAppearingProgrammer : public ProgrammerTest {
protected:
    void SetUp() override {
        ProgrammerTest::SetUp();
        folder.write("progdata/m328p.xml", partFileText({"0x1E", "0x95", "0x0F"}, true, true));
    }

    void probeHourly() { main().IdleTimer->start(3600 * 1000); }

    bool identifiedAs(const char* part) {
        return guitest::waitUntil([&] {
            return main().cbType->currentText() == part && !main().cbType->isEnabled();
        });
    }

    int searches(int board) { return count(board, usbasp::FUNC_SET_ISP_SPEED); }
};

TEST_F(VarnholtAppearingProgrammer, ItsTargetIsIdentifiedAtOnceAndAnotherPartsBitsAreUnchecked) {
    writeSettings({{"TYPE", "m8"},
                   {"FUSES", "  LOW: 0xE1\r  HIGH: 0xD9\r"},
                   {"FUSESTYPE", "m8"},
                   {"DOWRITEFUSES", "TRUE"},
                   {"LOCKBITS", "  LOCKBIT: 0x3C\r"},
                   {"LOCKBITSTYPE", "m8"},
                   {"DOWRITELOCKBITS", "TRUE"}});
    const int first = world.addProgrammer("m8");
    start();
    EXPECT_TRUE(main().cbType->isEnabled());
    probeHourly();
    ASSERT_TRUE(identifiedAs("m8")) << "at start-up";

    // The same board, plugged in again.
    world.unplug(first);
    main().WndCallback();
    world.plug(first);
    world.clearTransfers();
    main().WndCallback();
    EXPECT_TRUE(main().cbType->isEnabled()) << "released until its target is identified";
    ASSERT_TRUE(identifiedAs("m8") && searches(first) > 0) << "plugged in again";
    EXPECT_TRUE(main().cbProgramFuses->isChecked());
    EXPECT_TRUE(main().cbProgramLockBits->isChecked());

    // Another board with the programmer firmware in its place, between two
    // device changes, with an ATmega328P on its connector.
    world.unplug(first);
    const int second = world.addProgrammer("m328p");
    main().WndCallback();
    ASSERT_TRUE(identifiedAs("m328p"));
    EXPECT_FALSE(main().cbProgramFuses->isChecked());
    EXPECT_FALSE(main().cbProgramLockBits->isChecked());
    EXPECT_EQ(main().settings().value(korvalis::programmersettings::kDoWriteFuses), "FALSE");
    // The identification says why, once each.
    const auto all = lines();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(std::vector<QString>(all.end() - 3, all.end()),
              (std::vector<QString>{
                  QStringLiteral("Device ID: 0x1E,0x95,0x0F"),
                  QStringLiteral("Fuses programmieren ausgeschaltet: die Fuse-Bits wurden für m8 "
                                 "erstellt, nicht für m328p"),
                  QStringLiteral("Lock Bits programmieren ausgeschaltet: die Lock-Bits wurden "
                                 "für m8 erstellt, nicht für m328p")}));
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const QString& line) { return line.contains("ausgeschaltet"); }),
              2);
    EXPECT_GT(searches(second), 0);
    EXPECT_TRUE(dialogs.requests.empty());
}

// The user's choice of another part unchecks the boxes too; the texts stay.
TEST_F(VarnholtAppearingProgrammer, ChoosingAnotherPartUnchecksTheBitsMadeForTheFirst) {
    writeSettings({{"TYPE", "m328p"},
                   {"FUSES", "  LOW: 0xE1\r"},
                   {"FUSESTYPE", "m8"},
                   {"LOCKBITS", "  LOCKBIT: 0x3C\r"},
                   {"LOCKBITSTYPE", "m328p"},
                   {"DOWRITELOCKBITS", "TRUE"}});
    start();
    // At start-up the stored part is chosen: the fuse text is another part's.
    EXPECT_FALSE(main().cbProgramFuses->isChecked());
    EXPECT_TRUE(main().cbProgramLockBits->isChecked()) << "made for the stored part";
    EXPECT_EQ(main().fusesPart(), "m8");
    EXPECT_EQ(main().lockBitsPart(), "m328p");
    const int index = main().cbType->findText("m8");
    main().cbType->setCurrentIndex(index);
    emit main().cbType->activated(index);
    EXPECT_FALSE(main().cbProgramLockBits->isChecked());
    EXPECT_EQ(main().lLockBits->text(), "  LOCKBIT: 0x3C\r");
    EXPECT_EQ(lines().back(), QStringLiteral("Lock Bits programmieren ausgeschaltet: die "
                                             "Lock-Bits wurden für m328p erstellt, nicht für m8"));
}

}  // namespace

namespace {

// The shipped catalogues, with English chosen at an earlier start.
class VarnholtInEnglish : public ProgrammerTest {
protected:
    void SetUp() override {
        ProgrammerTest::SetUp();
        std::filesystem::copy(std::filesystem::path(VARNHOLT_PATH).parent_path() / "languages",
                              folder.path() / "languages");
        writeSettings({{"LANGUAGE", "English"},
                       {"TYPE", "m8"},
                       {"FUSES", "  LOW: 0xE1\r"},
                       {"FUSESTYPE", "m8"},
                       {"DOWRITEFUSES", "TRUE"}});
        folder.write("progdata/broken.xml", "<part/>");
        board = world.addProgrammer("m328p");
        start();
        probeHourly();
    }

    void probeHourly() { main().IdleTimer->start(3600 * 1000); }
    void voltage(std::uint8_t tenths) {
        world.edit([&](simusb::WorldState& s) { s.boards[board].target.voltage = tenths; });
    }

    int board = -1;
};

TEST_F(VarnholtInEnglish, TheStatusLinesAreEnglishAndTheWrongWayLineIsNotOverwritten) {
    ASSERT_TRUE(guitest::waitUntil([&] { return !main().cbType->isEnabled(); }));
    EXPECT_EQ(main().cbType->currentText(), "plain");
    const QString partFile = folder.qpath() + "/progdata/broken.xml";
    const auto all = lines();
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all[0], "new programmer found");
    EXPECT_EQ(std::vector<QString>(all.end() - 3, all.end()),
              (std::vector<QString>{
                  "Device ID: 0x1E,0x95,0x0F",
                  "Part description passed over: " + partFile + ": element \"Signature\" is "
                                                                "missing in /part",
                  "Program fuses switched off: the fuse bits were made for m8, not for plain"}));

    // A voltage line, the target attached the wrong way, the voltage again:
    // each stands on a line of its own.
    main().IdleTimerTimer();
    voltage(22);
    main().IdleTimerTimer();
    voltage(50);
    main().IdleTimerTimer();
    const auto after = lines();
    const auto wrong = std::find(after.begin(), after.end(), "Target wrongly connected");
    ASSERT_NE(wrong, after.end());
    ASSERT_NE(wrong, after.begin());
    ASSERT_NE(wrong + 1, after.end());
    EXPECT_EQ(*(wrong - 1), "Target connected (5,00 V)");
    EXPECT_EQ(*(wrong + 1), "Target connected (5,00 V)");
}

}  // namespace
