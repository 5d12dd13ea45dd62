// The simulated target chip behind a programmer board: what avrdude relies
// on when it programs it through the board.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/boardprotocol.h"
#include "libusb.h"
#include "world.h"

namespace {

using namespace board;

// USBasp requests as avrdude sends them.
enum : int {
    kConnect = 1,
    kTransmit = 3,
    kReadFlash = 4,
    kEnableProg = 5,
    kWriteFlash = 6,
    kReadEeprom = 7,
    kSetIspSck = 10,
};

// The programmer board, opened for one test, talking ISP to its target.
class Isp {
public:
    Isp() {
        libusb::usb_init();
        libusb::usb_find_busses();
        libusb::usb_find_devices();
        auto bus = libusb::usb_get_busses();
        if (bus != nullptr && bus->Devices != nullptr) handle_ = libusb::usb_open(bus->Devices);
    }
    ~Isp() {
        if (handle_ != nullptr) libusb::usb_close(handle_);
    }
    Isp(const Isp&) = delete;
    Isp& operator=(const Isp&) = delete;

    int request(int request, int value = 0, int index = 0, void* data = nullptr, int length = 0,
                int timeout = kTransferTimeoutMs) {
        return libusb::usb_control_msg(handle_, REQUEST_TYPE_IN, request, value, index, data, length,
                                       timeout);
    }
    // Connects and enters programming mode; true when the target answered.
    bool enter() {
        std::uint8_t reply[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        request(kConnect, 0, 0, reply, 4);
        return request(kEnableProg, 0, 0, reply, 1) == 1 && reply[0] == 0;
    }
    std::uint8_t transmit(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3 = 0) {
        std::uint8_t reply[4] = {};
        request(kTransmit, b1 << 8 | b0, b3 << 8 | b2, reply, 4);
        return reply[3];
    }
    bool open() const { return handle_ != nullptr; }
    const libusb::PUSBDevHandle& handle() const { return handle_; }

private:
    libusb::PUSBDevHandle handle_ = nullptr;
};

class TargetChip : public ::testing::Test {
protected:
    void SetUp() override {
        libusb::LoadDLL();
        ASSERT_TRUE(libusb::State().LibUSBLoaded);
    }
    simusb::World world;
};

struct PresetCase {
    const char* part;
    std::uint8_t signature[3];
    std::uint32_t flash, eeprom;
    // What each register reads after 0x00 was written to it.
    std::uint8_t lfuse, hfuse, efuse, lock;
};

TEST_F(TargetChip, PresetsAnswerWithTheirSignatureAndUnusedBits) {
    const PresetCase cases[] = {
        {"m8", {0x1E, 0x93, 0x07}, 8192, 512, 0x00, 0x00, 0xFF, 0xC0},
        {"m168", {0x1E, 0x94, 0x06}, 16384, 512, 0x00, 0x00, 0xF8, 0xC0},
        {"m328p", {0x1E, 0x95, 0x0F}, 32768, 1024, 0x00, 0x00, 0xF8, 0xC0},
        {"m2560", {0x1E, 0x98, 0x01}, 262144, 4096, 0x00, 0x00, 0xF8, 0xC0},
        {"t13", {0x1E, 0x90, 0x07}, 1024, 64, 0x00, 0xE0, 0xFF, 0xFC},
    };
    const int id = world.addProgrammer();
    for (const PresetCase& c : cases) {
        SCOPED_TRACE(c.part);
        world.setTarget(id, c.part);
        Isp isp;
        ASSERT_TRUE(isp.enter());
        for (int i = 0; i < 3; ++i) EXPECT_EQ(isp.transmit(0x30, 0, i), c.signature[i]);
        isp.transmit(0xAC, 0xA0, 0, 0x00);
        isp.transmit(0xAC, 0xA8, 0, 0x00);
        isp.transmit(0xAC, 0xA4, 0, 0x00);
        isp.transmit(0xAC, 0xE0, 0, 0x00);
        EXPECT_EQ(isp.transmit(0x50, 0x00, 0), c.lfuse);
        EXPECT_EQ(isp.transmit(0x58, 0x08, 0), c.hfuse);
        EXPECT_EQ(isp.transmit(0x50, 0x08, 0), c.efuse);
        EXPECT_EQ(isp.transmit(0x58, 0x00, 0), c.lock);
        const auto board = world.board(id);
        EXPECT_EQ(board->target.flashSize, c.flash);
        EXPECT_EQ(board->target.eepromSize, c.eeprom);
    }
    EXPECT_THROW(world.setTarget(id, "m9"), std::invalid_argument);
}

TEST_F(TargetChip, ByteModeInstructionsWriteFlashPagesAndEeprom) {
    const int id = world.addProgrammer("t13");  // 32-byte flash pages
    Isp isp;
    ASSERT_TRUE(isp.enter());
    // Page 3 (words 48 to 63), loaded word by word, low byte first.
    for (int w = 0; w < 16; ++w) {
        isp.transmit(0x40, 0, w, static_cast<std::uint8_t>(w));
        isp.transmit(0x48, 0, w, static_cast<std::uint8_t>(0x80 | w));
    }
    isp.transmit(0x4C, 0, 48);
    // A second write of the same page only clears bits.
    isp.transmit(0x40, 0, 0, 0xF0);
    isp.transmit(0x4C, 0, 50);
    EXPECT_EQ(isp.transmit(0x20, 0, 48), 0x00);
    EXPECT_EQ(isp.transmit(0x28, 0, 48), 0x80);
    EXPECT_EQ(isp.transmit(0x20, 0, 63), 15);
    EXPECT_EQ(isp.transmit(0x28, 0, 63), 0x8F);
    // EEPROM: a byte, then a page of which only the loaded bytes change.
    isp.transmit(0xC0, 0, 5, 0x55);
    EXPECT_EQ(isp.transmit(0xA0, 0, 5), 0x55);
    isp.transmit(0xC1, 0, 1, 0x11);
    isp.transmit(0xC1, 0, 2, 0x22);
    isp.transmit(0xC2, 0, 8);
    const auto board = world.board(id);
    const simusb::Target& t = board->target;
    EXPECT_EQ(t.flash[96], 0x00);
    EXPECT_EQ(t.flash[127], 0x8F);
    EXPECT_EQ(t.flash[95], 0xFF);
    EXPECT_EQ(t.flash[128], 0xFF);
    EXPECT_EQ(t.pagesWritten, 2u);
    EXPECT_EQ(std::vector<std::uint8_t>(t.eeprom + 4, t.eeprom + 12),
              (std::vector<std::uint8_t>{0xFF, 0x55, 0xFF, 0xFF, 0xFF, 0x11, 0x22, 0xFF}));
}

struct EraseCase {
    const char* part;
    int fuse;  // 0 lfuse, 1 hfuse
    std::uint8_t value;
    bool eepromKept;
};

TEST_F(TargetChip, AnEraseKeepsTheEepromOnlyWhenEesaveIsProgrammed) {
    const EraseCase cases[] = {
        {"m8", 1, 0xD1, true},
        {"m8", 1, 0xD9, false},
        {"m328p", 1, 0xD1, true},
        {"t13", 0, 0x2A, true},
        {"t13", 0, 0x6A, false},
    };
    const int id = world.addProgrammer();
    for (const EraseCase& c : cases) {
        SCOPED_TRACE(std::string(c.part) + " " + std::to_string(c.value));
        world.setTarget(id, c.part);
        Isp isp;
        ASSERT_TRUE(isp.enter());
        isp.transmit(0xC0, 0, 0, 0x42);
        isp.transmit(0x40, 0, 0, 0x00);
        isp.transmit(0x4C, 0, 0);
        isp.transmit(0xAC, c.fuse == 0 ? 0xA0 : 0xA8, 0, c.value);
        isp.transmit(0xAC, 0xE0, 0, 0x00);
        isp.transmit(0xAC, 0x80, 0, 0);
        EXPECT_EQ(isp.transmit(0xA0, 0, 0), c.eepromKept ? 0x42 : 0xFF);
        EXPECT_EQ(isp.transmit(0x20, 0, 0), 0xFF);
        EXPECT_EQ(isp.transmit(0x58, 0, 0), 0xFF) << "the erase clears the lock bits";
    }
}

struct LockCase {
    std::uint8_t lock;
    bool writes, reads;
};

TEST_F(TargetChip, LockBitsForbidProgrammingAndReading) {
    const LockCase cases[] = {
        {0xFF, true, true},
        {0xFD, true, true},   // LB2 alone is no mode of its own
        {0xFE, false, true},  // further programming disabled
        {0xFC, false, false}, // programming and verification disabled
    };
    const int id = world.addProgrammer("m8");
    for (const LockCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.lock));
        world.setTarget(id, "m8");
        Isp isp;
        ASSERT_TRUE(isp.enter());
        isp.transmit(0xC0, 0, 0, 0x42);
        isp.transmit(0x40, 0, 0, 0x24);
        isp.transmit(0x4C, 0, 0);
        isp.transmit(0xAC, 0xE0, 0, c.lock);
        isp.transmit(0xC0, 0, 1, 0x43);
        isp.transmit(0x40, 0, 1, 0x25);
        isp.transmit(0x4C, 0, 0);
        isp.transmit(0xAC, 0xA0, 0, 0x12);
        const auto board = world.board(id);
        EXPECT_EQ(board->target.eeprom[1] == 0x43, c.writes);
        EXPECT_EQ(board->target.flash[2] == 0x25, c.writes);
        EXPECT_EQ(board->target.lfuse == 0x12, c.writes);
        EXPECT_EQ(isp.transmit(0xA0, 0, 0) == 0x42, c.reads);
        EXPECT_EQ(isp.transmit(0x20, 0, 0) == 0x24, c.reads);
    }
}

