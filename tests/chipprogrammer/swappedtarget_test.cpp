// An ATmega8's fuse and lock-bit texts and a board that is swapped for one
// with an ATmega328P: the window identifies the new chip, and a run through
// Debian's avrdude from the tools folder never writes the ATmega8's bytes
// into it.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gui/filenameedit.h"
#include "programmertest.h"
#include "usbaspprotocol.h"

namespace {

using namespace programmertest;
namespace fs = std::filesystem;

const ::testing::Environment* const kLocale = ::testing::AddGlobalTestEnvironment(new GermanLocale);

constexpr int kRunLimitMs = 60000;
// The ISP instructions that write lfuse, hfuse, efuse and the lock byte:
// 0xAC, then this byte.
constexpr std::uint8_t kWriteFuseOrLock[] = {0xA0, 0xA8, 0xA4, 0xE0};

class SwappedTarget : public ProgrammerTest {
protected:
    void SetUp() override {
        ProgrammerTest::SetUp();
        // The shipped descriptions of both chips, as avrdude knows them.
        for (const char* part : {"m8", "m328p"}) {
            fs::copy_file(fs::path(KORVALIS_PROGDATA_DIR) / (std::string(part) + ".xml"),
                          folder.path() / "progdata" / (std::string(part) + ".xml"),
                          fs::copy_options::overwrite_existing);
        }
        for (const char* other : {"odd.xml", "plain.xml"}) fs::remove(folder.path() / "progdata" / other);
        fs::create_directories(folder.path() / "tools");
        fs::create_symlink(TOOLS_AVRDUDE, folder.path() / "tools/avrdude");
        // The ATmega8's texts.
        writeSettings({{"TYPE", "m8"},
                       {"HEXFILE", std::string(KORVALIS_FIRMWARE_FIXTURE) + ".hex"},
                       {"FUSES", "  LOW: 0xE4\r  HIGH: 0xC9\r"},
                       {"FUSESTYPE", "m8"},
                       {"DOWRITEFUSES", "TRUE"},
                       {"LOCKBITS", "  LOCKBIT: 0x3C\r"},
                       {"LOCKBITSTYPE", "m8"},
                       {"DOWRITELOCKBITS", "TRUE"}});
    }

    bool identifiedAs(const char* part) {
        return guitest::waitUntil([&] {
            return main().cbType->currentText() == part && !main().cbType->isEnabled();
        });
    }

    // The fuse and lock instructions the board passed to its chip.
    int fuseOrLockWrites(int board) {
        int writes = 0;
        for (const auto& t : world.transfers(board)) {
            const auto first = static_cast<std::uint8_t>(t.value & 0xFF);
            const auto second = static_cast<std::uint8_t>(t.value >> 8);
            if (t.request != usbasp::USBASP_FUNC_TRANSMIT || first != 0xAC) continue;
            for (std::uint8_t write : kWriteFuseOrLock) writes += second == write ? 1 : 0;
        }
        return writes;
    }
};

TEST_F(SwappedTarget, TheATmega8sFuseBytesNeverReachTheATmega328P) {
    const int m8Board = world.addProgrammer("m8");
    start();
    // The probe's clock gets an hour: only the board's appearance probes.
    main().IdleTimer->start(3600 * 1000);
    ASSERT_TRUE(identifiedAs("m8"));
    ASSERT_TRUE(main().cbProgramFuses->isChecked());
    ASSERT_TRUE(main().cbProgramLockBits->isChecked());

    world.unplug(m8Board);
    const int board = world.addProgrammer("m328p");
    main().WndCallback();
    ASSERT_TRUE(identifiedAs("m328p"));
    EXPECT_FALSE(main().cbProgramFuses->isChecked());
    EXPECT_FALSE(main().cbProgramLockBits->isChecked());

    // The run programs the flash only.
    world.clearTransfers();
    main().bProgramm->click();
    ASSERT_TRUE(guitest::waitUntil([&] { return main().bProgramm->text() == "OK"; }, kRunLimitMs))
        << (dialogs.requests.empty() ? "" : dialogs.texts().front().toStdString());
    EXPECT_TRUE(dialogs.requests.empty()) << dialogs.texts().front().toStdString();
    EXPECT_FALSE(world.transfers(board).empty()) << "avrdude programmed the chip";
    EXPECT_EQ(fuseOrLockWrites(board), 0);
    const auto chip = world.board(board)->target;
    EXPECT_EQ(chip.lfuse, 0x62);
    EXPECT_EQ(chip.hfuse, 0xD9);
    EXPECT_EQ(chip.lock, 0xFF);

    // Checked again by hand, the ATmega8's bytes are refused all the same,
    // before avrdude starts.
    main().bProgramm->click();
    ASSERT_EQ(main().bProgramm->text(), "Programmieren");
    main().cbProgramFuses->setChecked(true);
    world.clearTransfers();
    main().bProgramm->click();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.texts()[0],
              QStringLiteral("Die Fuse-Bits wurden für m8 erstellt; sie werden nicht in einen "
                             "m328p geschrieben. Öffnen Sie den Fuse-Editor für diesen "
                             "Controller."));
    guitest::settle(200);
    EXPECT_TRUE(world.transfers(board).empty()) << "avrdude did not start";
    EXPECT_TRUE(main().pProgramm->isVisible());
    EXPECT_EQ(world.board(board)->target.lfuse, 0x62);
}

// A text that is no register list (a settings file changed by hand) is
// refused with the line named, before avrdude starts.
TEST_F(SwappedTarget, AFuseTextThatIsNoRegisterListIsRefused) {
    const int board = world.addProgrammer("m8");
    start();
    struct Case {
        const char* fuses;
        const char* lockBits;
        QString message;
    };
    const Case cases[] = {
        {"  LOW: 0xE4\r  HIGH 0xC9\r", "  LOCKBIT: 0x3C\r",
         QStringLiteral("Der Fuse-Text enthält in Zeile 2 \"HIGH 0xC9\"; das ist kein Register "
                        "(NAME: 0xHH).")},
        {"  LOW: 0xE4\r", "  LOCKBIT: 0xZZ\r",
         QStringLiteral("Der Lock-Bit-Text enthält in Zeile 1 \"LOCKBIT: 0xZZ\"; das ist kein "
                        "Register (NAME: 0xHH).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        dialogs.requests.clear();
        main().lFuseBits->setText(c.fuses);
        main().lLockBits->setText(c.lockBits);
        main().cbProgramFuses->setChecked(true);
        main().cbProgramLockBits->setChecked(true);
        world.clearTransfers();
        main().bProgramm->click();
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].kind, korvalis::DialogKind::Error);
        EXPECT_EQ(dialogs.texts()[0], c.message);
        guitest::settle(100);
        EXPECT_TRUE(world.transfers(board).empty());
        EXPECT_TRUE(main().pProgramm->isVisible());
    }
}

}  // namespace
