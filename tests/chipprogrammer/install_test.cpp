// The installation of the programmer firmware as the window runs it: the
// confirmation, the loader's message boxes, the board's return as the
// programmer, and discovery runs inside the boxes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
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

const QString kInstalled = QStringLiteral("Programmierfirmware installiert");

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

    static QString missing(const char* pattern) {
        return QStringLiteral("Keine Programmierfirmware %1 im Ordner \"data\": die Installation "
                              "wird nicht angeboten")
            .arg(pattern);
    }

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
    // The installation says it is done; the board's return brings the next line.
    EXPECT_EQ(lines(), (std::vector<QString>{kNoProgrammer, kInstalled}));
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

// Without a file the board could take, nothing is asked or sent; one line
// says so, and further device changes add nothing.
TEST_F(VarnholtInstallation, WithoutAFirmwareFileNothingIsOfferedAndOneLineSaysSo) {
    writeFirmware("m8_Takt_1.0.hex", image);
    for (int run = 0; run < 3; ++run) offer();
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_EQ(lines(), (std::vector<QString>{kNoProgrammer, missing("*USBasp*.hex")}));
    for (int request : requests(board)) EXPECT_EQ(request, FUNC_TYPE);
    EXPECT_EQ(firmware(), PROGRAMMER_TYPE_I2C_ADAPTER);
}

// Only after the restart does the board tell its controller. Without that
// controller's file it stays in its bootloader, the user is told, and from
// then on the bootloader's own controller decides: nothing is offered again.
TEST_F(VarnholtInstallation, AFileOfAnotherControllerOnlyEndsInTheBootloaderAndIsNotOfferedAgain) {
    writeFirmware("m88_USBasp_1.2.hex", image);
    offer();
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(dialogs.requests[1].text,
              QStringLiteral("Für den Controller des Korvalis liegt keine Programmierfirmware "
                             "m8_USBasp*.hex im Ordner \"data\"; das Korvalis bleibt in seinem "
                             "Bootloader."));
    EXPECT_EQ(firmware(), PROGRAMMER_TYPE_BOOTLOADER);
    EXPECT_TRUE(pageWrites().empty());
    main().WndCallback();
    main().WndCallback();
    EXPECT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(lines(), (std::vector<QString>{kNoProgrammer, missing("m8_USBasp*.hex")}));
}

TEST_F(VarnholtInstallation, TheLoadersMessageIsAMessageBoxAndTheOutcomeFollows) {
    folder.write("data/m8_USBasp_1.2.hex", korvalis::test::EncodeText("garbage\r\n:00000001FF\r\n"));
    offer();
    ASSERT_EQ(dialogs.requests.size(), 3u);
    EXPECT_EQ(dialogs.requests[1].kind, korvalis::DialogKind::Error);
    EXPECT_TRUE(dialogs.requests[1].text.startsWith(
        "Invalid hexfile, check if this is in Intel hex Format\nZeile 1 der Datei " +
        folder.qpath() + "/data/m8_USBasp_1.2.hex ist kein Intel-HEX-Datensatz:\n"))
        << dialogs.requests[1].text.toStdString();
    EXPECT_EQ(dialogs.requests[2].text,
              QStringLiteral("Die Programmierfirmware %1 wurde nicht geschrieben; das Korvalis "
                             "startet wieder seine bisherige Firmware.")
                  .arg(folder.qpath() + "/data/m8_USBasp_1.2.hex"));
    EXPECT_TRUE(pageWrites().empty());
    EXPECT_EQ(requests(board).back(), FUNC_LEAVE_BOOT);
}

// Each way the installation can fail after "Yes" ends in a message box that
// says it; the board stays in its bootloader, from where it can be tried again.
struct FailureCase {
    const char* name;
    // Prepares the world, or the program folder, for the failure.
    std::function<void(simusb::World&, int board, const std::filesystem::path& programDir)> arrange;
    // The message, with "%1" for the program folder.
    QString message;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class VarnholtInstallationFailure : public VarnholtInstallation,
                                    public ::testing::WithParamInterface<FailureCase> {};

TEST_P(VarnholtInstallationFailure, IsShownAndTheBoardStaysInItsBootloader) {
    writeFirmware("m8_USBasp_1.2.hex", image);
    GetParam().arrange(world, board, folder.path());
    offer();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], GetParam().message.arg(folder.qpath()));
    EXPECT_EQ(dialogs.requests.back().kind, korvalis::DialogKind::Error);
    EXPECT_EQ(firmware(), PROGRAMMER_TYPE_BOOTLOADER);
    EXPECT_EQ(count(board, FUNC_LEAVE_BOOT), 0);
    EXPECT_EQ(lines(), std::vector<QString>{kNoProgrammer});
}

