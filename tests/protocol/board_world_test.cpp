// The board protocol spoken through the binding to the simulated world:
// what the product's tests rely on when they trust the simulator.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/boardprotocol.h"
#include "libusb.h"
#include "world.h"

namespace {

using namespace board;
using libusb::PUSBDevHandle;
using libusb::PUSBDevice;

// Calls init, bus find and device find in this order. It then flattens the linked bus list and
// each bus's device list into one vector in walk order.
std::vector<PUSBDevice> scan() {
    libusb::usb_init();
    libusb::usb_find_busses();
    libusb::usb_find_devices();
    std::vector<PUSBDevice> found;
    for (auto bus = libusb::usb_get_busses(); bus != nullptr; bus = bus->Next) {
        for (auto dev = bus->Devices; dev != nullptr; dev = dev->Next) found.push_back(dev);
    }
    return found;
}

// One open board for the length of a scope.
class Open {
public:
    // A failed open leaves handle_ null, which operator bool reports and the destructor skips.
    // Deleted copies mean each handle is closed only once.
    explicit Open(PUSBDevice dev) : handle_(libusb::usb_open(dev)) {}
    ~Open() {
        if (handle_ != nullptr) libusb::usb_close(handle_);
    }
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;
    explicit operator bool() const { return handle_ != nullptr; }
    const PUSBDevHandle& handle() const { return handle_; }

    // Sends a request with request type 0xC0 (vendor, device, IN), index 0 and the shared timeout.
    // It returns the byte count or a negative error; out does the same with 0x40.
    int in(int request, void* buffer, int length, int value = 0) {
        return libusb::usb_control_msg(handle_, REQUEST_TYPE_IN, request, value, 0, buffer, length,
                                       kTransferTimeoutMs);
    }
    int out(int request, int value, void* buffer, int length) {
        return libusb::usb_control_msg(handle_, REQUEST_TYPE_OUT, request, value, 0, buffer,
                                       length, kTransferTimeoutMs);
    }

private:
    PUSBDevHandle handle_;
};

class BoardWorld : public ::testing::Test {
protected:
    void SetUp() override {
        libusb::LoadDLL();
        ASSERT_TRUE(libusb::State().LibUSBLoaded);
    }

    simusb::World world;
};

// One expected control transfer. Index and timeout are always 0 and kTransferTimeoutMs, so they
// are not listed.
struct Expected {
    std::uint8_t requestType, request;
    std::uint16_t value;
    std::int32_t length, result;
};

void expectTransfers(const std::vector<simusb::Transfer>& got, const std::vector<Expected>& want) {
    // A failing ASSERT returns only from this helper, so a count mismatch skips the per-transfer
    // checks while the test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("transfer " + std::to_string(i));
        EXPECT_EQ(got[i].requestType, want[i].requestType);
        EXPECT_EQ(got[i].request, want[i].request);
        EXPECT_EQ(got[i].value, want[i].value);
        EXPECT_EQ(got[i].index, 0);
        EXPECT_EQ(got[i].length, want[i].length);
        EXPECT_EQ(got[i].timeout, kTransferTimeoutMs);
        EXPECT_EQ(got[i].result, want[i].result);
    }
}

