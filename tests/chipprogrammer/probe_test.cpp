// The target probe against a programmer board with a simulated target: the
// voltage lines, the ISP speed search with its requests, the signature test
// and the part identification from the part files.
#include <QAction>
#include <QCoreApplication>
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

const char* const kSpeedNames[] = {"3 Mhz",     "1.5 Mhz",   "750 khz", "375 khz",
                                   "187.5 khz", "93.75 khz", "~1 khz"};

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

    int board = -1;
};

struct VoltageCase {
    std::uint8_t tenths;
    const char* line;
    bool search;
};

void PrintTo(const VoltageCase& c, std::ostream* out) { *out << int{c.tenths}; }

class VarnholtVoltage : public VarnholtProbe, public ::testing::WithParamInterface<VoltageCase> {};

TEST_P(VarnholtVoltage, GivesItsLineAndSearchesOnlyFromTwoPointEight) {
    target([&](simusb::Target& t) { t.voltage = GetParam().tenths; });
    main().cbType->setEnabled(false);
    tick();
    const auto written = probeLines();
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written[0], QString::fromUtf8(GetParam().line));
    EXPECT_EQ(main().DeviceAttatched, GetParam().search);
    EXPECT_EQ(speedsSent().empty(), !GetParam().search);
    if (!GetParam().search) {
        EXPECT_EQ(written.size(), 1u);
        EXPECT_TRUE(main().cbType->isEnabled());
    }
    // The voltage request: vendor IN 36, value 0, index 0, one byte, 500 ms.
    const auto transfers = world.transfers(board);
    ASSERT_FALSE(transfers.empty());
    EXPECT_EQ(transfers[0].request, FUNC_GET_VOLTAGE);
    EXPECT_EQ(transfers[0].requestType, 0xC0);
    EXPECT_EQ(transfers[0].value, 0);
    EXPECT_EQ(transfers[0].index, 0);
    EXPECT_EQ(transfers[0].length, 1);
    EXPECT_EQ(transfers[0].timeout, 500);
    auto state = world.board(board);
    EXPECT_EQ(state->opens, state->closes);
}

INSTANTIATE_TEST_SUITE_P(Bytes, VarnholtVoltage,
                         ::testing::Values(VoltageCase{20, "kein Target angeschlossen", false},
                                           VoltageCase{21, "Target falsch angeschlossen", false},
                                           VoltageCase{26, "Target falsch angeschlossen", false},
                                           VoltageCase{27, "kein Target angeschlossen", false},
                                           VoltageCase{28, "Target angeschlossen (2,80 V)", true},
                                           VoltageCase{50, "Target angeschlossen (5,00 V)", true}),
                         [](const auto& info) {
                             return "Byte" + std::to_string(info.param.tenths);
                         });

TEST_F(VarnholtProbe, AtTheFastestSpeedSendsExactlyTheseRequests) {
    tick();
    EXPECT_EQ(probeLines(), (std::vector<QString>{kAt5V, trying("3 Mhz", "OK"),
                                                  QStringLiteral("Device ID: 0x1E,0x93,0x07")}));
    struct Expected {
        int request, value, index, length, timeout;
    };
    const Expected expected[] = {
        {FUNC_GET_VOLTAGE, 0, 0, 1, 500},         {FUNC_SET_ISP_SPEED, 7, 0, 1, 500},
        {USBASP_FUNC_CONNECT, 0, 0, 1, 500},      {USBASP_FUNC_ENABLEPROG, 0, 0, 1, 500},
        {USBASP_FUNC_TRANSMIT, 0x30, 0, 4, 5000}, {USBASP_FUNC_TRANSMIT, 0x30, 1, 4, 5000},
        {USBASP_FUNC_TRANSMIT, 0x30, 2, 4, 5000}, {USBASP_FUNC_DISCONNECT, 0, 0, 1, 500},
    };
    const auto transfers = world.transfers(board);
    ASSERT_EQ(transfers.size(), std::size(expected));
    for (std::size_t i = 0; i < transfers.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(transfers[i].requestType, 0xC0);
        EXPECT_EQ(transfers[i].request, expected[i].request);
        EXPECT_EQ(transfers[i].value, expected[i].value);
        EXPECT_EQ(transfers[i].index, expected[i].index);
        EXPECT_EQ(transfers[i].length, expected[i].length);
        EXPECT_EQ(transfers[i].timeout, expected[i].timeout);
    }
    EXPECT_EQ(main().cbType->currentText(), "m8");
    EXPECT_FALSE(main().cbType->isEnabled());
    EXPECT_TRUE(main().acProgramm->isEnabled());
    EXPECT_TRUE(main().sbFuses->isEnabled());
    EXPECT_TRUE(main().sbLockBits->isEnabled());
    EXPECT_TRUE(main().DeviceAttatched);
    EXPECT_EQ(main().lbStatus->currentRow(), main().lbStatus->count() - 1);
}