INSTANTIATE_TEST_SUITE_P(
    Ends, VarnholtInstallationFailure,
    ::testing::Values(
        FailureCase{"NoBootloader",
                    [](simusb::World& world, int board, const std::filesystem::path&) {
                        world.edit([&](simusb::WorldState& s) {
                            s.boards[board].restartDelayMs = 600000;
                        });
                    },
                    QStringLiteral("Das Korvalis hat sich nicht in seinem Bootloader gemeldet; "
                                   "die Programmierfirmware wurde nicht installiert.")},
        FailureCase{"PageWriteFailed",
                    [](simusb::World& world, int board, const std::filesystem::path&) {
                        world.addFault(board, {.request = FUNC_WRITE_PAGE,
                                               .skip = 2,
                                               .count = 1,
                                               .message = "broken pipe"});
                    },
                    QStringLiteral("Das Schreiben der Seite 2 ist fehlgeschlagen (broken pipe "
                                   "-32); das Korvalis bleibt in seinem Bootloader. Installieren "
                                   "Sie die Programmierfirmware erneut.")}),
    [](const auto& info) { return std::string(info.param.name); });

// A link to nothing is no firmware file: nothing is offered for it.
TEST_F(VarnholtInstallation, ADanglingLinkIsNoFirmwareFile) {
    std::filesystem::create_directories(folder.path() / "data");
    std::filesystem::create_symlink(folder.path() / "nowhere.hex",
                                    folder.path() / "data/m8_USBasp_1.2.hex");
    offer();
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_EQ(lines(), (std::vector<QString>{kNoProgrammer, missing("*USBasp*.hex")}));
    EXPECT_TRUE(pageWrites().empty());
    EXPECT_EQ(firmware(), PROGRAMMER_TYPE_I2C_ADAPTER);
}

// Nothing written is a failure in a box, not an installation. A board the
// installation restarted starts the firmware it had; one that was already
// in its bootloader stays there, and the box says which.
struct NothingCase {
    const char* name;
    std::uint16_t pageSize;
    std::string file;  // coded
    bool loaderMessage;
    // The box for a board restarted from another firmware and for one that
    // was in its bootloader; "%1": the firmware file.
    QString restarted;
    QString inBootloader;
};

void PrintTo(const NothingCase& c, std::ostream* out) { *out << c.name; }

class VarnholtNothingToWrite
    : public VarnholtInstallation,
      public ::testing::WithParamInterface<std::tuple<NothingCase, bool>> {};

