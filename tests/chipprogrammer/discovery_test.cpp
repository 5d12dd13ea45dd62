// Board discovery as the window shows it: the status lines, the board the
// probe then talks to, the installation offer and the access error.
#include <gtest/gtest.h>

#include "board/boardprotocol.h"
#include "gui/infodialog.h"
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
    EXPECT_TRUE(main().Programmer.empty());
    EXPECT_FALSE(offered());
}

TEST_F(VarnholtDiscovery, AProgrammerBoardIsFoundOnceAndTheProbeUsesIt) {
    const int id = world.addProgrammer();
    start();
    EXPECT_EQ(lines(), std::vector<QString>{kNewProgrammer});
    main().WndCallback();
    main().WndCallback();
    EXPECT_EQ(lines(), std::vector<QString>{kNewProgrammer});
    EXPECT_EQ(count(id, FUNC_TYPE), 3);
    EXPECT_EQ(probedBoards({id}), std::vector<int>{id});
    EXPECT_FALSE(offered());
}

// The first scan comes at once, while the info dialog's clock measurement
// is still held; its value arrives later.
TEST_F(VarnholtDiscovery, TheFirstScanAndTheWindowDoNotWaitForTheClockMeasurement) {
    world.addProgrammer();
    clock->counter = {1000, 1000 + 1'500'000'000ull};
    clock->hold();
    start();
    ASSERT_TRUE(clock->waitUntilHeld());
    EXPECT_EQ(lines(), std::vector<QString>{kNewProgrammer});
    EXPECT_TRUE(main().isVisible());
    ASSERT_NE(main().fInfo, nullptr);
    EXPECT_EQ(main().fInfo->lCPUValue->text(), TfInfo::kMeasuring);
    clock->release();
    ASSERT_TRUE(
        guitest::waitUntil([&] { return main().fInfo->lCPUValue->text() != TfInfo::kMeasuring; }));
    EXPECT_TRUE(main().fInfo->lCPUValue->text().endsWith(" Mhz"));
}

TEST_F(VarnholtDiscovery, UnpluggingAndReplugging) {
    const int id = world.addProgrammer();
    start();
    world.unplug(id);
    main().WndCallback();
    EXPECT_EQ(lines(), (std::vector<QString>{kNewProgrammer, kNoProgrammer}));
    EXPECT_TRUE(main().Programmer.empty());
    world.plug(id);
    main().WndCallback();
    EXPECT_EQ(lines(), (std::vector<QString>{kNewProgrammer, kNoProgrammer, kNewProgrammer}));
    EXPECT_EQ(probedBoards({id}), std::vector<int>{id});
}

TEST_F(VarnholtDiscovery, TheOneBoardWithAnotherFirmwareIsOfferedTheProgrammerFirmware) {
    world.addBoard(PROGRAMMER_TYPE_I2C_ADAPTER);
    folder.write("data/m8_USBasp_1.2.hex", "");
    start();
    EXPECT_EQ(lines(), std::vector<QString>{kNoProgrammer});
    ASSERT_EQ(dialogs.requests.size(), 1u);
    const korvalis::DialogRequest& ask = dialogs.requests[0];
    EXPECT_EQ(ask.kind, korvalis::DialogKind::Confirmation);
    EXPECT_EQ(ask.caption, "Korvalis Programmer");
    EXPECT_EQ(ask.text,
              QStringLiteral("Das angeschlossene Korvalis muss zuerst mit der Programmierfirmware "
                             "ausgestattet werden, solldies jetzt getan werden ?"));
    EXPECT_EQ(ask.buttons, (std::vector<DialogButton>{DialogButton::Yes, DialogButton::No}));
}

// Every firmware of the board gives the USBasp's strings, so avrdude could
// open the other board as well: the list says so.
TEST_F(VarnholtDiscovery, AProgrammerBesideAnotherBoardIsTakenWithoutAnOffer) {
    world.addBoard(PROGRAMMER_TYPE_I2C_ADAPTER);
    world.addProgrammer();
    start();
    EXPECT_EQ(lines(), (std::vector<QString>{kNewProgrammer, kSeveral}));
    EXPECT_FALSE(offered());
}

// The board that was the programmer leaves and another board cannot be
// opened in the same run: the access error is shown, and the freed record
// of the programmer is never opened by the probe.
TEST_F(VarnholtDiscovery, AnAccessErrorIsShownAndAProgrammerThatLeftIsDropped) {
    const int programmer = world.addProgrammer();
    start();
    world.unplug(programmer);
    const int broken = world.addBoard(PROGRAMMER_TYPE_I2C_ADAPTER);
    world.edit([&](simusb::WorldState& s) { s.boards[broken].openFailures = -1; });
    main().WndCallback();
    EXPECT_EQ(lines(), (std::vector<QString>{kNewProgrammer, kNoAccess}));
    EXPECT_TRUE(main().Programmer.empty());
    const std::uint32_t opens = world.apiCalls(simusb::Api::Open);
    main().IdleTimerTimer();
    EXPECT_EQ(world.apiCalls(simusb::Api::Open), opens) << "the probe has no board";
    EXPECT_FALSE(offered());
}

}  // namespace