TEST_F(BoardWorld, BootloaderIdentifiesItselfTakesAPageAndStartsItsApplication) {
    const int id = world.addBootloader(13, 128);
    // The application written below reports itself as an I2C adapter.
    world.edit([&](simusb::WorldState& s) {
        // flashRuleCount 1 makes only this rule active. It ties two bytes at address 0 to the type
        // reported after leaving the bootloader.
        simusb::FlashRule& rule = s.boards[id].flashRules[0];
        rule.address = 0;
        rule.length = 2;
        rule.bytes[0] = 0x12;
        rule.bytes[1] = 0x34;
        rule.type = PROGRAMMER_TYPE_I2C_ADAPTER;
        s.boards[id].flashRuleCount = 1;
    });

    auto devices = scan();
    ASSERT_EQ(devices.size(), 1u);
    const std::uint8_t firstDevNum = devices[0]->DevNum;
    std::array<std::uint8_t, 128> page{};
    // The page is exactly 128 bytes of 0xFF except the two bytes the rule looks for.
    page.fill(0xFF);
    page[0] = 0x12;
    page[1] = 0x34;
    {
        Open board(devices[0]);
        ASSERT_TRUE(board);
        std::uint8_t type = 0, controller = 0, size[2] = {};
        ASSERT_EQ(board.in(FUNC_TYPE, &type, 1), 1);
        EXPECT_EQ(type, PROGRAMMER_TYPE_BOOTLOADER);
        ASSERT_EQ(board.in(FUNC_GET_CONTROLLER, &controller, 1), 1);
        EXPECT_EQ(decodeController(controller), (Controller{1, CONTROLLER_ATMEGA168}));
        // The size arrives high byte first, so 0x00, 0x80 decodes to 128.
        ASSERT_EQ(board.in(FUNC_GET_PAGESIZE, size, 2), 2);
        EXPECT_EQ(size[0], 0x00);
        EXPECT_EQ(size[1], 0x80);
        EXPECT_EQ(decodePageSize(size[0], size[1]), 128);
        EXPECT_EQ(board.out(FUNC_WRITE_PAGE, pageAddress(0, 128), page.data(), 128), 128);
        // The result goes unchecked here; the log below expects 0.
        board.in(FUNC_LEAVE_BOOT, nullptr, 0);
    }
    // Each entry holds request type, request, value, length and result. pageAddress(0, 128)
    // appears as value 0.
    expectTransfers(world.transfers(id), {{0xC0, FUNC_TYPE, 0, 1, 1},
                                          {0xC0, FUNC_GET_CONTROLLER, 0, 1, 1},
                                          {0xC0, FUNC_GET_PAGESIZE, 0, 2, 2},
                                          {0x40, FUNC_WRITE_PAGE, 0, 128, 128},
                                          {0xC0, FUNC_LEAVE_BOOT, 0, 0, 0}});
    auto log = world.transfers(id);
    // The OUT transfer's logged data must equal the page byte for byte.
    EXPECT_EQ(std::vector<std::uint8_t>(log[3].data, log[3].data + log[3].dataLength),
              std::vector<std::uint8_t>(page.begin(), page.end()));

    // The board left the bus; the next scan finds it as a new device that
    // runs its new firmware.
    devices = scan();
    ASSERT_EQ(devices.size(), 1u);
    // A new device number shows the board came back as a new device rather than keeping its
    // record.
    EXPECT_NE(devices[0]->DevNum, firstDevNum);
    Open board(devices[0]);
    std::uint8_t type = 0;
    ASSERT_EQ(board.in(FUNC_TYPE, &type, 1), 1);
    EXPECT_EQ(type, PROGRAMMER_TYPE_I2C_ADAPTER);
    auto state = world.board(id);
    EXPECT_TRUE(std::equal(page.begin(), page.end(), state->flash));
    // One open is before leaving the bootloader and one after the rescan.
    EXPECT_EQ(state->opens, 2u);
}

TEST_F(BoardWorld, PageWritesOutsideThePageRulesStall) {
    const int id = world.addBootloader(2, 64);
    struct Case {
        const char* what;
        int value, length;
    };
    // With a 64-byte page, the first three cases break size or alignment. 14336 is aligned but
    // lies past the application area. Each must stall with kErrPipe and write nothing.
    const Case cases[] = {
        {"short page", 0, 63},
        {"long page", 0, 65},
        {"unaligned address", 32, 64},
        {"past the application area", 14336, 64},
    };
    auto devices = scan();
    ASSERT_EQ(devices.size(), 1u);
    Open board(devices[0]);
    std::vector<std::uint8_t> data(65, 0x00);
    for (const Case& c : cases) {
        EXPECT_EQ(board.out(FUNC_WRITE_PAGE, c.value, data.data(), c.length), simusb::kErrPipe)
            << c.what;
    }
    // A correct write at 64 is the only page written: flash[0] stays 0xFF and flash[64] takes the
    // zero data.
    EXPECT_EQ(board.out(FUNC_WRITE_PAGE, 64, data.data(), 64), 64);
    auto state = world.board(id);
    EXPECT_EQ(state->pagesWritten, 1u);
    EXPECT_EQ(state->flash[0], 0xFF);
    EXPECT_EQ(state->flash[64], 0x00);
}

