// The installation of the programmer firmware as the window runs it: the
// confirmation, the loader's message boxes, the board's return as the
// programmer, and discovery runs inside the boxes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "board/boardprotocol.h"
#include "encoder.h"
#include "hexfixture.h"
#include "programmertest.h"

namespace {

using namespace board;
using namespace programmertest;
using korvalis::Bytearray;
using korvalis::DialogButton;

constexpr std::uint16_t kPageSize = 64;

using hexfixture::pattern;
using hexfixture::toIntelHex;

class VarnholtInstallation : public ProgrammerTest {
protected:
    // An I2C adapter on an ATmega8 board. Its bootloader starts the
    // programmer firmware only when the flash begins with the installed
    // image, else the I2C adapter again.
    void SetUp() override {
        ProgrammerTest::SetUp();
        start();
        dialogs.answer(DialogButton::Yes);
        board = world.addBoard(PROGRAMMER_TYPE_I2C_ADAPTER);
        world.edit([&](simusb::WorldState& s) {
            simusb::Board& b = s.boards[board];
            b.controller = CONTROLLER_ATMEGA8;
            b.pageSize = kPageSize;
            b.defaultAppType = PROGRAMMER_TYPE_I2C_ADAPTER;
            b.flashRuleCount = 1;
            b.flashRules[0].address = 0;
            b.flashRules[0].length = 16;
            std::copy_n(image.begin(), 16, b.flashRules[0].bytes);
            b.flashRules[0].type = PROGRAMMER_TYPE_USBASP;
        });
        world.clearTransfers();
    }

    void writeFirmware(const std::string& name, const Bytearray& content) {
        folder.write("data/" + name, korvalis::test::EncodeText(toIntelHex(content)));
    }

    // A device change with the board plugged in: discovery offers the installation.
    void offer() { main().WndCallback(); }

    std::vector<simusb::Transfer> pageWrites() {
        std::vector<simusb::Transfer> out;
        for (const auto& t : world.transfers(board)) {
            if (t.request == FUNC_WRITE_PAGE && t.requestType == REQUEST_TYPE_OUT) out.push_back(t);
        }
        return out;
    }

    std::vector<QString> messages() {
        std::vector<QString> out;
        for (const auto& r : dialogs.requests) {
            if (r.kind != korvalis::DialogKind::Confirmation) out.push_back(r.text);
        }
        return out;
    }

    std::uint8_t firmware() { return world.board(board)->firmware; }

    Bytearray image = pattern(150);
    int board = -1;
};

TEST_F(VarnholtInstallation, AnsweredYesTheBoardComesBackAsProgrammer) {
    writeFirmware("m8_USBasp_1.2.hex", image);
    offer();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].caption, "Korvalis Programmer");
    EXPECT_EQ(sleeps, std::vector<int>{3000});
    EXPECT_EQ(transfersAtSleep, 2u) << "the wait follows the restart request";
    EXPECT_EQ(pageWrites().size(), 3u);
    EXPECT_TRUE(messages().empty());
    // The run that offered ends on its own line; the board's return brings
    // the next.
    EXPECT_EQ(lines().back(), kNoProgrammer);
    EXPECT_EQ(firmware(), PROGRAMMER_TYPE_USBASP);
    main().WndCallback();
    EXPECT_EQ(lines().back(), kNewProgrammer);
    EXPECT_FALSE(main().Programmer.empty());
}

TEST_F(VarnholtInstallation, AnsweredNoSendsNothing) {
    writeFirmware("m8_USBasp_1.2.hex", image);
    dialogs.answer(DialogButton::No);
    offer();
    EXPECT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(requests(board), std::vector<int>{FUNC_TYPE});
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(firmware(), PROGRAMMER_TYPE_I2C_ADAPTER);
}

// A board left in its bootloader answers too, so the next run offers once more.
TEST_F(VarnholtInstallation, WithoutAFirmwareFileTheOfferComesAgain) {
    offer();
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(firmware(), PROGRAMMER_TYPE_BOOTLOADER);
    dialogs.answer(DialogButton::No);
    main().WndCallback();
    EXPECT_EQ(dialogs.requests.size(), 2u);
}

