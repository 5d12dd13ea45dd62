// Board discovery without a window: the type requests, the programmer it
// keeps or takes, its status line, the counting rules of the installation
// offer and the records of boards that left.
#include <gtest/gtest.h>

#include "coretest.h"
#include "discovery.h"
#include "usbaspworlds.h"

namespace {

using namespace board;
using namespace coretest;
using varnholt::DiscoveryOutcome;
using varnholt::discoverBoards;

// The expected status lines, compared character for character with what discoverBoards returns, so
// any change to that wording must be made here as well.
const std::string kNoProgrammer = "kein Programmiergerät angeschlossen";
const std::string kNewProgrammer = "neues Programmiergerät gefunden";
const std::string kNoAccess = "Sie besitzen keine Zugriffsrechte um auf das Korvalis zuzugreifen";
const std::string kSeveral = "Mehrere USBasp-Geräte angeschlossen: Programmieren gesperrt";

// Each test gets its own world and folder from CoreTest, so board ids and recorded transfers start
// afresh and nothing carries over between tests.
class Discovery : public CoreTest {};

// An empty record passed in means discovery holds no programmer yet; with nothing listed it takes
// none and offers no installation.
TEST_F(Discovery, WithoutABoardNoProgrammerAndNoOffer) {
    const DiscoveryOutcome outcome = discoverBoards({});
    EXPECT_EQ(outcome.status, kNoProgrammer);
    EXPECT_TRUE(outcome.programmer.empty());
    EXPECT_TRUE(outcome.offerInstallation.empty());
}

TEST_F(Discovery, AProgrammerIsTakenOnceAndKeptSilently) {
    const int id = world.addProgrammer();
    DiscoveryOutcome outcome = discoverBoards({});
    EXPECT_EQ(outcome.status, kNewProgrammer);
    EXPECT_EQ(boardOf(outcome.programmer), id);
    // Clearing here keeps the first run's request and boardOf's first request out of the count
    // checked below.
    world.clearTransfers();
    for (int run = 0; run < 2; ++run) {
        // Feeding each run the record the previous run returned is how the window keeps a
        // programmer; a kept board yields no status, so no new line is shown.
        outcome = discoverBoards(outcome.programmer);
        EXPECT_EQ(outcome.status, std::nullopt);
        EXPECT_TRUE(outcome.offerInstallation.empty());
    }
    EXPECT_EQ(boardOf(outcome.programmer), id);
    // Every type request: vendor IN 254, value 0, index 0, one byte, 5000 ms;
    // the last one is boardOf's own.
    const auto transfers = world.transfers(id);
    // Traced: the two kept runs send one type request each and the closing boardOf sends one more,
    // so 2 + 1 = 3.
    ASSERT_EQ(transfers.size(), 3u);
    for (const auto& t : transfers) {
        EXPECT_EQ(t.request, FUNC_TYPE);
        EXPECT_EQ(t.requestType, 0xC0);
        EXPECT_EQ(t.value, 0);
        EXPECT_EQ(t.index, 0);
        EXPECT_EQ(t.length, 1);
        EXPECT_EQ(t.timeout, 5000);
    }
    auto state = world.board(id);
    // Equal counts mean every handle opened by discovery or by boardOf was closed again.
    EXPECT_EQ(state->opens, state->closes);
}

TEST_F(Discovery, AProgrammerThatLeftIsDroppedAndTakenAgainOnItsReturn) {
    const int id = world.addProgrammer();
    const DiscoveryOutcome first = discoverBoards({});
    world.unplug(id);
    // The run after the unplug drops the record rather than keeping a stale one, so the record it
    // returns is empty.
    const DiscoveryOutcome gone = discoverBoards(first.programmer);
    EXPECT_EQ(gone.status, kNoProgrammer);
    EXPECT_TRUE(gone.programmer.empty());
    world.plug(id);
    const DiscoveryOutcome back = discoverBoards(gone.programmer);
    EXPECT_EQ(back.status, kNewProgrammer);
    EXPECT_EQ(boardOf(back.programmer), id);
}

// A run that takes a programmer board other than the current one says it
// appeared, so its target is probed anew: the first board, the same board
// plugged in again (also without a run between), another in its place.
TEST_F(Discovery, ARunThatTakesAProgrammerBoardSaysItAppeared) {
    const int first = world.addProgrammer();
    DiscoveryOutcome outcome = discoverBoards({});
    EXPECT_TRUE(outcome.appeared);
    outcome = discoverBoards(outcome.programmer);
    EXPECT_FALSE(outcome.appeared) << "kept";

    // A run with the board gone returns no programmer and does not count as an appearance.
    world.unplug(first);
    outcome = discoverBoards(outcome.programmer);
    EXPECT_FALSE(outcome.appeared);
    world.plug(first);
    outcome = discoverBoards(outcome.programmer);
    EXPECT_TRUE(outcome.appeared) << "back after a run without it";

    // No run sees the board missing here, yet discovery must still treat the reattached device as
    // newly taken rather than as the kept one.
    world.unplug(first);
    world.plug(first);
    outcome = discoverBoards(outcome.programmer);
    EXPECT_TRUE(outcome.appeared) << "plugged in again between two runs";
    EXPECT_EQ(boardOf(outcome.programmer), first);

    world.unplug(first);
    // The second board gets a new id, so the check after the run shows discovery did not hand back
    // the first board's record.
    const int second = world.addProgrammer("m328p");
    outcome = discoverBoards(outcome.programmer);
    EXPECT_TRUE(outcome.appeared) << "another in its place";
    EXPECT_EQ(outcome.status, kNewProgrammer);
    EXPECT_EQ(boardOf(outcome.programmer), second);
}

// With no programmer held and two candidates, the one found last while walking the list is the one
// returned.
TEST_F(Discovery, OfTwoNewProgrammersTheLaterInWalkOrderWins) {
    world.addProgrammer();
    const int second = world.addProgrammer();
    const DiscoveryOutcome outcome = discoverBoards({});
    EXPECT_EQ(outcome.status, kNewProgrammer);
    EXPECT_EQ(boardOf(outcome.programmer), second);
}

// A held programmer that is still listed wins over a newcomer, and since nothing changed the
// status stays nullopt.
TEST_F(Discovery, AnotherProgrammerDoesNotReplaceTheCurrentOne) {
    const int first = world.addProgrammer();
    const DiscoveryOutcome before = discoverBoards({});
    world.addProgrammer();
    const DiscoveryOutcome after = discoverBoards(before.programmer);
    EXPECT_EQ(after.status, std::nullopt);
    EXPECT_EQ(boardOf(after.programmer), first);
}

// One row of the offer table: the boards listed by the type byte they answer, the status expected,
// and which board, if any, gets the installation offer.
struct OfferCase {
    const char* name;
    std::vector<int> firmwares;  // 0: a plain USBasp that sends no type byte
    std::string line;
    int offeredTo;  // index into firmwares; -1: no offer
};

void PrintTo(const OfferCase& c, std::ostream* out) { *out << c.name; }

class DiscoveryOffer : public Discovery, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(DiscoveryOffer, FollowsTheCountOfAnsweringBoards) {
    std::vector<int> ids;
    for (int firmware : GetParam().firmwares) {
        // Firmware 0 is built as a board with type byte 2 whose type reply is then made empty, so
        // it is listed but answers no type.
        const int id = world.addBoard(static_cast<std::uint8_t>(firmware == 0 ? 2 : firmware));
        if (firmware == 0) {
            world.edit(
                [&](simusb::WorldState& s) { s.boards[id].typeReply = simusb::TypeReply::NoData; });
        }
        ids.push_back(id);
    }
    const DiscoveryOutcome outcome = discoverBoards({});
    EXPECT_EQ(outcome.status, GetParam().line);
    if (GetParam().offeredTo < 0) {
        EXPECT_TRUE(outcome.offerInstallation.empty());
    } else {
        // The offered type is the board's own type byte; in OneUnknownFirmware, for example, it is
        // 12.
        EXPECT_EQ(boardOf(outcome.offerInstallation), ids[GetParam().offeredTo]);
        EXPECT_EQ(outcome.offeredType, GetParam().firmwares[GetParam().offeredTo]);
    }
}

// Read together, the rows show that an offer comes only when exactly one board answers with a type
// and it is not a programmer. I2cAndBitBanging has two answering boards and gets none. A plain
// USBasp does not count, so in PlainUsbaspBesideI2c the I2C board at index 1 is offered, while
// PlainUsbaspAlone gets no offer.
INSTANTIATE_TEST_SUITE_P(
    Boards, DiscoveryOffer,
    ::testing::Values(OfferCase{"ProgrammerAndI2c", {2, 3}, kNewProgrammer, -1},
                      OfferCase{"OneI2c", {3}, kNoProgrammer, 0},
                      OfferCase{"OneBootloader", {1}, kNoProgrammer, 0},
                      OfferCase{"OneUnknownFirmware", {12}, kNoProgrammer, 0},
                      OfferCase{"I2cAndBitBanging", {3, 4}, kNoProgrammer, -1},
                      OfferCase{"PlainUsbaspBesideI2c", {0, 3}, kNoProgrammer, 1},
                      OfferCase{"PlainUsbaspAlone", {0}, kNoProgrammer, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Discovery, OtherDevicesArePassedOver) {
    const int other = world.addProgrammer();
    // Once its vendor id is changed, the board is never opened and receives no request, so it
    // cannot become the programmer.
    world.edit([&](simusb::WorldState& s) { s.boards[other].vendorId = AVRISPMKII_VENDOR_ID; });
    const DiscoveryOutcome outcome = discoverBoards({});
    EXPECT_EQ(outcome.status, kNoProgrammer);
    EXPECT_TRUE(world.transfers(other).empty());
    EXPECT_EQ(world.board(other)->opens, 0u);
}

// One of two ways a board can fail during discovery; both must end in the access error.
struct AccessCase {
    const char* name;
    bool openFails;  // else the board refuses the type request
};

void PrintTo(const AccessCase& c, std::ostream* out) { *out << c.name; }

class DiscoveryAccessError : public Discovery, public ::testing::WithParamInterface<AccessCase> {
protected:
    // The world edit applies the failure chosen by the test parameter to the given board, either
    // at open or at the type request.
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

TEST_P(DiscoveryAccessError, EndsTheRunAtOnce) {
    // The broken board is added before the working programmer, so the walk reaches it first.
    const int broken = world.addBoard(PROGRAMMER_TYPE_I2C_ADAPTER);
    const int after = world.addProgrammer();
    breakBoard(broken);
    const DiscoveryOutcome outcome = discoverBoards({});
    EXPECT_EQ(outcome.status, kNoAccess);
    EXPECT_TRUE(world.transfers(after).empty()) << "the rest of the list is not walked";
    EXPECT_TRUE(outcome.programmer.empty());
    EXPECT_TRUE(outcome.offerInstallation.empty());
    // Only when the open fails can the broken board have no transfers; a stalled type request is
    // itself a transfer.
    if (GetParam().openFails) {
        EXPECT_TRUE(world.transfers(broken).empty());
    }
}

// An access error in a later run does not drop a programmer that is still listed.
TEST_P(DiscoveryAccessError, KeepsAProgrammerThatIsStillListed) {
    const int programmer = world.addProgrammer();
    const DiscoveryOutcome before = discoverBoards({});
    const int broken = world.addBoard(PROGRAMMER_TYPE_I2C_ADAPTER);
    breakBoard(broken);
    const DiscoveryOutcome outcome = discoverBoards(before.programmer);
    EXPECT_EQ(outcome.status, kNoAccess);
    EXPECT_EQ(boardOf(outcome.programmer), programmer);
}

// The board that was the programmer leaves and another board fails in the
// same run: the run ends early, and the freed record of the programmer
// (whose address the new board's record may well reuse) is not kept.
TEST_P(DiscoveryAccessError, DropsAProgrammerThatLeft) {
    const int programmer = world.addProgrammer();
    const DiscoveryOutcome before = discoverBoards({});
    world.unplug(programmer);
    const int broken = world.addBoard(PROGRAMMER_TYPE_I2C_ADAPTER);
    breakBoard(broken);
    const DiscoveryOutcome outcome = discoverBoards(before.programmer);
    EXPECT_EQ(outcome.status, kNoAccess);
    EXPECT_TRUE(outcome.programmer.empty());
    world.plug(programmer);
    // This edit on the broken board lets the next run complete; that run reports the returned
    // programmer as new, which shows the dropped record was not held.
    world.edit([&](simusb::WorldState& s) { s.boards[broken].used = 0; });
    EXPECT_EQ(discoverBoards(outcome.programmer).status, kNewProgrammer);
}

INSTANTIATE_TEST_SUITE_P(Failures, DiscoveryAccessError,
                         ::testing::Values(AccessCase{"OpenFails", true},
                                           AccessCase{"TypeRequestStalls", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// avrdude opens the first device that would do for it, whichever board the
// probe addresses: with more than one, or with one that is not the
// programmer, discovery says no run may start.
struct SeveralCase {
    const char* name;
    // The devices, in list order, that usbaspworlds::build puts into the world.
    std::vector<usbaspworlds::Device> devices;
    // The device avrdudeDevice is expected to report for the programmer discovery took.
    varnholt::AvrdudeDevice opens;
};

void PrintTo(const SeveralCase& c, std::ostream* out) { *out << c.name; }

class DiscoverySeveral : public Discovery, public ::testing::WithParamInterface<SeveralCase> {};

TEST_P(DiscoverySeveral, FlagsEveryDeviceAvrdudeCouldTakeInsteadOfTheProgrammer) {
    usbaspworlds::build(world, {GetParam().name, GetParam().devices, {}});
    const DiscoveryOutcome outcome = discoverBoards({});
    // Every case lists something discovery takes as its programmer, so a failure here means the
    // world was not built as the case assumes.
    ASSERT_EQ(outcome.status, kNewProgrammer);
    EXPECT_EQ(varnholt::avrdudeDevice(outcome.programmer), GetParam().opens);
    // Every result other than Programmer, whether Several or Other, must set the flag and produce
    // the line on this first run.
    const bool several = GetParam().opens != varnholt::AvrdudeDevice::Programmer;
    EXPECT_EQ(outcome.severalProgrammers, several);
    EXPECT_EQ(outcome.severalLine, several ? std::optional(kSeveral) : std::nullopt);
}

using D = usbaspworlds::Device;
using varnholt::AvrdudeDevice;
// OtherProduct is a device avrdude does not take, so alone beside the programmer it changes
// nothing; a plain USBasp ahead of or behind the programmer makes Several either way.
INSTANTIATE_TEST_SUITE_P(
    Devices, DiscoverySeveral,
    ::testing::Values(
        SeveralCase{"OneProgrammer", {D::Programmer}, AvrdudeDevice::Programmer},
        SeveralCase{"TwoProgrammers", {D::Programmer, D::Programmer}, AvrdudeDevice::Several},
        SeveralCase{"PlainUsbaspAhead", {D::PlainUsbasp, D::Programmer}, AvrdudeDevice::Several},
        SeveralCase{"PlainUsbaspBehind", {D::Programmer, D::PlainUsbasp}, AvrdudeDevice::Several},
        SeveralCase{"ADeviceAvrdudeDoesNotTake",
                    {D::OtherProduct, D::Programmer},
                    AvrdudeDevice::Programmer},
        SeveralCase{
            "OnlyAnotherDeviceWouldDo", {D::OldIds, D::OtherProduct}, AvrdudeDevice::Other}),
    [](const auto& info) { return std::string(info.param.name); });

// The line comes once while the devices stay, and again when they come
// back; the flag holds in every run.
TEST_F(Discovery, SaysOnceThatSeveralProgrammersAreAttached) {
    world.addProgrammer();
    const int usbasp = world.addPlainUsbasp();
    DiscoveryOutcome outcome = discoverBoards({});
    EXPECT_EQ(outcome.severalLine, kSeveral);
    for (int run = 0; run < 2; ++run) {
        // Passing the previous flag back is what makes the line appear only when the flag turns
        // true: false to true on the first run, then true to true with no line.
        outcome = discoverBoards(outcome.programmer, outcome.severalProgrammers);
        EXPECT_TRUE(outcome.severalProgrammers);
        EXPECT_EQ(outcome.severalLine, std::nullopt);
    }
    world.unplug(usbasp);
    // The flag clears in this run, so the next true brings the line back.
    outcome = discoverBoards(outcome.programmer, outcome.severalProgrammers);
    EXPECT_FALSE(outcome.severalProgrammers);
    world.plug(usbasp);
    outcome = discoverBoards(outcome.programmer, outcome.severalProgrammers);
    EXPECT_EQ(outcome.severalLine, kSeveral);
}

// Without a programmer that discovery took, the device avrdude would open
// (the one plain USBasp, say) carries no chip the probe identified.
TEST_F(Discovery, RefusesAvrdudeWithoutAProgrammer) {
    // Both cases run in one world: first nothing attached, then a plain USBasp added to that same
    // world.
    for (const bool plainUsbasp : {false, true}) {
        SCOPED_TRACE(plainUsbasp ? "a plain USBasp alone" : "nothing attached");
        if (plainUsbasp) world.addPlainUsbasp();
        const DiscoveryOutcome outcome = discoverBoards({});
        ASSERT_TRUE(outcome.programmer.empty());
        try {
            // requireOneUsbasp must throw, because nothing discovery took could anchor the device
            // avrdude would open.
            varnholt::requireOneUsbasp(outcome.programmer);
            ADD_FAILURE() << "refused";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(),
                         "Es ist kein Korvalis mit der Programmierfirmware angeschlossen; avrdude "
                         "würde ein Gerät ansprechen, dessen Controller nicht erkannt wurde. "
                         "Schließen Sie das Korvalis an und warten Sie, bis sein Controller "
                         "erkannt ist.");
        }
    }
}

TEST_F(Discovery, RefusesAvrdudeOnlyWhileItCouldOpenAnotherDevice) {
    const int first = world.addProgrammer();
    const DiscoveryOutcome outcome = discoverBoards({});
    // With only the programmer attached there is nothing else avrdude could open, so no error is
    // raised.
    EXPECT_NO_THROW(varnholt::requireOneUsbasp(outcome.programmer));
    world.addPlainUsbasp();
    try {
        varnholt::requireOneUsbasp(outcome.programmer);
        ADD_FAILURE() << "a plain USBasp beside the board";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "Es sind mehrere Geräte angeschlossen, die avrdude als USBasp öffnen würde; "
                     "es nähme das erste, nicht sicher das Korvalis, dessen Controller erkannt "
                     "wurde. Lassen Sie nur ein Programmiergerät angeschlossen.");
    }
    // The list is brought up to date first: a board that left counts no more.
    world.unplug(first);
    // The programmer's record is gone once the list is refreshed, and the remaining plain USBasp
    // is not it, so the call still throws.
    EXPECT_THROW(varnholt::requireOneUsbasp(outcome.programmer), std::runtime_error)
        << "the plain USBasp is not the programmer";
    // Only discovery's type requests reached a board.
    for (const auto& t : world.transfers()) EXPECT_EQ(t.request, FUNC_TYPE);
}

}  // namespace