TEST_F(BoardWorld, EepromWriteStoresTheHighByteAtTheLowByte) {
    const int id = world.addBootloader(3, 128);
    auto devices = scan();
    Open board(devices.at(0));
    // eepromWriteValue packs the address and byte into wValue. There is no data stage, so the call
    // returns 0.
    EXPECT_EQ(board.in(FUNC_WRITE_EEP, nullptr, 0, eepromWriteValue(2, 0x0A)), 0);
    EXPECT_EQ(world.board(id)->eeprom[2], 0x0A);
}

TEST_F(BoardWorld, DebugPortAndI2cBuffersFillUpToTheirSizeAndEndlessOnesCycle) {
    const int usbasp = world.addProgrammer();
    const int i2c = world.addBoard(PROGRAMMER_TYPE_I2C_ADAPTER);
    // One byte short of the buffer fits; two more overflow by one and throw. So does one sample
    // past a full I2C buffer.
    world.receiveOnDebugPort(usbasp, std::string(simusb::kDebugPortBuffer - 1, 'x'));
    EXPECT_THROW(world.receiveOnDebugPort(usbasp, "yz"), std::length_error);
    world.addI2cSamples(i2c, std::vector<std::uint8_t>(simusb::kI2cSampleBuffer, 3));
    EXPECT_THROW(world.addI2cSamples(i2c, {1}), std::length_error);

    // The edit then replaces both buffers. The debug port repeats 'abc' endlessly, and the I2C
    // buffer is empty though marked endless.
    world.edit([&](simusb::WorldState& s) {
        s.boards[usbasp].debugRxCount = 3;
        std::copy_n("abc", 3, s.boards[usbasp].debugRx);
        s.boards[usbasp].debugRxEndless = 1;
        s.boards[i2c].i2cCount = 0;
        s.boards[i2c].i2cEndless = 1;
    });
    auto devices = scan();
    ASSERT_EQ(devices.size(), 2u);
    Open programmer(devices[0]);
    Open adapter(devices[1]);
    std::array<char, 100> rx{};
    // 100 bytes from a 3-byte cycle stop at offset 100 mod 3 = 1, so the next read starts with
    // 'b'.
    ASSERT_EQ(programmer.in(FUNC_READ_DEBUGPORT, rx.data(), 100), 100);
    ASSERT_EQ(programmer.in(FUNC_READ_DEBUGPORT, rx.data(), 5), 5);
    EXPECT_EQ(std::string(rx.data(), 5), "bcabc") << "the second read goes on where the first stopped";
    EXPECT_EQ(world.board(usbasp)->debugRxCount, 3u) << "nothing is used up";
    std::array<std::uint8_t, 254> samples{};
    EXPECT_EQ(adapter.in(FUNC_I2C_READ_SAMPLES, samples.data(), 254), 0) << "an empty bus stays empty";
}

TEST_F(BoardWorld, ProgrammerTypeAnswers) {
    const int plain = world.addBoard(PROGRAMMER_TYPE_USBASP);
    const int broken = world.addBoard(PROGRAMMER_TYPE_TAKT);
    const int mkII = world.addBoard(PROGRAMMER_TYPE_OSZILLOSCOPE);
    // Results 0, kErrPipe and 1 follow scan order: no data, stall, and the mkII board's normal
    // byte.
    world.edit([&](simusb::WorldState& s) {
        s.boards[plain].typeReply = simusb::TypeReply::NoData;
        s.boards[broken].typeReply = simusb::TypeReply::Error;
        s.boards[mkII].vendorId = AVRISPMKII_VENDOR_ID;
        s.boards[mkII].productId = AVRISPMKII_PRODUCT_ID;
    });
    auto devices = scan();
    ASSERT_EQ(devices.size(), 3u);
    std::vector<int> results;
    for (PUSBDevice dev : devices) {
        Open board(dev);
        std::uint8_t type = 0;
        results.push_back(board.in(FUNC_TYPE, &type, 1));
    }
    EXPECT_EQ(results, (std::vector<int>{0, simusb::kErrPipe, 1}));
    EXPECT_EQ(devices[2]->Descriptor.idVendor, AVRISPMKII_VENDOR_ID);
    EXPECT_EQ(devices[2]->Descriptor.idProduct, AVRISPMKII_PRODUCT_ID);
}