// A read-locked chip gives none of its memories away: every read answers
// with the low byte of the address the instruction carries, the word
// address for flash; block reads of the firmware read byte by byte alike.
TEST_F(TargetChip, AReadLockedChipAnswersReadsWithTheAddress) {
    const int id = world.addProgrammer("m8");
    world.edit([&](simusb::WorldState& s) {
        simusb::Target& t = s.boards[id].target;
        std::fill(t.flash, t.flash + t.flashSize, 0x5A);
        std::fill(t.eeprom, t.eeprom + t.eepromSize, 0xA5);
    });
    Isp isp;
    ASSERT_TRUE(isp.enter());
    isp.transmit(0xAC, 0xE0, 0, 0xFC);
    EXPECT_EQ(isp.transmit(0x20, 0x01, 0x34), 0x34);
    EXPECT_EQ(isp.transmit(0x28, 0x01, 0x34), 0x34);
    EXPECT_EQ(isp.transmit(0xA0, 0x01, 0x23), 0x23);
    EXPECT_EQ(isp.transmit(0x58, 0x00, 0), 0xFC) << "the lock byte itself reads back";
    std::uint8_t block[8] = {};
    ASSERT_EQ(isp.request(kReadFlash, 0x0206, 0, block, 8), 8);
    EXPECT_EQ(std::vector<std::uint8_t>(block, block + 8),
              (std::vector<std::uint8_t>{0x03, 0x03, 0x04, 0x04, 0x05, 0x05, 0x06, 0x06}));
    ASSERT_EQ(isp.request(kReadEeprom, 0x01FE, 0, block, 4), 4);
    EXPECT_EQ(std::vector<std::uint8_t>(block, block + 4),
              (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}))
        << "beyond the EEPROM's end no cell answers";
    // Mode 2 (LB1 only) forbids writes, not reads.
    world.edit([&](simusb::WorldState& s) { s.boards[id].target.lock = 0xFE; });
    EXPECT_EQ(isp.transmit(0x20, 0x01, 0x34), 0x5A);
    EXPECT_EQ(isp.transmit(0xA0, 0x01, 0x23), 0xA5);
}

