// The target probe without a window, against a programmer board with a
// simulated target: the voltage lines, the ISP speed search with its
// requests, the signature test, the points where events run and the errors
// of the identification.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "coretest.h"
#include "discovery.h"
#include "probe.h"
#include "usbaspprotocol.h"

namespace {

using namespace coretest;
using namespace usbasp;

const ::testing::Environment* const kLocale = ::testing::AddGlobalTestEnvironment(new GermanLocale);

const std::string kAt5V = "Target angeschlossen (5,00 V)";
const std::string kNoTarget = "kein Target angeschlossen";

std::string trying(const char* speed, const char* outcome) {
    return std::string("versuche ISP Geschwindigkeit ") + speed + ".." + outcome;
}

const char* const kSpeedNames[] = {"3 Mhz",     "1.5 Mhz",   "750 khz", "375 khz",
                                   "187.5 khz", "93.75 khz", "~1 khz"};

class Probe : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        board = world.addProgrammer();
        programmer = varnholt::discoverBoards({}).programmer;
        ASSERT_FALSE(programmer.empty());
        world.clearTransfers();
    }

    void target(const std::function<void(simusb::Target&)>& change) {
        world.edit([&](simusb::WorldState& s) { change(s.boards[board].target); });
    }

    varnholt::TickOutcome tick() { return probe.tick(programmer); }

    std::vector<int> speedsSent() {
        std::vector<int> out;
        for (const auto& t : world.transfers(board)) {
            if (t.request == FUNC_SET_ISP_SPEED) out.push_back(t.value);
        }
        return out;
    }

    // A status list with the window's rules: an added line equal to the
    // last is dropped; a replaced line takes the last one's place.
    void status(const std::string& line, bool add) {
        if (!add && !lines.empty()) {
            lines.back() = line;
        } else if (lines.empty() || lines.back() != line) {
            lines.push_back(line);
        }
    }

    struct Seen {
        std::string lastLine;
        int lastRequest;
    };

    int board = -1;
    board::BoardRef programmer;
    std::vector<std::string> lines;
    std::vector<Seen> eventPoints;
    std::vector<Signature> selected;
    std::function<void()> onSelect;
    // Runs at each point where the search lets events run, with its number.
    std::function<void(std::size_t point)> atEventPoint;
    varnholt::TargetProbe probe{{
        .status = [this](const std::string& line, bool add) { status(line, add); },
        .lastLine = [this]() -> std::optional<std::string> {
            if (lines.empty()) return std::nullopt;
            return lines.back();
        },
        .letEventsRun =
            [this] {
                const auto transfers = world.transfers(board);
                eventPoints.push_back({lines.empty() ? "" : lines.back(),
                                       transfers.empty() ? -1 : transfers.back().request});
                if (atEventPoint) atEventPoint(eventPoints.size() - 1);
            },
        .selectDevice =
            [this] {
                selected.push_back(probe.DeviceID);
                if (onSelect) onSelect();
            },
    }};
};

struct VoltageCase {
    std::uint8_t tenths;
    const char* line;
    bool search;
};

void PrintTo(const VoltageCase& c, std::ostream* out) { *out << int{c.tenths}; }

class ProbeVoltage : public Probe, public ::testing::WithParamInterface<VoltageCase> {};