TEST_F(BoardWorld, StartBootloaderFromAnApplicationAndRestartDelay) {
    const int id = world.addBoard(PROGRAMMER_TYPE_BITBANGING_ADAPTER);
    // restartDelayMs keeps the board off the bus after FUNC_START_BOOTLOADER, and clearing
    // absentUntilMs ends that wait at once.
    world.edit([&](simusb::WorldState& s) { s.boards[id].restartDelayMs = 60000; });
    auto devices = scan();
    {
        Open board(devices.at(0));
        EXPECT_EQ(board.in(FUNC_START_BOOTLOADER, nullptr, 0), 0);
        // The handle belongs to the device that left.
        std::uint8_t type = 0;
        EXPECT_EQ(board.in(FUNC_TYPE, &type, 1), simusb::kErrNoDevice);
    }
    EXPECT_TRUE(scan().empty()) << "still restarting";
    world.edit([&](simusb::WorldState& s) { s.boards[id].absentUntilMs = 0; });
    devices = scan();
    ASSERT_EQ(devices.size(), 1u);
    Open board(devices[0]);
    std::uint8_t type = 0;
    ASSERT_EQ(board.in(FUNC_TYPE, &type, 1), 1);
    EXPECT_EQ(type, PROGRAMMER_TYPE_BOOTLOADER);
}

TEST_F(BoardWorld, Faults) {
    const int id = world.addBootloader(3, 128);
    world.edit([&](simusb::WorldState& s) {
        // openFailures 1 fails only the first open. unplugAfterTransfers 2 removes the board after
        // its second transfer, so the third call sees kErrNoDevice.
        s.boards[id].openFailures = 1;
        s.boards[id].unplugAfterTransfers = 2;
    });
    world.addFault(id, {.request = FUNC_GET_PAGESIZE, .kind = simusb::FaultKind::Short, .shortBy = 1});
    auto devices = scan();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_FALSE(Open(devices[0])) << "the first open fails";
    Open board(devices[0]);
    ASSERT_TRUE(board);
    // 0xAA marks bytes the short reply must leave alone.
    std::uint8_t size[2] = {0xAA, 0xAA};
    EXPECT_EQ(board.in(FUNC_GET_PAGESIZE, size, 2), 1) << "short answer";
    EXPECT_EQ(size[0], 0x00);
    EXPECT_EQ(size[1], 0xAA) << "a short answer fills no more than it says";
    std::uint8_t type = 0;
    EXPECT_EQ(board.in(FUNC_TYPE, &type, 1), 1);
    EXPECT_EQ(board.in(FUNC_TYPE, &type, 1), simusb::kErrNoDevice) << "unplugged after 2";
    // The last error text names the missing device, and the board is gone from the next scan.
    EXPECT_NE(libusb::usb_strerror().find("No such device"), std::string::npos);
    EXPECT_TRUE(scan().empty());
}

TEST_F(BoardWorld, FailingRequestReportsItsError) {
    const int id = world.addBootloader(3, 128);
    // A fault with only request and error set fails just that request; the earlier type request is
    // unaffected.
    world.addFault(id, {.request = FUNC_GET_CONTROLLER, .error = simusb::kErrTimedOut});
    auto devices = scan();
    Open board(devices.at(0));
    std::uint8_t byte = 0;
    EXPECT_EQ(board.in(FUNC_TYPE, &byte, 1), 1);
    EXPECT_EQ(board.in(FUNC_GET_CONTROLLER, &byte, 1), simusb::kErrTimedOut);
    // The text is the control-message prefix followed by the system text for the timeout.
    EXPECT_EQ(libusb::usb_strerror(), "error sending control message: Connection timed out");
}