TEST_P(VarnholtNothingToWrite, IsAFailureAndNotInstalled) {
    const auto& [c, alreadyInBootloader] = GetParam();
    world.edit([&](simusb::WorldState& s) {
        s.boards[board].pageSize = c.pageSize;
        if (alreadyInBootloader) s.boards[board].firmware = PROGRAMMER_TYPE_BOOTLOADER;
    });
    folder.write("data/m8_USBasp_1.2.hex", c.file);
    offer();
    ASSERT_EQ(dialogs.requests.size(), c.loaderMessage ? 3u : 2u);
    EXPECT_EQ(dialogs.requests.back().kind, korvalis::DialogKind::Error);
    EXPECT_EQ(dialogs.requests.back().text,
              (alreadyInBootloader ? c.inBootloader : c.restarted)
                  .arg(folder.qpath() + "/data/m8_USBasp_1.2.hex"));
    EXPECT_EQ(lines(), std::vector<QString>{kNoProgrammer});
    EXPECT_TRUE(pageWrites().empty());
    if (alreadyInBootloader) {
        EXPECT_EQ(count(board, FUNC_LEAVE_BOOT), 0);
        EXPECT_EQ(firmware(), PROGRAMMER_TYPE_BOOTLOADER);
    } else {
        EXPECT_EQ(requests(board).back(), FUNC_LEAVE_BOOT);
        EXPECT_EQ(firmware(), PROGRAMMER_TYPE_I2C_ADAPTER);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VarnholtNothingToWrite,
    ::testing::Combine(
        ::testing::Values(
            NothingCase{"OnlyTheEndRecord", kPageSize, korvalis::test::EncodeText(toIntelHex({})),
                        false,
                        QStringLiteral("Die Programmierfirmware %1 enthält keine Daten; es wurde "
                                       "keine Seite geschrieben, und das Korvalis startet wieder "
                                       "seine bisherige Firmware."),
                        QStringLiteral("Die Programmierfirmware %1 enthält keine Daten; es wurde "
                                       "keine Seite geschrieben, und das Korvalis bleibt in "
                                       "seinem Bootloader.")},
            NothingCase{"PageSizeZero", 0, korvalis::test::EncodeText(toIntelHex(pattern(150))),
                        false,
                        QStringLiteral("Der Bootloader des Korvalis meldet die Seitengröße 0; es "
                                       "wurde keine Seite geschrieben, und das Korvalis startet "
                                       "wieder seine bisherige Firmware."),
                        QStringLiteral("Der Bootloader des Korvalis meldet die Seitengröße 0; es "
                                       "wurde keine Seite geschrieben, und das Korvalis bleibt in "
                                       "seinem Bootloader.")},
            NothingCase{"LoadFailed", kPageSize,
                        korvalis::test::EncodeText("garbage\r\n:00000001FF\r\n"), true,
                        QStringLiteral("Die Programmierfirmware %1 wurde nicht geschrieben; das "
                                       "Korvalis startet wieder seine bisherige Firmware."),
                        QStringLiteral("Die Programmierfirmware %1 wurde nicht geschrieben; das "
                                       "Korvalis bleibt in seinem Bootloader.")}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "_AlreadyInItsBootloader" : "_FromAnotherFirmware");
    });

// A plain USBasp beside the board, ahead of it on the bus or behind: the
// installation writes the board it restarted, and the board comes back as
// the programmer.
class VarnholtBesideUsbasp : public VarnholtInstallation,
                             public ::testing::WithParamInterface<bool> {};

TEST_P(VarnholtBesideUsbasp, InstallsTheBoardItRestarted) {
    writeFirmware("m8_USBasp_1.2.hex", image);
    const int usbasp = world.addPlainUsbasp();
    if (GetParam()) {
        // Plugged in again, the board comes behind the USBasp.
        world.unplug(board);
        main().WndCallback();
        world.plug(board);
    }
    offer();
    ASSERT_EQ(dialogs.requests.size(), 1u) << dialogs.texts().back().toStdString();
    EXPECT_EQ(pageWrites().size(), 3u);
    EXPECT_EQ(firmware(), PROGRAMMER_TYPE_USBASP);
    EXPECT_EQ(lines().back(), kInstalled);
    main().WndCallback();  // the board's return
    const auto all = lines();
    EXPECT_EQ(std::vector<QString>(all.end() - 2, all.end()),
              (std::vector<QString>{kNewProgrammer, kSeveral}));
    for (const auto& t : world.transfers(usbasp)) EXPECT_EQ(t.request, FUNC_TYPE);
}

INSTANTIATE_TEST_SUITE_P(Orders, VarnholtBesideUsbasp, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Ahead" : "Behind"; });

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
    // While it was there, avrdude could have opened either board.
    ASSERT_EQ(lines(), (std::vector<QString>{kNoProgrammer, kNewProgrammer, kSeveral, kInstalled}));
    EXPECT_EQ(world.board(board)->firmware, PROGRAMMER_TYPE_USBASP);
    const std::uint32_t opens = world.apiCalls(simusb::Api::Open);
    main().IdleTimerTimer();
    EXPECT_EQ(world.apiCalls(simusb::Api::Open), opens);
}

// Device changes while the question or the installation is open ask nothing
// more: the board that is being asked, or is in its bootloader for the
// installation, is still the one board that answers.
TEST_F(VarnholtNestedRun, TheQuestionIsNotAskedASecondTime) {
    struct Case {
        const char* name;
        std::string file;  // coded
        DialogButton answer;
        korvalis::DialogKind changeDuring;
    };
    const Case cases[] = {
        {"question answered No", korvalis::test::EncodeText(toIntelHex(image)), DialogButton::No,
         korvalis::DialogKind::Confirmation},
        {"question answered Yes", korvalis::test::EncodeText(toIntelHex(image)), DialogButton::Yes,
         korvalis::DialogKind::Confirmation},
        {"the loader's message", korvalis::test::EncodeText("garbage\r\n:00000001FF\r\n"),
         DialogButton::Yes, korvalis::DialogKind::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write("data/m8_USBasp_1.2.hex", c.file);
        world.edit([&](simusb::WorldState& s) {
            s.boards[board].firmware = PROGRAMMER_TYPE_I2C_ADAPTER;
        });
        int questions = 0;
        int changes = 0;
        previous_ = korvalis::setDialogAnswerer([&](const korvalis::DialogRequest& r) {
            if (r.kind == korvalis::DialogKind::Confirmation) ++questions;
            if (r.kind == c.changeDuring && changes < 2) {
                ++changes;
                main().WndCallback();
                main().WndCallback();
            }
            return r.kind == korvalis::DialogKind::Confirmation ? c.answer : DialogButton::Ok;
        });
        offer();
        EXPECT_GE(changes, 1);
        EXPECT_EQ(questions, 1);
    }
}

TEST_F(VarnholtNestedRun, WhileTheLoaderShowsItsMessage) {
    folder.write("data/m8_USBasp_1.2.hex", korvalis::test::EncodeText("garbage\r\n"));
    leaveDuring(korvalis::DialogKind::Error);
    offer();
    ASSERT_NE(opensAfterNestedRun, 0u);
    EXPECT_EQ(world.apiCalls(simusb::Api::Open), opensAfterNestedRun);
    EXPECT_EQ(count(board, FUNC_LEAVE_BOOT), 0);
}

}  // namespace