TEST_F(VarnholtProbe, FiveTicksAfterTheIdentificationAddOneLine) {
    tick();
    const std::size_t before = lines().size();
    world.clearTransfers();
    for (std::uint8_t tenths : {50, 50, 49, 50, 33}) {
        target([&](simusb::Target& t) { t.voltage = tenths; });
        tick();
    }
    EXPECT_EQ(lines().size(), before + 1);
    EXPECT_EQ(lines().back(), "Target angeschlossen (3,30 V)");
    EXPECT_TRUE(speedsSent().empty()) << "the search runs once per attachment";
}

TEST_F(VarnholtProbe, ALowVoltageLineIsNotRepeated) {
    target([](simusb::Target& t) { t.voltage = 10; });
    tick();
    tick();
    EXPECT_EQ(probeLines(), std::vector<QString>{kNoTarget});
}

TEST_F(VarnholtProbe, ATargetThatAnswersOnlyAt375kHz) {
    target([](simusb::Target& t) { t.speedMask = 1u << 4; });
    tick();
    EXPECT_EQ(probeLines(),
              (std::vector<QString>{kAt5V, trying("3 Mhz", "fehlgeschlagen"),
                                    trying("1.5 Mhz", "fehlgeschlagen"),
                                    trying("750 khz", "fehlgeschlagen"), trying("375 khz", "OK"),
                                    QStringLiteral("Device ID: 0x1E,0x93,0x07")}));
    EXPECT_EQ(speedsSent(), (std::vector<int>{7, 6, 5, 4}));
    // A failed speed ends with one disconnect; the speed that worked with one.
    EXPECT_EQ(count(board, USBASP_FUNC_DISCONNECT), 4);
    EXPECT_EQ(main().cbType->currentText(), "m8");
}

TEST_F(VarnholtProbe, NoSpeedWorks) {
    target([](simusb::Target& t) { t.speedMask = 0; });
    tick();
    std::vector<QString> expected{kAt5V};
    for (const char* speed : kSpeedNames) expected.push_back(trying(speed, "fehlgeschlagen"));
    EXPECT_EQ(probeLines(), expected);
    EXPECT_EQ(speedsSent(), (std::vector<int>{7, 6, 5, 4, 3, 2, 1}));
    EXPECT_TRUE(main().DeviceAttatched);
    EXPECT_TRUE(dialogs.requests.empty());
    world.clearTransfers();
    tick();
    EXPECT_TRUE(speedsSent().empty()) << "searched again only after the voltage dropped";
}

TEST_F(VarnholtProbe, AnEnableRequestWithoutItsByteCountsAsFailed) {
    world.addFault(board,
                   {.request = USBASP_FUNC_ENABLEPROG, .error = simusb::kErrTimedOut, .count = 1});
    tick();
    EXPECT_EQ(probeLines(), (std::vector<QString>{kAt5V, trying("3 Mhz", "fehlgeschlagen"),
                                                  trying("1.5 Mhz", "OK"),
                                                  QStringLiteral("Device ID: 0x1E,0x93,0x07")}));
}

TEST_F(VarnholtProbe, AFailedVoltageRequestWritesNothing) {
    world.addFault(board,
                   {.request = FUNC_GET_VOLTAGE, .kind = simusb::FaultKind::Short, .shortBy = 1});
    tick();
    EXPECT_TRUE(probeLines().empty());
    EXPECT_EQ(requests(board), std::vector<int>{FUNC_GET_VOLTAGE});
    auto state = world.board(board);
    EXPECT_EQ(state->opens, state->closes);
}

