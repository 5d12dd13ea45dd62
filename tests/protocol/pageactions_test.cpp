// The board actions of the application firmwares' pages against simulated
// boards: what goes out, what comes back and where a tick stops reading.
#include "board/pagecodecs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "libusb.h"
#include "pollclocks.h"
#include "world.h"

namespace {

using namespace board;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

using pollclocks::steppingClock;
using pollclocks::stillClock;

// Boards are added with boardWith. The actions under test take a device rather than a handle, and
// the tests check their opens and closes on the board's state.
class PageActions : public ::testing::Test {
protected:
    void SetUp() override {
        libusb::LoadDLL();
        ASSERT_TRUE(libusb::State().LibUSBLoaded);
    }

    // The first device of a fresh scan.
    libusb::PUSBDevice scan() {
        libusb::usb_init();
        libusb::usb_find_busses();
        libusb::usb_find_devices();
        auto bus = libusb::usb_get_busses();
        // Returns null when no bus was found.
        return bus != nullptr ? bus->Devices : nullptr;
    }

    libusb::PUSBDevice boardWith(std::uint8_t firmware) {
        // id keys the transfer log, faults and state of the board running the given firmware type.
        id = world.addBoard(firmware);
        libusb::PUSBDevice device = scan();
        EXPECT_NE(device, nullptr);
        return device;
    }

    // Keeps only this board's transfers with the given request code, in the order they were made.
    std::vector<simusb::Transfer> requests(int request) const {
        std::vector<simusb::Transfer> out;
        for (const auto& t : world.transfers(id)) {
            if (t.request == request) out.push_back(t);
        }
        return out;
    }

    void failOpens() {
        // The cannot-be-opened test below relies on every open failing from here on, whatever
        // action makes it.
        world.edit([&](simusb::WorldState& s) { s.boards[id].openFailures = -1; });
    }

    simusb::World world;
    int id = -1;
};

TEST_F(PageActions, ProgrammerOptionsLandInTheBootloadersEeprom) {
    libusb::PUSBDevice device = boardWith(PROGRAMMER_TYPE_BOOTLOADER);
    // Version "2.0a", protocol 1 and speed index 6 give four EEPROM writes, checked here as the
    // board receives them.
    const auto writes = programmerOptionWrites("2.0a", 1, 6);
    ASSERT_TRUE(writes);
    EXPECT_TRUE(writeProgrammerOptions(device, *writes));

    std::vector<std::uint16_t> values;
    for (const auto& t : requests(FUNC_WRITE_EEP)) {
        // 0xC0 is a device-to-host vendor request with no data stage, so each byte travels in
        // wValue.
        EXPECT_EQ(t.requestType, 0xC0);
        EXPECT_EQ(t.length, 0);
        EXPECT_EQ(t.timeout, kTransferTimeoutMs);
        values.push_back(t.value);
    }
    // Each value is data << 8 | address: 0x0201 puts major 2 at address 1, 0x0A02 minor 0x0A at 2,
    // 0x0103 protocol 1 at 3, and 0x0800 speed 8 at 0.
    EXPECT_EQ(values, (std::vector<std::uint16_t>{0x0201, 0x0A02, 0x0103, 0x0800}));
    auto state = world.board(id);
    // Address 4 was not written and keeps 0xFF.
    EXPECT_EQ(std::vector<std::uint8_t>(state->eeprom, state->eeprom + 5),
              (std::vector<std::uint8_t>{8, 2, 0x0A, 1, 0xFF}));
    // All four writes share one open and one close.
    EXPECT_EQ(state->opens, 1u);
    EXPECT_EQ(state->closes, 1u);
}

// Which writes the board took, and what that makes of the options: one
// of the two version bytes is no saved version.
TEST_F(PageActions, AStoppedOptionWriteTellsWhichOptionsTheBoardHolds) {
    using enum ProgrammerOption;
    const auto writes = *programmerOptionWrites("2.0a", 1, 6);
    struct Case {
        int skip;  // writes taken before the stall; 4: none stalls
        std::vector<ProgrammerOption> saved;
        std::vector<ProgrammerOption> notSaved;
    };
    // The writes go major, minor, protocol, speed. With skip 1 only the major byte landed, and
    // half a version counts as no version, so nothing is saved until both version bytes are taken.
    const Case cases[] = {
        {0, {}, {FirmwareVersion, Protocol, IspSpeed}},
        {1, {}, {FirmwareVersion, Protocol, IspSpeed}},
        {2, {FirmwareVersion}, {Protocol, IspSpeed}},
        {3, {FirmwareVersion, Protocol}, {IspSpeed}},
        {4, {FirmwareVersion, Protocol, IspSpeed}, {}},
    };
    libusb::PUSBDevice device = boardWith(PROGRAMMER_TYPE_BOOTLOADER);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skip);
        // Deactivating every fault from the previous case means only this case's stall applies.
        world.edit([&](simusb::WorldState& s) {
            for (simusb::Fault& f : s.boards[id].faults) f.active = 0;
        });
        // The fault stalls the write at index skip, after skip writes have been taken.
        if (c.skip < 4) world.addFault(id, {.request = FUNC_WRITE_EEP, .skip = c.skip, .count = 1});
        const OptionWriteResult written = writeProgrammerOptions(device, writes);
        EXPECT_EQ(written.taken, c.skip);
        // The result is true only when all four writes were taken.
        EXPECT_EQ(static_cast<bool>(written), c.skip == 4);
        // savedOptions works only from the count of writes taken.
        const SavedOptions options = savedOptions(writes, written.taken);
        EXPECT_EQ(options.saved, c.saved);
        EXPECT_EQ(options.notSaved, c.notSaved);
    }
}