TEST_P(ProbeVoltage, GivesItsLineAndSearchesOnlyFromTwoPointEight) {
    target([&](simusb::Target& t) { t.voltage = GetParam().tenths; });
    probe.DeviceAttatched = !GetParam().search;  // a low voltage clears it
    const varnholt::TickOutcome outcome = tick();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], GetParam().line);
    EXPECT_EQ(probe.DeviceAttatched, GetParam().search);
    EXPECT_EQ(speedsSent().empty(), !GetParam().search);
    EXPECT_EQ(outcome.releasePartChoice, !GetParam().search);
    if (!GetParam().search) {
        EXPECT_EQ(lines.size(), 1u);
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

INSTANTIATE_TEST_SUITE_P(Bytes, ProbeVoltage,
                         ::testing::Values(VoltageCase{20, "kein Target angeschlossen", false},
                                           VoltageCase{21, "Target falsch angeschlossen", false},
                                           VoltageCase{26, "Target falsch angeschlossen", false},
                                           VoltageCase{27, "kein Target angeschlossen", false},
                                           VoltageCase{28, "Target angeschlossen (2,80 V)", true},
                                           VoltageCase{50, "Target angeschlossen (5,00 V)", true}),
                         [](const auto& info) {
                             return "Byte" + std::to_string(info.param.tenths);
                         });

TEST_F(Probe, AtTheFastestSpeedSendsExactlyTheseRequests) {
    tick();
    EXPECT_EQ(lines, (std::vector<std::string>{kAt5V, trying("3 Mhz", "OK"),
                                               "Device ID: 0x1E,0x93,0x07"}));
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
    EXPECT_EQ(selected, (std::vector<Signature>{{0x1E, 0x93, 0x07}}));
    EXPECT_TRUE(probe.DeviceAttatched);
    auto state = world.board(board);
    EXPECT_EQ(state->opens, state->closes);
}

TEST_F(Probe, FiveTicksAfterTheIdentificationAddOneLine) {
    tick();
    const std::size_t before = lines.size();
    world.clearTransfers();
    for (std::uint8_t tenths : {50, 50, 49, 50, 33}) {
        target([&](simusb::Target& t) { t.voltage = tenths; });
        tick();
    }
    EXPECT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back(), "Target angeschlossen (3,30 V)");
    EXPECT_TRUE(speedsSent().empty()) << "the search runs once per attachment";
    EXPECT_EQ(selected.size(), 1u);
}

TEST_F(Probe, ATargetThatAnswersOnlyAt375kHz) {
    target([](simusb::Target& t) { t.speedMask = 1u << 4; });
    tick();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         kAt5V, trying("3 Mhz", "fehlgeschlagen"),
                         trying("1.5 Mhz", "fehlgeschlagen"), trying("750 khz", "fehlgeschlagen"),
                         trying("375 khz", "OK"), "Device ID: 0x1E,0x93,0x07"}));
    EXPECT_EQ(speedsSent(), (std::vector<int>{7, 6, 5, 4}));
    // A failed speed ends with one disconnect; the speed that worked with one.
    EXPECT_EQ(count(board, USBASP_FUNC_DISCONNECT), 4);
    EXPECT_EQ(selected.size(), 1u);
}

TEST_F(Probe, NoSpeedWorks) {
    target([](simusb::Target& t) { t.speedMask = 0; });
    tick();
    std::vector<std::string> expected{kAt5V};
    for (const char* speed : kSpeedNames) expected.push_back(trying(speed, "fehlgeschlagen"));
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(speedsSent(), (std::vector<int>{7, 6, 5, 4, 3, 2, 1}));
    EXPECT_TRUE(probe.DeviceAttatched);
    EXPECT_TRUE(selected.empty());
    world.clearTransfers();
    tick();
    EXPECT_TRUE(speedsSent().empty()) << "searched again only after the voltage dropped";
}

TEST_F(Probe, AnEnableRequestWithoutItsByteCountsAsFailed) {
    world.addFault(board,
                   {.request = USBASP_FUNC_ENABLEPROG, .error = simusb::kErrTimedOut, .count = 1});
    tick();
    EXPECT_EQ(lines, (std::vector<std::string>{kAt5V, trying("3 Mhz", "fehlgeschlagen"),
                                               trying("1.5 Mhz", "OK"),
                                               "Device ID: 0x1E,0x93,0x07"}));
}

TEST_F(Probe, AFailedVoltageRequestWritesNothing) {
    world.addFault(board,
                   {.request = FUNC_GET_VOLTAGE, .kind = simusb::FaultKind::Short, .shortBy = 1});
    const varnholt::TickOutcome outcome = tick();
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(outcome.releasePartChoice);
    EXPECT_EQ(requests(board), std::vector<int>{FUNC_GET_VOLTAGE});
    auto state = world.board(board);
    EXPECT_EQ(state->opens, state->closes);
}

