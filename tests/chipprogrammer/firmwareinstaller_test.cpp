// The installation of the programmer firmware without a window: the restart
// into the bootloader, the wait, the bootloader's answers, the coded
// firmware file of the board's controller, the pages and the start of the
// new firmware, and how each sequence ends.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "board/boardprotocol.h"
#include "coretest.h"
#include "discovery.h"
#include "encoder.h"
#include "firmwareinstall.h"
#include "hexfixture.h"

namespace {

using namespace board;
using namespace coretest;
using korvalis::Bytearray;
using varnholt::InstallEnd;

constexpr std::uint16_t kPageSize = 64;

using hexfixture::pattern;
using hexfixture::toIntelHex;

class Installer : public CoreTest {
protected:
    // An I2C adapter on an ATmega8 board. Its bootloader starts the
    // programmer firmware only when the flash begins with the installed
    // image, else the I2C adapter again.
    void SetUp() override {
        CoreTest::SetUp();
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
    }

    void writeFirmware(const std::string& name, const Bytearray& content) {
        folder.write("data/" + name, korvalis::test::EncodeText(toIntelHex(content)));
    }

    // Discovery offers the board the firmware; the user agreed.
    InstallEnd install() {
        const board::BoardRef offered = varnholt::discoverBoards({}).offerInstallation;
        EXPECT_FALSE(offered.empty());
        world.clearTransfers();
        return installer.install(offered);
    }

    std::vector<simusb::Transfer> pageWrites() {
        std::vector<simusb::Transfer> out;
        for (const auto& t : world.transfers(board)) {
            if (t.request == FUNC_WRITE_PAGE && t.requestType == REQUEST_TYPE_OUT) out.push_back(t);
        }
        return out;
    }

    std::uint8_t firmware() { return world.board(board)->firmware; }