TEST_F(PageActions, ABoardThatCannotBeOpenedIsSentNothing) {
    libusb::PUSBDevice device = boardWith(PROGRAMMER_TYPE_USBASP);
    // Queued bytes would give readDebugPort lines if any read reached the board.
    world.receiveOnDebugPort(id, "Hi");
    failOpens();
    const auto writes = programmerOptionWrites("2.0", 0, 0);
    EXPECT_FALSE(writeProgrammerOptions(device, *writes));
    EXPECT_FALSE(setIspSpeed(device, 2));
    EXPECT_FALSE(setDebugPortMode(device, debugPortModeBlock(9600)));
    EXPECT_TRUE(readDebugPort(device).empty());
    EXPECT_TRUE(I2cPoll().tick(device).empty());
    EXPECT_FALSE(setPortBits(device, 1));
    // A null device fails as well, without a library call, as the nullHandleCalls check below
    // shows.
    EXPECT_FALSE(setPortBits(nullptr, 1));
    EXPECT_TRUE(world.transfers(id).empty());
    EXPECT_EQ(world.read([](const simusb::WorldState& s) { return s.nullHandleCalls; }), 0u);
}

TEST_F(PageActions, IspSpeedAndDebugPortModeReportWhetherTheBoardTookThem) {
    libusb::PUSBDevice device = boardWith(PROGRAMMER_TYPE_USBASP);
    // ispSpeedStep(6) is 8, and the board stores that value.
    EXPECT_TRUE(setIspSpeed(device, ispSpeedStep(6)));
    EXPECT_EQ(world.board(id)->ispSpeed, 8);
    EXPECT_TRUE(setDebugPortMode(device, debugPortModeBlockFor("115200")));
    auto state = world.board(id);
    // 115200 is 0x1C200. Only its low 16 bits go out, high byte first, as C2 00.
    EXPECT_EQ(std::vector<std::uint8_t>(state->debugPortMode, state->debugPortMode + 7),
              (std::vector<std::uint8_t>{0xC2, 0x00, 0, 0, 0, 0, 8}));
    ASSERT_EQ(requests(FUNC_SET_DEBUGPORT_MODE).size(), 1u);
    // 0x40 is a host-to-device vendor request: the mode block travels as the data stage.
    EXPECT_EQ(requests(FUNC_SET_DEBUGPORT_MODE)[0].requestType, 0x40);

    // A write answered one byte short counts as not taken, just as the stall on the ISP speed
    // does.
    world.addFault(id, {.request = FUNC_SET_DEBUGPORT_MODE, .kind = simusb::FaultKind::Short,
                        .shortBy = 1});
    world.addFault(id, {.request = FUNC_SET_ISP_SPEED});
    EXPECT_FALSE(setDebugPortMode(device, debugPortModeBlock(9600)));
    EXPECT_FALSE(setIspSpeed(device, 2));
}

TEST_F(PageActions, DebugPortIsReadAgainWhileReadsComeBackFull) {
    libusb::PUSBDevice device = boardWith(PROGRAMMER_TYPE_USBASP);
    struct Case {
        std::size_t received;
        std::size_t reads;
    };
    // Reads come back full at 100 bytes, as these counts require. 250 bytes take reads of 100, 100
    // and 50, and the short third read ends the tick. 100 bytes take a full read and then one that
    // returns nothing.
    for (const Case& c : {Case{2, 1}, Case{0, 1}, Case{100, 2}, Case{250, 3}}) {
        SCOPED_TRACE(c.received);
        world.clearTransfers();
        std::string bytes;
        for (std::size_t i = 0; i < c.received; ++i) bytes += static_cast<char>('A' + i % 26);
        // The two-byte case uses readable text in place of the cycled letters.
        if (c.received == 2) bytes = "Hi";
        if (!bytes.empty()) world.receiveOnDebugPort(id, bytes);
        // stillClock never advances, so only the read results end the tick.
        const std::vector<std::string> lines = readDebugPort(device, stillClock);
        ASSERT_EQ(lines.size(), c.received);
        // Each received byte becomes a line of its own, in order.
        for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], std::string(1, bytes[i]));
        EXPECT_EQ(requests(FUNC_READ_DEBUGPORT).size(), c.reads);
        for (const auto& t : requests(FUNC_READ_DEBUGPORT)) EXPECT_EQ(t.length, kDebugPortReadSize);
    }
}