struct SignatureCase {
    const char* name;
    std::uint8_t bytes[3];
    const char* line;
    bool accepted;
};

void PrintTo(const SignatureCase& c, std::ostream* out) { *out << c.name; }

class ProbeSignatureTest : public Probe, public ::testing::WithParamInterface<SignatureCase> {};

TEST_P(ProbeSignatureTest, NeighbouringBytesMustDiffer) {
    const SignatureCase& c = GetParam();
    target([&](simusb::Target& t) { std::copy(c.bytes, c.bytes + 3, t.signature); });
    tick();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], trying("3 Mhz", "OK"));
    if (c.accepted) {
        EXPECT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[2], c.line);
        EXPECT_EQ(selected, (std::vector<Signature>{{c.bytes[0], c.bytes[1], c.bytes[2]}}));
        return;
    }
    // Every speed enters programming mode and reads the same bytes again.
    std::vector<std::string> expected{kAt5V};
    for (const char* speed : kSpeedNames) {
        expected.push_back(trying(speed, "OK"));
        expected.push_back(std::string(c.line) + "..fehlgeschlagen");
    }
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(selected.empty());
    EXPECT_EQ(count(board, USBASP_FUNC_DISCONNECT), 14) << "two disconnects per speed";
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, ProbeSignatureTest,
    ::testing::Values(
        SignatureCase{"OuterBytesEqual", {0x1E, 0x90, 0x1E}, "Device ID: 0x1E,0x90,0x1E", true},
        SignatureCase{"FirstTwoEqual", {0x1E, 0x1E, 0x90}, "Device ID: 0x1E,0x1E,0x90", false},
        SignatureCase{"NoAnswer", {0xFF, 0xFF, 0xFF}, "Device ID: 0xFF,0xFF,0xFF", false}),
    [](const auto& info) { return std::string(info.param.name); });

// An error of the identification ends the tick without going further; the
// target counts as not yet probed, so the next tick searches again.
TEST_F(Probe, AnErrorOfTheIdentificationIsDroppedAndTheSearchRepeats) {
    onSelect = [] { throw std::runtime_error("broken.xml: cannot be read as XML"); };
    EXPECT_NO_THROW(tick());
    EXPECT_FALSE(probe.DeviceAttatched);
    EXPECT_EQ(speedsSent(), std::vector<int>{7});
    auto state = world.board(board);
    EXPECT_EQ(state->opens, state->closes);
    onSelect = nullptr;
    world.clearTransfers();
    tick();
    EXPECT_EQ(speedsSent(), std::vector<int>{7});
    EXPECT_TRUE(probe.DeviceAttatched);
}

// Pending events run once before the search and once per speed between
// its line and the connect request.
TEST_F(Probe, LetsPendingEventsRunAtTwoPoints) {
    target([](simusb::Target& t) { t.speedMask = 1u << 6; });
    tick();
    ASSERT_EQ(eventPoints.size(), 3u);
    EXPECT_EQ(eventPoints[0].lastLine, kAt5V);
    EXPECT_EQ(eventPoints[0].lastRequest, FUNC_GET_VOLTAGE);
    EXPECT_EQ(eventPoints[1].lastLine, "versuche ISP Geschwindigkeit 3 Mhz");
    EXPECT_EQ(eventPoints[1].lastRequest, FUNC_SET_ISP_SPEED);
    EXPECT_EQ(eventPoints[2].lastLine, "versuche ISP Geschwindigkeit 1.5 Mhz");
    EXPECT_EQ(eventPoints[2].lastRequest, FUNC_SET_ISP_SPEED);
}

