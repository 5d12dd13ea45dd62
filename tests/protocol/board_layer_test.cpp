// The board layer against the simulated world, without any window: the
// bus walk, the type query of a scan, the identification of a selected
// board and kept records across unplugging.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/boardprotocol.h"
#include "board/device.h"
#include "board/identify.h"
#include "libusb.h"
#include "world.h"

namespace {

using namespace board;

// The World member is built before SetUp runs, so each test has its own simulated bus. A fatal
// failure in SetUp skips the test body.
class BoardLayer : public ::testing::Test {
protected:
    void SetUp() override {
        libusb::LoadDLL();
        ASSERT_TRUE(libusb::State().LibUSBLoaded);
    }

    // The records of the current list, in walk order.
    std::vector<libusb::PUSBDevice> scan() {
        // Refreshing first makes the records reflect boards added, unplugged or plugged since the
        // last scan. Returning true keeps the walk going.
        refreshDeviceList();
        std::vector<libusb::PUSBDevice> found;
        walkDevices([&](libusb::PUSBDevice dev) {
            found.push_back(dev);
            return true;
        });
        return found;
    }

    // With no board this returns nullptr, and with several it returns the first; either way the
    // count check fails without stopping the test.
    libusb::PUSBDevice only() {
        const auto devices = scan();
        EXPECT_EQ(devices.size(), 1u);
        return devices.empty() ? nullptr : devices.front();
    }

    std::vector<int> requests(int board) const {
        std::vector<int> out;
        for (const auto& t : world.transfers(board)) out.push_back(t.request);
        return out;
    }

    // Every open must be matched by a close, so the code under test leaves no handle behind.
    void expectClosed(int board) const {
        const auto state = world.board(board);
        EXPECT_EQ(state->opens, state->closes);
    }