TEST_F(PageActions, AFailedDebugPortReadEndsTheTickWithWhatCameBefore) {
    libusb::PUSBDevice device = boardWith(PROGRAMMER_TYPE_USBASP);
    world.receiveOnDebugPort(id, std::string(150, 'x'));
    // The second read fails after the first has taken 100 of the 150 bytes.
    world.addFault(id, {.request = FUNC_READ_DEBUGPORT, .skip = 1, .count = 1});
    EXPECT_EQ(readDebugPort(device, stillClock).size(), 100u);
    // The board still holds the remaining 50 bytes, and the next tick's read gets them.
    EXPECT_EQ(readDebugPort(device, stillClock).size(), 50u) << "the next tick reads again";
}

TEST_F(PageActions, ABoardThatNeverRunsDryEndsTheTickAfterItsShareOfReads) {
    libusb::PUSBDevice device = boardWith(PROGRAMMER_TYPE_USBASP);
    world.receiveOnDebugPort(id, "abc");
    // debugRxEndless keeps every read full, so only the kMaxReadsPerTick cap ends the tick.
    world.edit([&](simusb::WorldState& s) { s.boards[id].debugRxEndless = 1; });
    const std::vector<std::string> lines = readDebugPort(device, stillClock);
    EXPECT_EQ(lines.size(), std::size_t{kMaxReadsPerTick} * kDebugPortReadSize);
    EXPECT_EQ(lines[3], "a");
    EXPECT_EQ(requests(FUNC_READ_DEBUGPORT).size(), std::size_t{kMaxReadsPerTick});
}

// The clock is read before every read after the first: at 6 ms a read, a
// tick has time for two. What is left goes out in the next ticks, in order.
TEST_F(PageActions, ADebugPortTickStopsWhenItsTimeIsUpAndTheNextGoesOn) {
    libusb::PUSBDevice device = boardWith(PROGRAMMER_TYPE_USBASP);
    std::string bytes;
    for (int i = 0; i < 450; ++i) bytes += static_cast<char>('a' + i % 26);
    world.receiveOnDebugPort(id, bytes);
    // Each clock reading advances 6 ms.
    const PollClock clock = steppingClock(milliseconds(6));
    std::string received;
    std::vector<std::size_t> readsPerTick;
    for (int tick = 0; tick < 3; ++tick) {
        world.clearTransfers();
        for (const std::string& line : readDebugPort(device, clock)) received += line;
        readsPerTick.push_back(requests(FUNC_READ_DEBUGPORT).size());
    }
    EXPECT_EQ(received, bytes);
    // 450 bytes go out as 200, 200 and then 50. The short read in the third tick ends it after one
    // read.
    EXPECT_EQ(readsPerTick, (std::vector<std::size_t>{2, 2, 1}));
    auto state = world.board(id);
    // Every tick closes the device it opened.
    EXPECT_EQ(state->opens, state->closes);
}

// A start, the byte 0x3C and its acknowledge: 1 + 16 + 2 samples.
std::vector<std::uint8_t> startByteAck() {
    // Clock high with data low from the idle bus makes the start. Then come the eight bits of
    // 0x3C, most significant first, each a clock-low sample followed by the same data with clock
    // high.
    std::vector<std::uint8_t> s{SCL};
    for (int i = 7; i >= 0; --i) {
        const std::uint8_t data = ((0x3C >> i) & 1) ? SDA : 0;
        s.push_back(data);
        s.push_back(data | SCL);
    }
    // The ninth clock with data held low is the acknowledge.
    s.push_back(0);
    s.push_back(SCL);
    return s;
}