// A programmer board that appears while a search lets events run (a
// device change) makes the search stop: its handle is the board before, and
// its end must not count as the new board's search. The next tick searches.
TEST_F(Probe, ABoardThatAppearsDuringTheSearchStopsItAndTheNextTickSearches) {
    struct Case {
        std::size_t point;     // the event point at which the board appears
        std::vector<int> speedsBefore;
    };
    for (const Case& c : {Case{0, {}}, Case{1, {7}}}) {
        SCOPED_TRACE(c.point);
        probe.DeviceAttatched = false;
        eventPoints.clear();
        selected.clear();
        world.clearTransfers();
        std::size_t transfersAtRestart = 0;
        atEventPoint = [&](std::size_t point) {
            if (point != c.point) return;
            probe.restart();
            transfersAtRestart = world.transfers(board).size();
        };
        target([](simusb::Target& t) { t.speedMask = 1u << 6; });
        tick();
        atEventPoint = nullptr;
        EXPECT_EQ(world.transfers(board).size(), transfersAtRestart) << "nothing sent after it";
        EXPECT_EQ(speedsSent(), c.speedsBefore);
        EXPECT_TRUE(selected.empty());
        EXPECT_FALSE(probe.DeviceAttatched);

        world.clearTransfers();
        tick();
        EXPECT_EQ(speedsSent(), (std::vector<int>{7, 6}));
        EXPECT_EQ(selected.size(), 1u);
        EXPECT_TRUE(probe.DeviceAttatched);
    }
}

// A tick asked for while a search lets events run (the timer goes on
// ticking through a long search) sends nothing and writes nothing: the
// search goes on alone and reads the signature once.
TEST_F(Probe, ATickInsideATickDoesNothing) {
    target([](simusb::Target& t) { t.speedMask = 1u << 5; });
    std::size_t nestedSent = 0;
    std::size_t nestedLines = 0;
    bool nested = false;
    atEventPoint = [&](std::size_t) {
        if (nested) return;
        EXPECT_TRUE(probe.busy());
        const std::size_t transfers = world.transfers(board).size();
        const std::size_t before = lines.size();
        nested = true;
        probe.tick(programmer);
        nested = false;
        nestedSent += world.transfers(board).size() - transfers;
        nestedLines += lines.size() - before;
    };
    tick();
    EXPECT_EQ(nestedSent, 0u);
    EXPECT_EQ(nestedLines, 0u);
    EXPECT_EQ(lines,
              (std::vector<std::string>{kAt5V, trying("3 Mhz", "fehlgeschlagen"),
                                        trying("1.5 Mhz", "fehlgeschlagen"),
                                        trying("750 khz", "OK"), "Device ID: 0x1E,0x93,0x07"}));
    EXPECT_EQ(count(board, USBASP_FUNC_TRANSMIT), 3);
    EXPECT_EQ(selected.size(), 1u);
    EXPECT_FALSE(probe.busy());
}

// A board pulled while the search lets events run, with no device change
// seen yet: the search ends at once, its speed line the one line it adds.
TEST_F(Probe, ASearchForABoardThatLeftEndsAtOnceWithOneLine) {
    target([](simusb::Target& t) { t.speedMask = 1u << 1; });
    std::size_t transfersWhenPulled = 0;
    atEventPoint = [&](std::size_t point) {
        if (point != 1) return;
        world.unplug(board);
        transfersWhenPulled = world.transfers(board).size();
    };
    tick();
    EXPECT_EQ(lines, (std::vector<std::string>{kAt5V, trying("3 Mhz", "fehlgeschlagen")}));
    EXPECT_EQ(eventPoints.size(), 2u);
    // The connect and enable requests found it gone; nothing more was tried.
    EXPECT_EQ(world.transfers(board).size(), transfersWhenPulled + 2);
    EXPECT_FALSE(probe.DeviceAttatched);
}

TEST_F(Probe, WithoutAProgrammerTheTickDoesNothing) {
    world.unplug(board);
    programmer = varnholt::discoverBoards(programmer).programmer;
    const std::uint32_t opens = world.apiCalls(simusb::Api::Open);
    tick();
    EXPECT_EQ(world.apiCalls(simusb::Api::Open), opens);
    EXPECT_TRUE(lines.empty());
}

// A programmer that left while the probe kept its record: the freed record
// is not opened even before the next discovery run.
TEST_F(Probe, AProgrammerThatLeftIsNotOpened) {
    world.unplug(board);
    board::refreshDeviceList();
    const std::uint32_t opens = world.apiCalls(simusb::Api::Open);
    tick();
    EXPECT_EQ(world.apiCalls(simusb::Api::Open), opens);
}

}  // namespace