TEST_F(BoardWorld, BoardsOnSeveralBussesAreWalkedInOrder) {
    // The first board moves to bus 1, so the second board, left on the first listed bus, heads the
    // walk.
    world.edit([](simusb::WorldState& s) { s.busCount = 2; });
    const int first = world.addBoard(PROGRAMMER_TYPE_USBASP);
    const int second = world.addBoard(PROGRAMMER_TYPE_I2C_ADAPTER);
    world.edit([&](simusb::WorldState& s) { s.boards[first].bus = 1; });
    scan();
    auto bus = libusb::usb_get_busses();
    ASSERT_NE(bus, nullptr);
    ASSERT_NE(bus->Next, nullptr);
    ASSERT_NE(bus->Devices, nullptr);
    ASSERT_NE(bus->Next->Devices, nullptr);
    Open onFirstBus(bus->Devices);
    std::uint8_t type = 0;
    // Only the I2C adapter logs the transfer, which confirms which board the first record opened.
    onFirstBus.in(FUNC_TYPE, &type, 1);
    EXPECT_EQ(type, PROGRAMMER_TYPE_I2C_ADAPTER);
    EXPECT_EQ(world.transfers(second).size(), 1u);
}

TEST_F(BoardWorld, LockBitsTheChipLacksReadBackAsOne) {
    world.addProgrammer();
    auto devices = scan();
    Open board(devices.at(0));
    std::uint8_t reply[4] = {};
    // Raw USBasp requests: 1 connects, and 5 replies 0 for programming mode. 3 carries four bytes
    // packed little-endian into value and index, with reply[3] as the answer.
    board.in(1, reply, 4);  // USBasp connect
    ASSERT_EQ(board.in(5, reply, 1), 1);
    ASSERT_EQ(reply[0], 0) << "programming mode";
    auto transmit = [&](std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
        libusb::usb_control_msg(board.handle(), REQUEST_TYPE_IN, 3, b1 << 8 | b0, b3 << 8 | b2, reply,
                                4, kTransferTimeoutMs);
        return reply[3];
    };
    transmit(0xAC, 0xE0, 0x00, 0x3F);
    // 0x3F reads back as 0xFF and 0x0C as 0xCC, so the top two bits always read as one.
    EXPECT_EQ(transmit(0x58, 0x00, 0x00, 0x00), 0xFF);
    transmit(0xAC, 0xE0, 0x00, 0x0C);
    EXPECT_EQ(transmit(0x58, 0x00, 0x00, 0x00), 0xCC);
}

// avrdude, a separate process, programs a fuse of the simulated target and
// reads it back through the same world.
TEST_F(BoardWorld, AvrdudeReachesTheTargetThroughTheSameWorld) {
    const int id = world.addProgrammer();
    const std::string out = world.path() + ".lfuse";
    // avrdude writes lfuse 0xE4, then reads it into a hex file. Its output goes to a log beside
    // the world file, which is shown if the run fails.
    const std::string command = "avrdude -q -q -c usbasp -p m8 -U lfuse:w:0xE4:m -U lfuse:r:" +
                                out + ":h > " + world.path() + ".log 2>&1";
    // std::system returns a wait status, which WIFEXITED and WEXITSTATUS unpack.
    const int status = std::system(command.c_str());
    std::ifstream log(world.path() + ".log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFEXITED(status)) << text;
    ASSERT_EQ(WEXITSTATUS(status), 0) << text;
    std::ifstream result(out);
    std::string value;
    result >> value;
    EXPECT_EQ(value, "0xe4");
    EXPECT_EQ(world.board(id)->target.lfuse, 0xE4);
    bool sawCapabilities = false;
    for (const simusb::Transfer& t : world.transfers(id)) {
        // This test never sends request 127 itself, so finding it shows avrdude's transfers were
        // recorded.
        if (t.request == 127) sawCapabilities = true;
    }
    EXPECT_TRUE(sawCapabilities) << "avrdude's own requests are in the record";
}

}  // namespace