TEST_F(PageActions, I2cTickOfAFullReadAndTenSamplesGivesTwoLines) {
    libusb::PUSBDevice device = boardWith(PROGRAMMER_TYPE_I2C_ADAPTER);
    // 254 samples: a byte transfer, then clock low with data toggling (no
    // token); then ten samples that hold a start and a stop only.
    std::vector<std::uint8_t> samples = startByteAck();
    while (samples.size() < 254) samples.push_back(samples.size() % 2 ? 0 : SDA);
    // Clock-low toggles give no token. Clock rising with data high is a bit, data falling under a
    // high clock is a start, one more bit follows, and data rising under a high clock is the stop,
    // giving "sp\n".
    const std::vector<std::uint8_t> tail{0, SDA, 0, SDA, 0, SCL | SDA, SCL, 0, SCL, SCL | SDA};
    samples.insert(samples.end(), tail.begin(), tail.end());
    world.addI2cSamples(id, samples);

    I2cPoll poll;
    // Each read that returned samples becomes one line of tokens: the full 254-sample read gives
    // "s3Ca" and the short 10-sample read gives "sp\n".
    EXPECT_EQ(poll.tick(device, stillClock), (std::vector<std::string>{"s3Ca", "sp\n"}));
    const auto reads = requests(FUNC_I2C_READ_SAMPLES);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].result, 254);
    // The short second read ends the tick.
    EXPECT_EQ(reads[1].result, 10);
    EXPECT_EQ(reads[0].length, kI2cReadSize);

    world.clearTransfers();
    EXPECT_TRUE(poll.tick(device, stillClock).empty()) << "a read that returns nothing adds no line";
    EXPECT_EQ(requests(FUNC_I2C_READ_SAMPLES).size(), 1u);
    world.addI2cSamples(id, {0, SDA, 0});
    EXPECT_EQ(poll.tick(device, stillClock), (std::vector<std::string>{""}))
        << "samples without a token";
}

TEST_F(PageActions, AByteAcrossTwoReadsOfOneTickIsJoinedButNotAcrossAFailedRead) {
    libusb::PUSBDevice device = boardWith(PROGRAMMER_TYPE_I2C_ADAPTER);
    // The start at sample 250 (after the clock rose with the data high),
    // two bits of the byte in the first read, the rest in the second.
    std::vector<std::uint8_t> samples(248, 0);
    // Both lines high sets the idle bus, so the next sample, clock only, is the start at sample
    // 250.
    samples.push_back(SCL | SDA);
    const std::vector<std::uint8_t> transfer = startByteAck();
    samples.insert(samples.end(), transfer.begin(), transfer.end());
    world.addI2cSamples(id, samples);
    I2cPoll poll;
    // The decoder keeps its bit count between the two reads of one tick. The first read ends after
    // two bits of 0x3C, and the second completes the byte.
    EXPECT_EQ(poll.tick(device, stillClock), (std::vector<std::string>{"s", "3Ca"}));

    // The same split, the second half in the next tick after a failed read.
    world.addI2cSamples(id, samples);
    // The second read of the tick fails, leaving the byte's remaining samples for the next tick.
    world.addFault(id, {.request = FUNC_I2C_READ_SAMPLES, .skip = 1, .count = 1});
    EXPECT_EQ(poll.tick(device, stillClock), (std::vector<std::string>{"s"}));
    // Six bits and the ninth clock make no byte and no acknowledge alone.
    EXPECT_EQ(poll.tick(device, stillClock), (std::vector<std::string>{""}));
}

TEST_F(PageActions, AnI2cBusThatNeverRunsDryEndsTheTickAfterItsShareOfReads) {
    libusb::PUSBDevice device = boardWith(PROGRAMMER_TYPE_I2C_ADAPTER);
    world.addI2cSamples(id, {SCL, SCL | SDA});
    // i2cEndless repeats the two samples in every read, and each pair decodes to a start and a
    // stop.
    world.edit([&](simusb::WorldState& s) { s.boards[id].i2cEndless = 1; });
    const std::vector<std::string> lines = I2cPoll().tick(device, stillClock);
    ASSERT_EQ(lines.size(), std::size_t{kMaxReadsPerTick});
    std::string expected;
    // A full read holds kI2cReadSize / 2 pairs, so one line of "sp\n" repeated that many times.
    for (int i = 0; i < kI2cReadSize / 2; ++i) expected += "sp\n";
    EXPECT_EQ(lines.front(), expected);
}

TEST_F(PageActions, PortBitsReachTheAdapter) {
    libusb::PUSBDevice device = boardWith(PROGRAMMER_TYPE_BITBANGING_ADAPTER);
    for (const PortBitBoxes& boxes :
         {PortBitBoxes{true, false, false, false, false, true, false},
          PortBitBoxes{true, false, false, false, false, true, true}, PortBitBoxes{}}) {
        // Box i sets bit i: the first two sets of boxes give 0x21 and 0x61, and empty boxes give
        // 0.
        EXPECT_TRUE(setPortBits(device, portBitsValue(boxes)));
    }
    EXPECT_EQ(world.portBits(id), (std::vector<std::uint16_t>{0x21, 0x61, 0x00}));
    // The board holds the last value sent.
    EXPECT_EQ(world.board(id)->portValue, 0);
    for (const auto& t : requests(FUNC_SET_PORT_BITS)) {
        // As with the EEPROM writes, the value travels in wValue with no data stage.
        EXPECT_EQ(t.requestType, 0xC0);
        EXPECT_EQ(t.length, 0);
    }
}

}  // namespace