TEST_F(TargetChip, AWornFlashCellStaysProgrammedThroughAnErase) {
    const int id = world.addProgrammer("m8");
    world.edit([&](simusb::WorldState& s) {
        s.boards[id].target.wornFlashAddress = 0x105;
        s.boards[id].target.wornFlashBits = 0x81;
    });
    Isp isp;
    ASSERT_TRUE(isp.enter());
    isp.transmit(0xAC, 0x80, 0, 0);
    EXPECT_EQ(isp.transmit(0x28, 0, 0x82), 0x7E) << "word 0x82, high byte: flash byte 0x105";
    EXPECT_EQ(isp.transmit(0x20, 0, 0x82), 0xFF);
    EXPECT_EQ(isp.transmit(0x28, 0, 0x83), 0xFF);
}

struct ClockCase {
    const char* what;
    std::vector<std::pair<int, int>> requests;  // request, value
    bool answers;
};

TEST_F(TargetChip, TheIspClockDecidesWhetherTheTargetAnswers) {
    // A target that takes the steps up to 187.5 kHz.
    const ClockCase cases[] = {
        {"step 3", {{FUNC_SET_ISP_SPEED, 3}}, true},
        {"step 4", {{FUNC_SET_ISP_SPEED, 4}}, false},
        {"no step", {{FUNC_SET_ISP_SPEED, 0}}, false},
        {"187.5 kHz", {{kSetIspSck, 9}}, true},
        {"375 kHz", {{kSetIspSck, 10}}, false},
        {"the firmware's own choice, 375 kHz", {{kSetIspSck, 0}}, false},
        {"8 kHz", {{kSetIspSck, 5}}, true},
        {"the last request wins", {{kSetIspSck, 5}, {FUNC_SET_ISP_SPEED, 7}}, false},
        {"and the other way round", {{FUNC_SET_ISP_SPEED, 7}, {kSetIspSck, 2}}, true},
    };
    const int id = world.addProgrammer("m8");
    world.edit([&](simusb::WorldState& s) { s.boards[id].target.speedMask = 0x0E; });
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.what);
        Isp isp;
        std::uint8_t scratch[4] = {};
        for (const auto& [request, value] : c.requests) isp.request(request, value, 0, scratch, 1);
        EXPECT_EQ(isp.enter(), c.answers);
    }
}

