// The installation of the programmer firmware on the one board that answers
// with another firmware: the confirmation, the restart into the bootloader,
// the coded firmware file of the board's controller, the pages and the
// start of the new firmware.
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

TEST_F(VarnholtInstallation, AnsweredYesWritesThePagesAndTheBoardComesBackAsProgrammer) {
    writeFirmware("m8_USBasp_1.2.hex", image);
    offer();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].caption, "Korvalis Programmer");
    ASSERT_EQ(requests(board),
              (std::vector<int>{FUNC_TYPE, FUNC_START_BOOTLOADER, FUNC_TYPE, FUNC_GET_CONTROLLER,
                                FUNC_GET_PAGESIZE, FUNC_WRITE_PAGE, FUNC_WRITE_PAGE,
                                FUNC_WRITE_PAGE, FUNC_LEAVE_BOOT}));
    // The wait comes between the restart request and the new search.
    EXPECT_EQ(sleeps, std::vector<int>{3000});
    EXPECT_EQ(transfersAtSleep, 2u);

    // The two restarts have no data stage; InitTarget's three questions
    // ask for one, one and two bytes.
    const auto all = world.transfers(board);
    struct Asked {
        std::size_t at;
        int length;
    };
    for (const Asked& a : {Asked{1, 0}, Asked{8, 0}, Asked{2, 1}, Asked{3, 1}, Asked{4, 2}}) {
        SCOPED_TRACE(a.at);
        EXPECT_EQ(all[a.at].requestType, REQUEST_TYPE_IN);
        EXPECT_EQ(all[a.at].value, 0);
        EXPECT_EQ(all[a.at].index, 0);
        EXPECT_EQ(all[a.at].length, a.length);
        EXPECT_EQ(all[a.at].timeout, 5000);
    }
    const auto pages = pageWrites();
    ASSERT_EQ(pages.size(), 3u);
    for (unsigned p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(pages[p].value, p * kPageSize);
        EXPECT_EQ(pages[p].index, 0);
        EXPECT_EQ(pages[p].length, kPageSize);
        EXPECT_EQ(pages[p].timeout, 5000);
        EXPECT_EQ(pages[p].result, kPageSize);
    }
    const auto state = world.board(board);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), state->flash));
    EXPECT_TRUE(std::all_of(state->flash + image.size(), state->flash + 3 * kPageSize,
                            [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(state->opens, state->closes);
    EXPECT_EQ(main().ProgramBuffer, image);
    EXPECT_TRUE(messages().empty());

    // The run that offered ends on its own line; the board's return brings
    // the next.
    EXPECT_EQ(lines().back(), kNoProgrammer);
    EXPECT_EQ(firmware(), PROGRAMMER_TYPE_USBASP);
    main().WndCallback();
    EXPECT_EQ(lines().back(), kNewProgrammer);
    EXPECT_NE(main().Programmer, nullptr);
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

TEST_F(VarnholtInstallation, WithoutAFirmwareFileTheBoardStaysInItsBootloader) {
    writeFirmware("m88_USBasp_1.2.hex", image);
    writeFirmware("m8_Takt_1.0.hex", image);
    std::filesystem::create_directories(folder.path() / "data/m8_USBasp_dir.hex");
    offer();
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(pageWrites().empty());
    EXPECT_EQ(count(board, FUNC_LEAVE_BOOT), 0);
    EXPECT_EQ(firmware(), PROGRAMMER_TYPE_BOOTLOADER);
    // The bootloader answers too, so the next run offers once more.
    dialogs.answer(DialogButton::No);
    main().WndCallback();
    EXPECT_EQ(dialogs.requests.size(), 2u);
}

struct BadFileCase {
    const char* name;
    std::string content;  // coded
    const char* message;  // the start of the loader's message
};

void PrintTo(const BadFileCase& c, std::ostream* out) { *out << c.name; }

class VarnholtBadFile : public VarnholtInstallation,
                        public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(VarnholtBadFile, ShowsTheLoadersMessageWritesNoPageAndRestartsTheOldFirmware) {
    folder.write("data/m8_USBasp_1.2.hex", GetParam().content);
    offer();
    const auto shown = messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].startsWith(QString::fromUtf8(GetParam().message)))
        << shown[0].toStdString();
    EXPECT_TRUE(pageWrites().empty());
    EXPECT_EQ(requests(board).back(), FUNC_LEAVE_BOOT);
    EXPECT_EQ(firmware(), PROGRAMMER_TYPE_I2C_ADAPTER);
}

INSTANTIATE_TEST_SUITE_P(
    Files, VarnholtBadFile,
    ::testing::Values(
        BadFileCase{"NotARecord", korvalis::test::EncodeText("garbage\r\n:00000001FF\r\n"),
                    "Invalid hexfile, check if this is in Intel hex Format -1 garbage"},
        BadFileCase{"ExtendedAddress", korvalis::test::EncodeText(":020000040000FA\r\n"),
                    "Invalid hexfile, check if this is in Intel hex Format -2"},
        BadFileCase{"TooBigForAnATmega8",
                    korvalis::test::EncodeText(toIntelHex(Bytearray(6141, 0x11))),
                    "Hex file does not fit in Controller"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VarnholtInstallation, AnEmptyImageWritesNoPage) {
    writeFirmware("m8_USBasp_1.2.hex", {});
    offer();
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(pageWrites().empty());
    EXPECT_EQ(requests(board).back(), FUNC_LEAVE_BOOT);
}

TEST_F(VarnholtInstallation, AFailedPageEndsTheLoopButTheBoardIsStarted) {
    writeFirmware("m8_USBasp_1.2.hex", image);
    world.addFault(board, {.request = FUNC_WRITE_PAGE, .skip = 1, .count = 1});
    offer();
    EXPECT_EQ(pageWrites().size(), 2u);
    EXPECT_EQ(requests(board).back(), FUNC_LEAVE_BOOT);
    EXPECT_TRUE(messages().empty());
}

// A version-1 ATmega168 board takes files of the prefix "v1m168_" and
// images up to 14335 bytes.
TEST_F(VarnholtInstallation, TheControllerPrefixAndLimitFollowTheBoard) {
    world.edit([&](simusb::WorldState& s) {
        s.boards[board].controller = 13;
        s.boards[board].pageSize = 128;
    });
    writeFirmware("m168_USBasp_1.2.hex", pattern(10, 9));
    const Bytearray large = pattern(14335);
    writeFirmware("v1m168_USBasp_1.2.hex", large);
    offer();
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(pageWrites().size(), 112u);
    EXPECT_EQ(main().Controller_Str, "v1m168_");
    EXPECT_EQ(main().Version, 1);
    EXPECT_EQ(main().Controller, 3);
    const auto state = world.board(board);
    EXPECT_TRUE(std::equal(large.begin(), large.end(), state->flash));
}

TEST_F(VarnholtInstallation, ABoardAlreadyInItsBootloaderIsInstalledAsWell) {
    world.edit(
        [&](simusb::WorldState& s) { s.boards[board].firmware = PROGRAMMER_TYPE_BOOTLOADER; });
    writeFirmware("m8_USBasp_1.2.hex", image);
    offer();
    EXPECT_EQ(pageWrites().size(), 3u);
    EXPECT_EQ(firmware(), PROGRAMMER_TYPE_USBASP);
}

TEST_F(VarnholtInstallation, ABoardThatDoesNotComeBackEndsTheSequenceSilently) {
    writeFirmware("m8_USBasp_1.2.hex", image);
    world.edit([&](simusb::WorldState& s) { s.boards[board].restartDelayMs = 600000; });
    offer();
    EXPECT_EQ(requests(board), (std::vector<int>{FUNC_TYPE, FUNC_START_BOOTLOADER}));
    EXPECT_TRUE(messages().empty());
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