TEST_F(VarnholtInstallation, TheLoadersMessageIsAMessageBox) {
    folder.write("data/m8_USBasp_1.2.hex", korvalis::test::EncodeText("garbage\r\n:00000001FF\r\n"));
    offer();
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(dialogs.requests[1].kind, korvalis::DialogKind::Information);
    EXPECT_TRUE(dialogs.requests[1].text.startsWith(
        "Invalid hexfile, check if this is in Intel hex Format -1 garbage"))
        << dialogs.requests[1].text.toStdString();
    EXPECT_TRUE(pageWrites().empty());
    EXPECT_EQ(requests(board).back(), FUNC_LEAVE_BOOT);
}

TEST_F(VarnholtInstallation, AFileThatCannotBeOpenedIsReportedAndNothingIsWritten) {
    std::filesystem::create_directories(folder.path() / "data");
    std::filesystem::create_symlink(folder.path() / "nowhere.hex",
                                    folder.path() / "data/m8_USBasp_1.2.hex");
    offer();
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(dialogs.requests[1].kind, korvalis::DialogKind::Error);
    EXPECT_TRUE(pageWrites().empty());
    EXPECT_EQ(count(board, FUNC_LEAVE_BOOT), 0);
    EXPECT_EQ(firmware(), PROGRAMMER_TYPE_BOOTLOADER);
}

// Discovery can run again inside any message box; a board that left
// meanwhile is not opened through its freed record.
class VarnholtNestedRun : public VarnholtInstallation {
protected:
    // Answers the boxes; inside the first box of `kind` the board leaves
    // and a device change runs discovery.
    void leaveDuring(korvalis::DialogKind kind) {
        previous_ = korvalis::setDialogAnswerer([this, kind](const korvalis::DialogRequest& r) {
            if (r.kind == kind && opensAfterNestedRun == 0) {
                world.unplug(board);
                main().WndCallback();
                opensAfterNestedRun = world.apiCalls(simusb::Api::Open);
            }
            return r.kind == korvalis::DialogKind::Confirmation ? DialogButton::Yes
                                                                : DialogButton::Ok;
        });
    }
    void TearDown() override {
        korvalis::setDialogAnswerer(std::move(previous_));
        VarnholtInstallation::TearDown();
    }

    std::uint32_t opensAfterNestedRun = 0;
    korvalis::DialogAnswerer previous_;
};

TEST_F(VarnholtNestedRun, WhileTheQuestionIsOpen) {
    writeFirmware("m8_USBasp_1.2.hex", image);
    leaveDuring(korvalis::DialogKind::Confirmation);
    offer();
    ASSERT_NE(opensAfterNestedRun, 0u);
    EXPECT_EQ(world.apiCalls(simusb::Api::Open), opensAfterNestedRun);
    EXPECT_TRUE(sleeps.empty());
}

// A programmer board that came during the question, and left again before
// the installation searched the bus, is not probed through its freed record.
TEST_F(VarnholtNestedRun, AProgrammerThatCameAndWentDuringTheQuestion) {
    writeFirmware("m8_USBasp_1.2.hex", image);
    int programmer = -1;
    previous_ = korvalis::setDialogAnswerer([&](const korvalis::DialogRequest&) {
        programmer = world.addProgrammer();
        main().WndCallback();
        world.unplug(programmer);
        return DialogButton::Yes;
    });
    offer();
    ASSERT_EQ(lines().back(), kNewProgrammer);
    EXPECT_EQ(world.board(board)->firmware, PROGRAMMER_TYPE_USBASP);
    const std::uint32_t opens = world.apiCalls(simusb::Api::Open);
    main().IdleTimerTimer();
    EXPECT_EQ(world.apiCalls(simusb::Api::Open), opens);
}

TEST_F(VarnholtNestedRun, WhileTheLoaderShowsItsMessage) {
    folder.write("data/m8_USBasp_1.2.hex", korvalis::test::EncodeText("garbage\r\n"));
    leaveDuring(korvalis::DialogKind::Information);
    offer();
    ASSERT_NE(opensAfterNestedRun, 0u);
    EXPECT_EQ(world.apiCalls(simusb::Api::Open), opensAfterNestedRun);
    EXPECT_EQ(count(board, FUNC_LEAVE_BOOT), 0);
}

}  // namespace