TEST_F(TargetChip, ATargetStopsAnsweringWhenItsAnswersAreUsedUp) {
    const int id = world.addProgrammer("m8");
    world.edit([&](simusb::WorldState& s) { s.boards[id].target.answersLeft = 2; });
    Isp isp;
    ASSERT_TRUE(isp.enter());
    EXPECT_EQ(isp.transmit(0x30, 0, 0), 0x1E);
    EXPECT_EQ(isp.transmit(0x30, 0, 1), 0x93);
    EXPECT_EQ(isp.transmit(0x30, 0, 2), 0xFF);
    EXPECT_FALSE(isp.enter());
}

TEST_F(TargetChip, TransfersCarryTheirModelledTime) {
    const int id = world.addProgrammer("m8");
    world.edit([&](simusb::WorldState& s) {
        s.transferDelayUs = 100;
        s.boards[id].target.flashPageWriteUs = 4500;
    });
    world.addFault(id, {.request = kSetIspSck, .kind = simusb::FaultKind::Hang, .count = 1});
    Isp isp;
    ASSERT_TRUE(isp.enter());
    std::vector<std::uint8_t> twoPages(128, 0x00);
    const int last = 0x02 << 8;  // the block that ends the write
    EXPECT_EQ(libusb::usb_control_msg(isp.handle(), REQUEST_TYPE_OUT, kWriteFlash, 0, 128 | last,
                                      twoPages.data(), 128, kTransferTimeoutMs),
              128);
    std::uint8_t scratch[4] = {};
    EXPECT_EQ(isp.request(kSetIspSck, 0, 0, scratch, 4, 30), simusb::kErrTimedOut);
    const auto log = world.transfers(id);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].modelledUs, 100u);
    EXPECT_EQ(log[2].modelledUs, 100u + 2 * 4500u) << "two pages written";
    EXPECT_EQ(log[3].modelledUs, 30000u) << "a hang lasts the request's time-out";
    EXPECT_EQ(world.board(id)->target.pagesWritten, 2u);
    for (std::size_t i = 1; i < log.size(); ++i) {
        EXPECT_GE(log[i].startUs, log[i - 1].startUs + log[i - 1].modelledUs);
    }
}

TEST_F(TargetChip, AFullLogKeepsTheNewestTransfers) {
    const int id = world.addProgrammer("m8");
    Isp isp;
    std::uint8_t scratch[4] = {};
    const int total = simusb::kMaxTransfers + 5;
    for (int i = 0; i < total; ++i) isp.request(kTransmit, i & 0xFFFF, 0, scratch, 4);
    const auto log = world.transfers(id);
    ASSERT_EQ(log.size(), static_cast<std::size_t>(simusb::kMaxTransfers));
    EXPECT_EQ(log.front().value, 5);
    EXPECT_EQ(log.back().value, (total - 1) & 0xFFFF);
    EXPECT_EQ(world.read([](const simusb::WorldState& s) { return s.transferCount; }),
              static_cast<std::uint32_t>(total));
}

}  // namespace