    Bytearray image = pattern(150);
    int board = -1;
    std::vector<std::string> messages;
    std::function<void()> duringMessage;
    std::vector<int> sleeps;
    std::size_t transfersAtSleep = 0;
    // Runs during the wait for the restart.
    std::function<void()> duringWait;
    varnholt::FirmwareInstaller installer{
        folder.path() / "data",
        {.showMessage =
             [this](const std::string& message) {
                 messages.push_back(message);
                 if (duringMessage) duringMessage();
             },
         .sleepFor =
             [this](int ms) {
                 sleeps.push_back(ms);
                 transfersAtSleep = world.transfers().size();
                 if (duringWait) duringWait();
             }}};
};

TEST_F(Installer, WritesThePagesAndStartsTheProgrammerFirmware) {
    writeFirmware("m8_USBasp_1.2.hex", image);
    EXPECT_EQ(install(), InstallEnd::Installed);
    ASSERT_EQ(requests(board),
              (std::vector<int>{FUNC_START_BOOTLOADER, FUNC_TYPE, FUNC_GET_CONTROLLER,
                                FUNC_GET_PAGESIZE, FUNC_WRITE_PAGE, FUNC_WRITE_PAGE,
                                FUNC_WRITE_PAGE, FUNC_LEAVE_BOOT}));
    // The wait comes between the restart request and the new search.
    EXPECT_EQ(sleeps, std::vector<int>{3000});
    EXPECT_EQ(transfersAtSleep, 1u);

    // The two restarts have no data stage; the bootloader's three answers
    // are one, one and two bytes.
    const auto all = world.transfers(board);
    struct Asked {
        std::size_t at;
        int length;
    };
    for (const Asked& a : {Asked{0, 0}, Asked{7, 0}, Asked{1, 1}, Asked{2, 1}, Asked{3, 2}}) {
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
    EXPECT_EQ(installer.ProgramBuffer, image);
    EXPECT_EQ(installer.PageSize, kPageSize);
    EXPECT_EQ(installer.Controller_Str, "m8_");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(firmware(), PROGRAMMER_TYPE_USBASP);
}

TEST_F(Installer, WithoutAFirmwareFileTheBoardStaysInItsBootloader) {
    writeFirmware("m88_USBasp_1.2.hex", image);
    writeFirmware("m8_Takt_1.0.hex", image);
    std::filesystem::create_directories(folder.path() / "data/m8_USBasp_dir.hex");
    EXPECT_EQ(install(), InstallEnd::NoFirmwareFile);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(pageWrites().empty());
    EXPECT_EQ(count(board, FUNC_LEAVE_BOOT), 0);
    EXPECT_EQ(firmware(), PROGRAMMER_TYPE_BOOTLOADER);
}

// What the offer knows before anything is sent: a bootloader says its
// controller, another firmware does not, so any controller's programmer
// firmware counts for it.
struct OfferCase {
    const char* name;
    std::uint8_t firmware;
    std::uint8_t controller;
    std::vector<std::string> files;
    bool installable;
    const char* pattern;
};

void PrintTo(const OfferCase& c, std::ostream* out) { *out << c.name; }

class InstallerOffer : public Installer, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(InstallerOffer, IsInstallableOnlyWithAFileTheBoardCanTake) {
    const OfferCase& c = GetParam();
    world.edit([&](simusb::WorldState& s) {
        s.boards[board].firmware = c.firmware;
        s.boards[board].controller = c.controller;
    });
    for (const std::string& name : c.files) writeFirmware(name, image);
    std::filesystem::create_directories(folder.path() / "data/m8_USBasp_dir.hex");
    const varnholt::DiscoveryOutcome outcome = varnholt::discoverBoards({});
    ASSERT_FALSE(outcome.offerInstallation.empty());
    EXPECT_EQ(outcome.offeredType, c.firmware);
    world.clearTransfers();
    const varnholt::OfferCheck check =
        installer.checkOffer(outcome.offerInstallation, outcome.offeredType);
    EXPECT_EQ(check.installable, c.installable);
    EXPECT_EQ(check.pattern, c.pattern);
    // Nothing that would restart the board is sent to find out.
    for (int request : requests(board)) {
        EXPECT_TRUE(request == FUNC_TYPE || request == FUNC_GET_CONTROLLER ||
                    request == FUNC_GET_PAGESIZE)
            << request;
    }
    EXPECT_EQ(firmware(), c.firmware);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, InstallerOffer,
    ::testing::Values(
        OfferCase{"AdapterWithoutFiles", PROGRAMMER_TYPE_I2C_ADAPTER, 1, {}, false,
                  "*USBasp*.hex"},
        OfferCase{"AdapterWithOtherFirmwaresOnly",
                  PROGRAMMER_TYPE_I2C_ADAPTER,
                  1,
                  {"m8_Takt_1.0.hex", "x_USBasp_1.0.hex", "m8_USBasp_1.2.txt"},
                  false,
                  "*USBasp*.hex"},
        OfferCase{"AdapterWithAnotherControllersFile", PROGRAMMER_TYPE_I2C_ADAPTER, 1,
                  {"m88_USBasp_1.2.hex"}, true, "m88_USBasp*.hex"},
        OfferCase{"AdapterWithAVersionedFile", PROGRAMMER_TYPE_I2C_ADAPTER, 1,
                  {"v1m168_USBasp_1.2.hex"}, true, "v1m168_USBasp*.hex"},
        OfferCase{"BootloaderWithItsFile", PROGRAMMER_TYPE_BOOTLOADER, 1,
                  {"m8_USBasp_1.2.hex"}, true, "m8_USBasp*.hex"},
        OfferCase{"BootloaderWithAnotherControllersFile", PROGRAMMER_TYPE_BOOTLOADER, 1,
                  {"m88_USBasp_1.2.hex", "v1m8_USBasp_1.2.hex"}, false, "m8_USBasp*.hex"},
        OfferCase{"VersionedBootloader", PROGRAMMER_TYPE_BOOTLOADER, 13,
                  {"m168_USBasp_1.2.hex"}, false, "v1m168_USBasp*.hex"},
        OfferCase{"BootloaderOfAnUnknownController", PROGRAMMER_TYPE_BOOTLOADER, 7,
                  {"m8_USBasp_1.2.hex"}, false, "*USBasp*.hex"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadFileCase {
    const char* name;
    std::string content;  // coded
    const char* message;  // the start of the loader's message
};

void PrintTo(const BadFileCase& c, std::ostream* out) { *out << c.name; }

class InstallerBadFile : public Installer, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(InstallerBadFile, ShowsTheLoadersMessageWritesNoPageAndRestartsTheOldFirmware) {
    folder.write("data/m8_USBasp_1.2.hex", GetParam().content);
    EXPECT_EQ(install(), InstallEnd::LoadFailed);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with(GetParam().message)) << messages[0];
    EXPECT_TRUE(pageWrites().empty());
    EXPECT_EQ(requests(board).back(), FUNC_LEAVE_BOOT);
    EXPECT_EQ(firmware(), PROGRAMMER_TYPE_I2C_ADAPTER);
}

const char* const kRefused = "Invalid hexfile, check if this is in Intel hex Format\n";

INSTANTIATE_TEST_SUITE_P(
    Files, InstallerBadFile,
    ::testing::Values(
        BadFileCase{"NotARecord", korvalis::test::EncodeText("garbage\r\n:00000001FF\r\n"),
                    "Invalid hexfile, check if this is in Intel hex Format\nZeile 1 der Datei "},
        BadFileCase{"ExtendedAddress",
                    korvalis::test::EncodeText(":020000040000FA\r\n:00000001FF\r\n"),
                    "Invalid hexfile, check if this is in Intel hex Format\nZeile 1 der Datei "},
        BadFileCase{"WrongChecksum",
                    korvalis::test::EncodeText(":0100000055AB\r\n:00000001FF\r\n"),
                    "Invalid hexfile, check if this is in Intel hex Format\nZeile 1 der Datei "},
        BadFileCase{"NoEndRecord",
                    korvalis::test::EncodeText(toIntelHex(pattern(150), false)),
                    "Invalid hexfile, check if this is in Intel hex Format\nDer Datei "},
        BadFileCase{"TooBigForAnATmega8",
                    korvalis::test::EncodeText(toIntelHex(Bytearray(6141, 0x11))),
                    "Hex file does not fit in Controller"}),
    [](const auto& info) { return std::string(info.param.name); });

// The loader is the board tool's: its one message names the first bad line
// by its number, as it stands in the file, in the program's own texts.
TEST_F(Installer, TheLoadersMessageNamesTheFirstBadLineAndCountsTheOthers) {
    const std::string good = korvalis::test::EncodeText(toIntelHex(image, false));
    const std::string bad = korvalis::test::EncodeLine(":0100000055AB");
    folder.write("data/m8_USBasp_1.2.hex", good + bad + "\r\n" + bad + "\r\n" +
                                               korvalis::test::EncodeLine(":00000001FF") + "\r\n");
    EXPECT_EQ(install(), InstallEnd::LoadFailed);
    EXPECT_EQ(messages, std::vector<std::string>{
                            std::string(kRefused) + "Zeile 11 der Datei " +
                            (folder.path() / "data/m8_USBasp_1.2.hex").string() +
                            " hat eine falsche Prüfsumme:\n" + bad +
                            "\nDazu 1 weitere fehlerhafte Zeile(n)."});
    EXPECT_TRUE(pageWrites().empty());
    EXPECT_EQ(firmware(), PROGRAMMER_TYPE_I2C_ADAPTER);
}

// Blank lines, CR CR LF line ends and blanks around the lines are no fault.
TEST_F(Installer, AFileWithCrCrLfLineEndsAndBlanksIsInstalledWithoutAWord) {
    std::string file = "\xEF\xBB\xBF";
    for (char c : korvalis::test::EncodeText(toIntelHex(image))) {
        file += c == '\n' ? std::string(" \r\n") : std::string(1, c);
    }
    folder.write("data/m8_USBasp_1.2.hex", file + "\n\n");
    EXPECT_EQ(install(), InstallEnd::Installed);
    EXPECT_EQ(pageWrites().size(), 3u);
    EXPECT_EQ(messages, std::vector<std::string>{});
    EXPECT_EQ(firmware(), PROGRAMMER_TYPE_USBASP);
}

// Nothing written is no installation. A board this sequence restarted
// starts the firmware it had, which is still whole; a board that was
// already in its bootloader, perhaps over a half-written image left by an
// earlier installation, stays there.
struct NothingCase {
    const char* name;
    std::uint16_t pageSize;
    std::string file;  // coded
    InstallEnd end;
    bool loaderMessage;
};

void PrintTo(const NothingCase& c, std::ostream* out) { *out << c.name; }

class InstallerNothingToWrite
    : public Installer,
      public ::testing::WithParamInterface<std::tuple<NothingCase, bool>> {};

TEST_P(InstallerNothingToWrite, WritesNoPageAndLeavesTheBoardInTheFirmwareItHad) {
    const auto& [c, alreadyInBootloader] = GetParam();
    world.edit([&](simusb::WorldState& s) {
        s.boards[board].pageSize = c.pageSize;
        if (alreadyInBootloader) s.boards[board].firmware = PROGRAMMER_TYPE_BOOTLOADER;
    });
    folder.write("data/m8_USBasp_1.2.hex", c.file);
    EXPECT_EQ(install(), c.end);
    EXPECT_EQ(installer.AlreadyInBootloader, alreadyInBootloader);
    EXPECT_EQ(messages.size(), c.loaderMessage ? 1u : 0u);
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
    Cases, InstallerNothingToWrite,
    ::testing::Combine(
        ::testing::Values(
            NothingCase{"OnlyTheEndRecord", kPageSize,
                        korvalis::test::EncodeText(toIntelHex({})), InstallEnd::EmptyImage,
                        false},
            NothingCase{"PageSizeZero", 0, korvalis::test::EncodeText(toIntelHex(pattern(150))),
                        InstallEnd::NoPageSize, false},
            NothingCase{"LoadFailed", kPageSize,
                        korvalis::test::EncodeText("garbage\r\n:00000001FF\r\n"),
                        InstallEnd::LoadFailed, true}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "_AlreadyInItsBootloader" : "_FromAnotherFirmware");
    });

// After the restart the board comes back as a new device; a plain USBasp
// beside it, ahead of it on the bus or behind, keeps its place and is
// asked nothing.
class InstallerBesideUsbasp : public Installer, public ::testing::WithParamInterface<bool> {};

TEST_P(InstallerBesideUsbasp, TakesTheBoardItRestartedNotTheUsbasp) {
    const bool ahead = GetParam();
    writeFirmware("m8_USBasp_1.2.hex", image);
    const int usbasp = world.addPlainUsbasp();
    if (ahead) {
        // Plugged in again, the board comes behind the USBasp.
        world.unplug(board);
        board::refreshDeviceList();
        world.plug(board);
    }
    board::refreshDeviceList();
    ASSERT_EQ(libusb::usb_get_busses()->Devices->DevNum,
              world.board(ahead ? usbasp : board)->instance % 127 + 1);
    EXPECT_EQ(install(), InstallEnd::Installed);
    EXPECT_EQ(pageWrites().size(), 3u);
    EXPECT_EQ(firmware(), PROGRAMMER_TYPE_USBASP);
    EXPECT_TRUE(world.transfers(usbasp).empty());
}

INSTANTIATE_TEST_SUITE_P(Orders, InstallerBesideUsbasp, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Ahead" : "Behind"; });

// A device that came during the wait and is not in its bootloader is
// passed over; two in their bootloaders leave no way to tell which is the
// board, and neither is written.
TEST_F(Installer, OnlyTheOneDeviceThatCameInItsBootloaderIsTaken) {
    writeFirmware("m8_USBasp_1.2.hex", image);
    int came = -1;
    duringWait = [&] { came = world.addPlainUsbasp(); };
    EXPECT_EQ(install(), InstallEnd::Installed);
    EXPECT_EQ(requests(came), std::vector<int>{FUNC_TYPE}) << "asked whether it is a bootloader";
    EXPECT_EQ(firmware(), PROGRAMMER_TYPE_USBASP);

    world.edit([&](simusb::WorldState& s) {
        s.boards[came].used = 0;
        s.boards[board].firmware = PROGRAMMER_TYPE_I2C_ADAPTER;
        std::fill(std::begin(s.boards[board].flash), std::end(s.boards[board].flash), 0xFF);
    });
    duringWait = [&] { came = world.addBootloader(CONTROLLER_ATMEGA8, kPageSize); };
    EXPECT_EQ(install(), InstallEnd::BoardUnclear);
    EXPECT_TRUE(pageWrites().empty());
    for (int id : {board, came}) {
        EXPECT_EQ(count(id, FUNC_WRITE_PAGE) + count(id, FUNC_LEAVE_BOOT), 0) << id;
        EXPECT_EQ(world.board(id)->firmware, PROGRAMMER_TYPE_BOOTLOADER) << id;
    }
}

// A half-written image is not started: the board stays in its bootloader,
// where the installation can be run again.
TEST_F(Installer, AFailedPageEndsTheLoopAndTheBoardStaysInItsBootloader) {
    writeFirmware("m8_USBasp_1.2.hex", image);
    world.addFault(board,
                   {.request = FUNC_WRITE_PAGE, .skip = 1, .count = 1, .message = "broken pipe"});
    EXPECT_EQ(install(), InstallEnd::PageFailed);
    EXPECT_EQ(pageWrites().size(), 2u);
    EXPECT_EQ(count(board, FUNC_LEAVE_BOOT), 0);
    EXPECT_EQ(firmware(), PROGRAMMER_TYPE_BOOTLOADER);
    EXPECT_FALSE(installer.LastWrite.ok);
    EXPECT_EQ(installer.LastWrite.failedPage, 1u);
    EXPECT_EQ(installer.LastWrite.result, simusb::kErrPipe);
    EXPECT_EQ(installer.LastWrite.errorText, "broken pipe");
    EXPECT_TRUE(messages.empty());
}

// A version-1 ATmega168 board takes files of the prefix "v1m168_" and
// images up to 14335 bytes.
TEST_F(Installer, TheControllerPrefixAndLimitFollowTheBoard) {
    world.edit([&](simusb::WorldState& s) {
        s.boards[board].controller = 13;
        s.boards[board].pageSize = 128;
    });
    writeFirmware("m168_USBasp_1.2.hex", pattern(10, 9));
    const Bytearray large = pattern(14335);
    writeFirmware("v1m168_USBasp_1.2.hex", large);
    EXPECT_EQ(install(), InstallEnd::Installed);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(pageWrites().size(), 112u);
    EXPECT_EQ(installer.Controller_Str, "v1m168_");
    EXPECT_EQ(installer.Version, 1);
    EXPECT_EQ(installer.Controller, 3);
    const auto state = world.board(board);
    EXPECT_TRUE(std::equal(large.begin(), large.end(), state->flash));
}

TEST_F(Installer, ABoardAlreadyInItsBootloaderIsInstalledAsWell) {
    world.edit(
        [&](simusb::WorldState& s) { s.boards[board].firmware = PROGRAMMER_TYPE_BOOTLOADER; });
    writeFirmware("m8_USBasp_1.2.hex", image);
    EXPECT_EQ(install(), InstallEnd::Installed);
    EXPECT_EQ(pageWrites().size(), 3u);
    EXPECT_EQ(firmware(), PROGRAMMER_TYPE_USBASP);
}

TEST_F(Installer, ABoardThatDoesNotComeBackEndsTheSequenceSilently) {
    writeFirmware("m8_USBasp_1.2.hex", image);
    world.edit([&](simusb::WorldState& s) { s.boards[board].restartDelayMs = 600000; });
    EXPECT_EQ(install(), InstallEnd::NoBootloader);
    EXPECT_EQ(requests(board), std::vector<int>{FUNC_START_BOOTLOADER});
    EXPECT_TRUE(messages.empty());
}

// A bootloader whose page size comes short is asked nothing more.
TEST_F(Installer, ABootloaderThatDoesNotAnswerWholeEndsTheSequence) {
    writeFirmware("m8_USBasp_1.2.hex", image);
    world.addFault(board,
                   {.request = FUNC_GET_PAGESIZE, .kind = simusb::FaultKind::Short, .shortBy = 1});
    EXPECT_EQ(install(), InstallEnd::NoBootloader);
    EXPECT_EQ(requests(board), (std::vector<int>{FUNC_START_BOOTLOADER, FUNC_TYPE,
                                                 FUNC_GET_CONTROLLER, FUNC_GET_PAGESIZE}));
    EXPECT_EQ(firmware(), PROGRAMMER_TYPE_BOOTLOADER);
}

// Discovery can run while the question is open; an offered board that left
// meanwhile is not opened through its freed record.
TEST_F(Installer, AnOfferedBoardThatLeftGetsNothing) {
    writeFirmware("m8_USBasp_1.2.hex", image);
    const board::BoardRef offered = varnholt::discoverBoards({}).offerInstallation;
    ASSERT_FALSE(offered.empty());
    world.unplug(board);
    varnholt::discoverBoards({});
    const std::uint32_t opens = world.apiCalls(simusb::Api::Open);
    EXPECT_EQ(installer.install(offered), InstallEnd::BoardGone);
    EXPECT_EQ(world.apiCalls(simusb::Api::Open), opens);
    EXPECT_TRUE(sleeps.empty());
}

// A firmware file too large to be one raises before anything is written.
TEST_F(Installer, AFileTooLargeToBeFirmwareRaisesAndNothingIsWritten) {
    const std::filesystem::path file = folder.path() / "data/m8_USBasp_1.2.hex";
    folder.write("data/m8_USBasp_1.2.hex", "");
    std::filesystem::resize_file(file, std::uintmax_t{1} << 30);
    world.edit([&](simusb::WorldState& s) { s.boards[board].firmware = PROGRAMMER_TYPE_I2C_ADAPTER; });
    try {
        install();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Die Datei " + file.string() +
                      " ist mit 1073741824 Bytes zu groß für eine Firmware-Datei (höchstens "
                      "4194304 Bytes); sie wird nicht gelesen.");
    }
    EXPECT_TRUE(pageWrites().empty());
    EXPECT_EQ(count(board, FUNC_LEAVE_BOOT), 0);
    EXPECT_EQ(firmware(), PROGRAMMER_TYPE_BOOTLOADER);
    EXPECT_TRUE(messages.empty());
}

// A link to nothing, a folder, a FIFO or a device is no firmware file: the
// board is not offered the installation for it, a board in its bootloader
// stays there, and nothing blocks on a FIFO or device.
TEST_F(Installer, OnlyARegularFileCountsAsFirmware) {
    const std::filesystem::path file = folder.path() / "data/m8_USBasp_1.2.hex";
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a link to nowhere",
         [&] { std::filesystem::create_symlink(folder.path() / "nowhere.hex", file); }},
        {"a folder", [&] { std::filesystem::create_directories(file); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a link to a device", [&] { std::filesystem::create_symlink("/dev/zero", file); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(file);
        std::filesystem::create_directories(file.parent_path());
        c.make();
        world.edit([&](simusb::WorldState& s) { s.boards[board].firmware = PROGRAMMER_TYPE_BOOTLOADER; });
        const varnholt::DiscoveryOutcome outcome = varnholt::discoverBoards({});
        EXPECT_FALSE(installer.checkOffer(outcome.offerInstallation, outcome.offeredType).installable);
        EXPECT_EQ(install(), InstallEnd::NoFirmwareFile);
        EXPECT_TRUE(messages.empty());
        EXPECT_TRUE(pageWrites().empty());
        EXPECT_EQ(count(board, FUNC_LEAVE_BOOT), 0);
        EXPECT_EQ(firmware(), PROGRAMMER_TYPE_BOOTLOADER);
    }

    // A link to a firmware file counts as that file.
    std::filesystem::remove(file);
    folder.write("m8_USBasp_real.hex", korvalis::test::EncodeText(toIntelHex(image)));
    std::filesystem::create_symlink(folder.path() / "m8_USBasp_real.hex", file);
    EXPECT_EQ(install(), InstallEnd::Installed);
    EXPECT_EQ(firmware(), PROGRAMMER_TYPE_USBASP);
}

// Events run inside the loader's message box; a board that left meanwhile
// is not opened through its freed record.
TEST_F(Installer, ABoardThatLeavesWhileTheLoaderShowsItsMessage) {
    folder.write("data/m8_USBasp_1.2.hex", korvalis::test::EncodeText("garbage\r\n"));
    std::uint32_t opensAfterLeaving = 0;
    duringMessage = [&] {
        world.unplug(board);
        varnholt::discoverBoards({});
        opensAfterLeaving = world.apiCalls(simusb::Api::Open);
    };
    EXPECT_EQ(install(), InstallEnd::LeftDuringLoad);
    ASSERT_NE(opensAfterLeaving, 0u);
    EXPECT_EQ(world.apiCalls(simusb::Api::Open), opensAfterLeaving);
    EXPECT_EQ(count(board, FUNC_LEAVE_BOOT), 0);
}

}  // namespace
