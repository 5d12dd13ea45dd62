#include "board/boardprotocol.h"

#include <gtest/gtest.h>

namespace {

using namespace board;

TEST(BoardProtocol, RequestTypeBytes) {
    EXPECT_EQ(REQUEST_TYPE_IN, 0xC0);
    EXPECT_EQ(REQUEST_TYPE_OUT, 0x40);
}

TEST(BoardProtocol, ControllerByteCarriesHardwareVersionAboveTen) {
    struct Case {
        std::uint8_t byte;
        Controller expected;
    };
    const Case cases[] = {
        {13, {1, CONTROLLER_ATMEGA168}}, {3, {0, CONTROLLER_ATMEGA168}},
        {10, {0, 10}},                   {12, {1, CONTROLLER_ATMEGA88}},
        {11, {1, CONTROLLER_ATMEGA8}},   {1, {0, CONTROLLER_ATMEGA8}},
        {0, {0, 0}},                     {255, {25, 5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeController(c.byte), c.expected) << "byte " << int(c.byte);
    }
}

TEST(BoardProtocol, PageSizeIsHighByteFirst) {
    EXPECT_EQ(decodePageSize(0x00, 0x80), 128);
    EXPECT_EQ(decodePageSize(0x00, 0x40), 64);
    EXPECT_EQ(decodePageSize(0x01, 0x00), 256);
    EXPECT_EQ(decodePageSize(0xFF, 0xFF), 65535);
}

TEST(BoardProtocol, PageAddressIsPageTimesPageSize) {
    EXPECT_EQ(pageAddress(0, 64), 0);
    EXPECT_EQ(pageAddress(1, 64), 64);
    EXPECT_EQ(pageAddress(111, 128), 14208);
}

TEST(BoardProtocol, EepromWriteValueHasDataHighAndAddressLow) {
    EXPECT_EQ(eepromWriteValue(2, 0x0A), 0x0A02);
    EXPECT_EQ(eepromWriteValue(0, 0xFF), 0xFF00);
    EXPECT_EQ(eepromWriteValue(3, 0), 0x0003);
}

TEST(BoardProtocol, DebugPortBlockForRates) {
    EXPECT_EQ(debugPortModeBlock(9600), (DebugPortBlock{0x25, 0x80, 0, 0, 0, 0, 8}));
    EXPECT_EQ(debugPortModeBlock(300), (DebugPortBlock{0x01, 0x2C, 0, 0, 0, 0, 8}));
    EXPECT_EQ(debugPortModeBlock(57600), (DebugPortBlock{0xE1, 0x00, 0, 0, 0, 0, 8}));
}

TEST(BoardProtocol, KnownProgrammerTypes) {
    for (int type = 0; type <= 255; ++type) {
        const bool known = (type >= 1 && type <= 6) || (type >= 8 && type <= 11);
        EXPECT_EQ(isKnownProgrammerType(static_cast<ProgrammerType>(type)), known) << type;
    }
}

TEST(BoardProtocol, ControllerNamesCarryTheHardwareVersion) {
    struct Case {
        std::uint8_t byte;
        const char* prefix;
        const char* longName;
    };
    const Case cases[] = {
        {1, "m8_", "ATMega8(L)"},
        {2, "m88_", "ATMega88(V)"},
        {3, "m168_", "ATMega168(V)"},
        {11, "v1m8_", "ATMega8(L) (V1)"},
        {12, "v1m88_", "ATMega88(V) (V1)"},
        {23, "v2m168_", "ATMega168(V) (V2)"},
        {4, "", ""},
        {10, "", ""},
        {14, "", ""},
    };
    for (const Case& c : cases) {
        const ControllerNames names = controllerNames(decodeController(c.byte));
        EXPECT_EQ(names.prefix, c.prefix) << "byte " << int(c.byte);
        EXPECT_EQ(names.longName, c.longName) << "byte " << int(c.byte);
    }
}

}  // namespace