    simusb::World world;
};

TEST_F(BoardLayer, TheWalkStopsWhenTheVisitorSaysSo) {
    world.addBoard(PROGRAMMER_TYPE_USBASP);
    world.addBoard(PROGRAMMER_TYPE_I2C_ADAPTER);
    world.addBoard(PROGRAMMER_TYPE_TAKT);
    ASSERT_EQ(scan().size(), 3u);
    int visited = 0;
    // The visitor returns false on its second call, so two of the three boards are visited.
    walkDevices([&](libusb::PUSBDevice) { return ++visited < 2; });
    EXPECT_EQ(visited, 2);
}

TEST_F(BoardLayer, IdsTellBoardsFromTheAvrIspMkIIAndOthers) {
    world.addBoard(PROGRAMMER_TYPE_USBASP);
    const int mkII = world.addBoard(PROGRAMMER_TYPE_OSZILLOSCOPE);
    const int other = world.addBoard(PROGRAMMER_TYPE_USBASP);
    // The second board takes the AVR ISP mkII ids. The third changes only its product id, so it
    // matches neither check.
    world.edit([&](simusb::WorldState& s) {
        s.boards[mkII].vendorId = AVRISPMKII_VENDOR_ID;
        s.boards[mkII].productId = AVRISPMKII_PRODUCT_ID;
        s.boards[other].productId = 0x05DD;
    });
    const auto devices = scan();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_TRUE(hasBoardIds(*devices[0]));
    EXPECT_FALSE(hasAvrIspMkIIIds(*devices[0]));
    EXPECT_FALSE(hasBoardIds(*devices[1]));
    EXPECT_TRUE(hasAvrIspMkIIIds(*devices[1]));
    EXPECT_FALSE(hasBoardIds(*devices[2]));
    EXPECT_FALSE(hasAvrIspMkIIIds(*devices[2]));
}

TEST_F(BoardLayer, TheTypeQueryTellsAByteNoDataAndAStallApart) {
    struct Case {
        simusb::TypeReply reply;
        int openFailures;
        TypeAnswer answer;
        ProgrammerType type;
    };
    // No data means a plain USBasp. A stall and a failed open both mean no access, and only a byte
    // reply carries a type.
    const Case cases[] = {
        {simusb::TypeReply::Byte, 0, TypeAnswer::Type, PROGRAMMER_TYPE_BITBANGING_ADAPTER},
        {simusb::TypeReply::NoData, 0, TypeAnswer::PlainUsbasp, 0},
        {simusb::TypeReply::Error, 0, TypeAnswer::NoAccess, 0},
        {simusb::TypeReply::Byte, -1, TypeAnswer::NoAccess, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        // Each case builds its own World, so it sees one board and its own transfer log.
        simusb::World fresh;
        const int id = fresh.addBoard(PROGRAMMER_TYPE_BITBANGING_ADAPTER);
        fresh.edit([&](simusb::WorldState& s) {
            s.boards[id].typeReply = c.reply;
            s.boards[id].openFailures = c.openFailures;
        });
        const auto devices = scan();
        ASSERT_EQ(devices.size(), 1u);
        const TypeQuery query = queryType(devices[0]);
        EXPECT_EQ(query.answer, c.answer);
        if (c.answer == TypeAnswer::Type) {
            EXPECT_EQ(query.type, c.type);
        }
        const auto log = fresh.transfers(id);
        // A board that does not open is asked nothing.
        ASSERT_EQ(log.size(), c.openFailures == 0 ? 1u : 0u);
        if (!log.empty()) {
            EXPECT_EQ(log[0].request, FUNC_TYPE);
            EXPECT_EQ(log[0].requestType, REQUEST_TYPE_IN);
            EXPECT_EQ(log[0].length, 1);
            // The query is one IN control read of a single byte with the shared timeout.
            EXPECT_EQ(log[0].timeout, kTransferTimeoutMs);
        }
        const auto state = fresh.board(id);
        EXPECT_EQ(state->opens, state->closes);
    }
}

TEST_F(BoardLayer, ABootloaderReportsItsControllerAndPageSize) {
    const int id = world.addBootloader(12, 64);
    const IdentifyResult result = identify(only());
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(result.identity->type, PROGRAMMER_TYPE_BOOTLOADER);
    ASSERT_TRUE(result.identity->bootloader);
    const BootloaderInfo& info = *result.identity->bootloader;
    EXPECT_EQ(info.controller, (Controller{1, CONTROLLER_ATMEGA88}));
    EXPECT_EQ(info.names.prefix, "v1m88_");
    EXPECT_EQ(info.names.longName, "ATMega88(V) (V1)");
    EXPECT_EQ(info.pageSize, 64);
    // A bootloader is asked its type, controller and page size in that order, over one open.
    EXPECT_EQ(requests(id), (std::vector<int>{FUNC_TYPE, FUNC_GET_CONTROLLER, FUNC_GET_PAGESIZE}));
    EXPECT_EQ(world.board(id)->opens, 1u);
    expectClosed(id);
}

TEST_F(BoardLayer, AnUnknownControllerHasNoNames) {
    world.addBootloader(10, 128);
    const IdentifyResult result = identify(only());
    ASSERT_TRUE(result);
    // An unlisted controller value still decodes, as Controller{0, 10}, but has no names.
    EXPECT_EQ(result.identity->bootloader->controller, (Controller{0, 10}));
    EXPECT_TRUE(result.identity->bootloader->names.prefix.empty());
    EXPECT_TRUE(result.identity->bootloader->names.longName.empty());
}

TEST_F(BoardLayer, AnApplicationIsOnlyAskedItsType) {
    const int id = world.addBoard(PROGRAMMER_TYPE_I2C_ADAPTER);
    const IdentifyResult result = identify(only());
    ASSERT_TRUE(result);
    EXPECT_EQ(result.identity->type, PROGRAMMER_TYPE_I2C_ADAPTER);
    EXPECT_FALSE(result.identity->bootloader);
    // An application type ends identification after the type request.
    EXPECT_EQ(requests(id), (std::vector<int>{FUNC_TYPE}));
    expectClosed(id);
}

TEST_F(BoardLayer, ABoardThatDoesNotOpenIsAskedNothing) {
    const int id = world.addBootloader(3, 128);
    world.edit([&](simusb::WorldState& s) { s.boards[id].openFailures = 1; });
    const IdentifyResult result = identify(only());
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error, "could not open device: Permission denied");
    EXPECT_FALSE(result.typeRead);
    EXPECT_TRUE(world.transfers(id).empty());
    // With no handle there is nothing to close, and the error text comes from the failed open.
    EXPECT_EQ(world.board(id)->closes, 0u);
}

TEST_F(BoardLayer, TheFirstStepThatFallsShortEndsTheIdentification) {
    struct Case {
        int request;
        simusb::FaultKind kind;
        std::vector<int> sent;
        bool typeRead, controllerRead;
    };
    // Each case injects one fault, and sent lists the requests reached before stopping. typeRead
    // and controllerRead show which answers arrived in full. A reply one byte short ends the
    // process just like a failed call.
    const Case cases[] = {
        {FUNC_TYPE, simusb::FaultKind::Fail, {FUNC_TYPE}, false, false},
        {FUNC_GET_CONTROLLER, simusb::FaultKind::Short, {FUNC_TYPE, FUNC_GET_CONTROLLER}, true, false},
        {FUNC_GET_PAGESIZE, simusb::FaultKind::Short,
         {FUNC_TYPE, FUNC_GET_CONTROLLER, FUNC_GET_PAGESIZE}, true, true},
        {FUNC_GET_PAGESIZE, simusb::FaultKind::Fail,
         {FUNC_TYPE, FUNC_GET_CONTROLLER, FUNC_GET_PAGESIZE}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        simusb::World fresh;
        const int id = fresh.addBootloader(13, 128);
        // shortBy trims the reply for Short faults; error and message apply when the call fails.
        fresh.addFault(id, {.request = c.request, .kind = c.kind, .error = simusb::kErrTimedOut,
                            .shortBy = 1, .message = "Zeitüberschreitung"});
        const auto devices = scan();
        ASSERT_EQ(devices.size(), 1u);
        const IdentifyResult result = identify(devices[0]);
        EXPECT_FALSE(result);
        // A failing call's own text; a short answer is no library error
        // and leaves what the library held.
        if (c.kind == simusb::FaultKind::Fail) {
            EXPECT_EQ(result.error, "Zeitüberschreitung");
        }
        std::vector<int> sent;
        for (const auto& t : fresh.transfers(id)) sent.push_back(t.request);
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(result.typeRead.has_value(), c.typeRead);
        if (c.typeRead) {
            EXPECT_EQ(*result.typeRead, PROGRAMMER_TYPE_BOOTLOADER);
        }
        EXPECT_EQ(result.controllerRead.has_value(), c.controllerRead);
        if (c.controllerRead) {
            EXPECT_EQ(*result.controllerRead, (Controller{1, CONTROLLER_ATMEGA168}));
        }
        const auto state = fresh.board(id);
        // Whichever step fails, the board is opened once and closed once.
        EXPECT_EQ(state->opens, 1u);
        EXPECT_EQ(state->closes, 1u);
    }
}

TEST_F(BoardLayer, AKeptRecordIsFoundWhileItsBoardStaysOnTheBus) {
    world.addBoard(PROGRAMMER_TYPE_USBASP);
    const BoardRef ref(only());
    ASSERT_FALSE(ref.empty());
    const libusb::PUSBDevice again = only();
    // A rescan of an unchanged bus gives a record that the ref finds and compares equal to.
    EXPECT_EQ(ref.find(), again);
    EXPECT_EQ(BoardRef(again), ref);
    EXPECT_TRUE(BoardRef().empty());
    EXPECT_EQ(BoardRef().find(), nullptr);
}

TEST_F(BoardLayer, AKeptRecordOfAnUnpluggedBoardIsNotFoundAgain) {
    const int id = world.addBoard(PROGRAMMER_TYPE_USBASP);
    const libusb::PUSBDevice first = only();
    const BoardRef ref(first);

    world.unplug(id);
    EXPECT_TRUE(scan().empty());
    // After unplugging, the refreshed list is empty and the ref finds nothing.
    EXPECT_EQ(ref.find(), nullptr);

    // The board comes back as a new device; another board arrives too. The
    // library may hand the freed record's address to either of them, but
    // neither is the board the ref was taken of.
    world.plug(id);
    world.addBoard(PROGRAMMER_TYPE_I2C_ADAPTER);
    const auto devices = scan();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(ref.find(), nullptr);
    // Every new record must differ from the ref, even one that reuses the old address.
    for (libusb::PUSBDevice dev : devices) EXPECT_NE(BoardRef(dev), ref);
}

}  // namespace