struct SignatureCase {
    const char* name;
    std::uint8_t bytes[3];
    const char* line;
    const char* part;  // empty: rejected, nothing selected
};

void PrintTo(const SignatureCase& c, std::ostream* out) { *out << c.name; }

class VarnholtSignatureTest : public VarnholtProbe,
                              public ::testing::WithParamInterface<SignatureCase> {};

TEST_P(VarnholtSignatureTest, NeighbouringBytesMustDiffer) {
    const SignatureCase& c = GetParam();
    target([&](simusb::Target& t) { std::copy(c.bytes, c.bytes + 3, t.signature); });
    tick();
    const auto written = probeLines();
    ASSERT_GE(written.size(), 3u);
    EXPECT_EQ(written[1], trying("3 Mhz", "OK"));
    const QString accepted = QString::fromUtf8(c.line);
    if (*c.part != '\0') {
        EXPECT_EQ(written.size(), 3u);
        EXPECT_EQ(written[2], accepted);
        EXPECT_EQ(main().cbType->currentText(), c.part);
        EXPECT_FALSE(main().cbType->isEnabled());
        return;
    }
    // Every speed enters programming mode and reads the same bytes again.
    std::vector<QString> expected{kAt5V};
    for (const char* speed : kSpeedNames) {
        expected.push_back(trying(speed, "OK"));
        expected.push_back(accepted + "..fehlgeschlagen");
    }
    EXPECT_EQ(written, expected);
    EXPECT_EQ(main().cbType->currentIndex(), -1);
    EXPECT_TRUE(main().cbType->isEnabled());
    EXPECT_EQ(count(board, USBASP_FUNC_DISCONNECT), 14) << "two disconnects per speed";
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, VarnholtSignatureTest,
    ::testing::Values(
        SignatureCase{"OuterBytesEqual", {0x1E, 0x90, 0x1E}, "Device ID: 0x1E,0x90,0x1E", "odd"},
        SignatureCase{"FirstTwoEqual", {0x1E, 0x1E, 0x90}, "Device ID: 0x1E,0x1E,0x90", ""},
        SignatureCase{"NoAnswer", {0xFF, 0xFF, 0xFF}, "Device ID: 0xFF,0xFF,0xFF", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VarnholtProbe, ASignatureWithoutAPartFileSelectsNothing) {
    target([](simusb::Target& t) {
        t.signature[1] = 0x98;
        t.signature[2] = 0x01;
    });
    tick();
    EXPECT_EQ(probeLines().back(), "Device ID: 0x1E,0x98,0x01");
    EXPECT_EQ(main().cbType->currentIndex(), -1);
    EXPECT_TRUE(main().cbType->isEnabled());
    EXPECT_TRUE(main().DeviceAttatched);
}

// A part file that does not parse ends the tick without a message; the
// target counts as not yet probed, so the next tick searches again.
TEST_F(VarnholtProbe, AnUnreadablePartFileIsDroppedAndTheSearchRepeats) {
    folder.write("progdata/broken.xml", "<part><Signature>");
    target([](simusb::Target& t) { t.signature[1] = 0x98; });
    tick();
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_FALSE(main().DeviceAttatched);
    EXPECT_EQ(speedsSent(), std::vector<int>{7});
    auto state = world.board(board);
    EXPECT_EQ(state->opens, state->closes);
    world.clearTransfers();
    tick();
    EXPECT_EQ(speedsSent(), std::vector<int>{7});
}

TEST_F(VarnholtProbe, ReplugTheTargetSearchesAgainAndMaySelectAnotherPart) {
    tick();
    ASSERT_EQ(main().cbType->currentText(), "m8");
    target([](simusb::Target& t) { t.voltage = 20; });
    tick();
    EXPECT_EQ(lines().back(), kNoTarget);
    EXPECT_TRUE(main().cbType->isEnabled());
    EXPECT_FALSE(main().DeviceAttatched);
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

TEST_F(VarnholtProbe, WithoutAProgrammerTheTickDoesNothing) {
    world.unplug(board);
    main().WndCallback();
    const std::uint32_t opens = world.apiCalls(simusb::Api::Open);
    tick();
    EXPECT_EQ(world.apiCalls(simusb::Api::Open), opens);
    EXPECT_EQ(lines().back(), kNoProgrammer);
}

}  // namespace
