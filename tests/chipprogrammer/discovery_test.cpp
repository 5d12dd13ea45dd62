// Board discovery against the simulated world: the status lines, the
// current programmer, the counting rules of the installation offer and the
// records of boards that left.
#include <gtest/gtest.h>

#include "board/boardprotocol.h"
#include "programmertest.h"
#include "usbaspprotocol.h"

namespace {

using namespace board;
using namespace programmertest;
using korvalis::DialogButton;

class VarnholtDiscovery : public ProgrammerTest {
protected:
    // Which board the probe talks to: the one that got the voltage request.
    std::vector<int> probedBoards(std::initializer_list<int> boards) {
        world.clearTransfers();
        main().IdleTimerTimer();
        std::vector<int> out;
        for (int id : boards) {
            if (count(id, usbasp::FUNC_GET_VOLTAGE) > 0) out.push_back(id);
        }
        return out;
    }

    bool offered() const { return !dialogs.requests.empty(); }
};

TEST_F(VarnholtDiscovery, WithoutABoardOneLineStandsAndIsNotRepeated) {
    start();
    EXPECT_EQ(lines(), std::vector<QString>{kNoProgrammer});
    main().WndCallback();
    main().WndCallback();
    EXPECT_EQ(lines(), std::vector<QString>{kNoProgrammer});
    EXPECT_EQ(main().lbStatus->currentRow(), 0);
    EXPECT_EQ(main().Programmer, nullptr);
    EXPECT_FALSE(offered());
}

TEST_F(VarnholtDiscovery, AProgrammerBoardIsFoundOnceAndStaysTheProgrammer) {
    const int id = world.addProgrammer();
    start();
    EXPECT_EQ(lines(), std::vector<QString>{kNewProgrammer});
    main().WndCallback();
    main().WndCallback();
    EXPECT_EQ(lines(), std::vector<QString>{kNewProgrammer});
    // Every type request of the three runs: vendor IN 254, value 0, index 0,
    // one byte, 5000 ms.
    int typeRequests = 0;
    for (const auto& t : world.transfers(id)) {
        if (t.request != FUNC_TYPE) continue;
        ++typeRequests;
        EXPECT_EQ(t.requestType, 0xC0);
        EXPECT_EQ(t.value, 0);
        EXPECT_EQ(t.index, 0);
        EXPECT_EQ(t.length, 1);
        EXPECT_EQ(t.timeout, 5000);
    }
    EXPECT_EQ(typeRequests, 3);
    EXPECT_EQ(probedBoards({id}), std::vector<int>{id});
    auto state = world.board(id);
    EXPECT_EQ(state->opens, state->closes);
    EXPECT_FALSE(offered());
}

TEST_F(VarnholtDiscovery, UnpluggingAndReplugging) {
    const int id = world.addProgrammer();
    start();
    world.unplug(id);
    main().WndCallback();
    EXPECT_EQ(lines(), (std::vector<QString>{kNewProgrammer, kNoProgrammer}));
    EXPECT_EQ(main().Programmer, nullptr);
    world.plug(id);
    main().WndCallback();
    EXPECT_EQ(lines(), (std::vector<QString>{kNewProgrammer, kNoProgrammer, kNewProgrammer}));
    EXPECT_EQ(probedBoards({id}), std::vector<int>{id});
}

TEST_F(VarnholtDiscovery, OfTwoNewProgrammersTheLaterInWalkOrderWins) {
    const int first = world.addProgrammer();
    const int second = world.addProgrammer();
    start();
    EXPECT_EQ(lines(), std::vector<QString>{kNewProgrammer});
    EXPECT_EQ(probedBoards({first, second}), std::vector<int>{second});
}

TEST_F(VarnholtDiscovery, AnotherProgrammerDoesNotReplaceTheCurrentOne) {
    const int first = world.addProgrammer();
    start();
    const int second = world.addProgrammer();
    main().WndCallback();
    EXPECT_EQ(lines(), std::vector<QString>{kNewProgrammer});
    EXPECT_EQ(probedBoards({first, second}), std::vector<int>{first});
}

struct OfferCase {
    const char* name;
    std::vector<int> firmwares;  // 0: a plain USBasp that sends no type byte
    QString line;
    bool offer;
};

void PrintTo(const OfferCase& c, std::ostream* out) { *out << c.name; }

class VarnholtOffer : public VarnholtDiscovery, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(VarnholtOffer, FollowsTheCountOfAnsweringBoards) {
    for (int firmware : GetParam().firmwares) {
        const int id = world.addBoard(static_cast<std::uint8_t>(firmware == 0 ? 2 : firmware));
        if (firmware == 0) {
            world.edit(
                [&](simusb::WorldState& s) { s.boards[id].typeReply = simusb::TypeReply::NoData; });
        }
    }
    start();
    EXPECT_EQ(lines(), std::vector<QString>{GetParam().line});
    ASSERT_EQ(offered(), GetParam().offer);
    if (!GetParam().offer) return;
    ASSERT_EQ(dialogs.requests.size(), 1u);
    const korvalis::DialogRequest& ask = dialogs.requests[0];
    EXPECT_EQ(ask.kind, korvalis::DialogKind::Confirmation);
    EXPECT_EQ(ask.caption, "Korvalis Programmer");
    EXPECT_EQ(ask.text,
              QStringLiteral("Das angeschlossene Korvalis muss zuerst mit der Programmierfirmware "
                             "ausgestattet werden, solldies jetzt getan werden ?"));
    EXPECT_EQ(ask.buttons, (std::vector<DialogButton>{DialogButton::Yes, DialogButton::No}));
}

INSTANTIATE_TEST_SUITE_P(
    Boards, VarnholtOffer,
    ::testing::Values(OfferCase{"ProgrammerAndI2c", {2, 3}, kNewProgrammer, false},
                      OfferCase{"OneI2c", {3}, kNoProgrammer, true},
                      OfferCase{"OneBootloader", {1}, kNoProgrammer, true},
                      OfferCase{"OneUnknownFirmware", {12}, kNoProgrammer, true},
                      OfferCase{"I2cAndBitBanging", {3, 4}, kNoProgrammer, false},
                      OfferCase{"PlainUsbaspBesideI2c", {0, 3}, kNoProgrammer, true},
                      OfferCase{"PlainUsbaspAlone", {0}, kNoProgrammer, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VarnholtDiscovery, OtherDevicesArePassedOver) {
    const int other = world.addProgrammer();
    world.edit([&](simusb::WorldState& s) { s.boards[other].vendorId = AVRISPMKII_VENDOR_ID; });
    start();
    EXPECT_EQ(lines(), std::vector<QString>{kNoProgrammer});
    EXPECT_TRUE(world.transfers(other).empty());
    EXPECT_EQ(world.board(other)->opens, 0u);
}

struct AccessCase {
    const char* name;
    bool openFails;  // else the board refuses the type request
};

void PrintTo(const AccessCase& c, std::ostream* out) { *out << c.name; }

class VarnholtAccessError : public VarnholtDiscovery,
                            public ::testing::WithParamInterface<AccessCase> {
protected:
    void breakBoard(int id) {
        world.edit([&](simusb::WorldState& s) {
            if (GetParam().openFails) {
                s.boards[id].openFailures = -1;
            } else {
                s.boards[id].typeReply = simusb::TypeReply::Error;
            }
        });
    }
};

TEST_P(VarnholtAccessError, EndsTheRunAtOnce) {
    const int broken = world.addBoard(PROGRAMMER_TYPE_I2C_ADAPTER);
    const int after = world.addProgrammer();
    breakBoard(broken);
    start();
    EXPECT_EQ(lines(), std::vector<QString>{kNoAccess});
    EXPECT_TRUE(world.transfers(after).empty()) << "the rest of the list is not walked";
    EXPECT_EQ(main().Programmer, nullptr);
    EXPECT_FALSE(offered());
    if (GetParam().openFails) {
        EXPECT_TRUE(world.transfers(broken).empty());
    }
}

TEST_P(VarnholtAccessError, KeepsAProgrammerThatIsStillListed) {
    const int programmer = world.addProgrammer();
    start();
    const int broken = world.addBoard(PROGRAMMER_TYPE_I2C_ADAPTER);
    breakBoard(broken);
    main().WndCallback();
    EXPECT_EQ(lines(), (std::vector<QString>{kNewProgrammer, kNoAccess}));
    EXPECT_EQ(probedBoards({programmer}), std::vector<int>{programmer});
}

// The board that was the programmer leaves and another board fails in the
// same run: the run ends early, and the freed record of the programmer
// (whose address the new board's record may well reuse) is never opened.
TEST_P(VarnholtAccessError, DropsAProgrammerThatLeft) {
    const int programmer = world.addProgrammer();
    start();
    world.unplug(programmer);
    const int broken = world.addBoard(PROGRAMMER_TYPE_I2C_ADAPTER);
    breakBoard(broken);
    main().WndCallback();
    EXPECT_EQ(lines(), (std::vector<QString>{kNewProgrammer, kNoAccess}));
    EXPECT_EQ(main().Programmer, nullptr);
    const std::uint32_t opens = world.apiCalls(simusb::Api::Open);
    main().IdleTimerTimer();
    EXPECT_EQ(world.apiCalls(simusb::Api::Open), opens) << "the probe has no board";
    world.plug(programmer);
    world.edit([&](simusb::WorldState& s) { s.boards[broken].used = 0; });
    main().WndCallback();
    EXPECT_EQ(lines().back(), kNewProgrammer);
}

INSTANTIATE_TEST_SUITE_P(Failures, VarnholtAccessError,
                         ::testing::Values(AccessCase{"OpenFails", true},
                                           AccessCase{"TypeRequestStalls", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
