#include "firmware/intelhex.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using korvalis::Bytearray;
using korvalis::HexParseError;
using korvalis::ReadIHexLine;

constexpr std::optional<std::int32_t> FAILS = std::nullopt;

struct LineCase {
    std::string line;
    std::optional<std::int32_t> result;          // FAILS: the line raises HexParseError
    std::size_t length;                          // image length afterwards, from an empty image
    std::map<std::size_t, std::uint8_t> stored;  // every other byte must be 0
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

std::string dataRecordAtTop() {
    // 255 bytes from address FFFF: the largest image one record can make.
    return ":FFFFFF0055" + std::string(253 * 2, '0') + "6600";
}

const LineCase LINE_CASES[] = {
    {":0300300002337A1E", 0, 0x33, {{0x30, 0x02}, {0x31, 0x33}, {0x32, 0x7A}}},
    {":01000000AA00", 0, 1, {{0, 0xAA}}},  // wrong checksum value, accepted
    {":01000000ab54", 0, 1, {{0, 0xAB}}},
    // A short record reads its last two digits again for every remaining byte.
    {":030000001A", 0, 3, {{0, 0x1A}, {1, 0x1A}, {2, 0x1A}}},
    {":0000100000", 0, 0, {}},        // no data, no growth
    {":00000000FFFFFFFF", 0, 0, {}},  // checksum field up to 32 bits
    {dataRecordAtTop(), 0, 0xFFFF + 255, {{0xFFFF, 0x55}, {0xFFFF + 254, 0x66}}},
    {":0100000000ZZ", FAILS, 1, {{0, 0x00}}},    // bad checksum text, byte already stored
    {":0100000000FF ", FAILS, 1, {{0, 0x00}}},   // a blank belongs to the checksum field
    {":0100000000FF\r", FAILS, 1, {{0, 0x00}}},  // so does a carriage return left on the line
    {":02000000AAZZ00", FAILS, 1, {{0, 0xAA}}},  // second byte fails, first stays
    {":00000000100000000", FAILS, 0, {}},        // checksum field above 32 bits
    {":00000000", FAILS, 0, {}},                 // empty checksum field
    {":00000001FF", 1, 0, {}},
    {":00000001FFXYZ", 1, 0, {}},       // only two checksum digits are read
    {":0400000100112233FF", 1, 0, {}},  // data of an end record are not stored
    {":00000001", FAILS, 0, {}},
    {":00000001F", 1, 0, {}},  // the field is what the line holds
    {":020000040000FA", -2, 0, {}},
    {":020000021000EC", -2, 0, {}},
    {":02000003", -2, 0, {}},  // nothing after the type is read
    {" :00000001FF", -1, 0, {}},
    {"100000001FF", -1, 0, {}},
    {"X", -1, 0, {}},
    {"", FAILS, 0, {}},
    {":", FAILS, 0, {}},
    {":01", FAILS, 0, {}},    // the line ends before the address
    {":0100", FAILS, 0, {}},  // ... before the type
    {":010000", FAILS, 0, {}},
    {":0100000", FAILS, 0, {}},       // type "0" but no data
    {":+1000000AA00", FAILS, 0, {}},  // no sign
    {": 1000000AA00", FAILS, 0, {}},  // no blanks inside a field
    {":0x000000AA00", FAILS, 0, {}},  // no prefix
    {":01000G00AA00", FAILS, 0, {}},
};

class ReadIHexLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadIHexLineTest, ResultAndImage) {
    const LineCase& c = GetParam();
    Bytearray image;
    if (c.result) {
        EXPECT_EQ(ReadIHexLine(c.line, image), *c.result);
    } else {
        EXPECT_THROW(ReadIHexLine(c.line, image), HexParseError);
    }
    ASSERT_EQ(image.size(), c.length);
    for (std::size_t i = 0; i < image.size(); ++i) {
        const auto it = c.stored.find(i);
        const std::uint8_t expected = it == c.stored.end() ? 0 : it->second;
        ASSERT_EQ(image[i], expected) << "at address " << i;
    }
}

// A data record that the strict reader takes stores what ReadIHexLine
// stores, over an empty image and over an earlier one.
TEST_P(ReadIHexLineTest, AStrictRecordStoresWhatReadIHexLineStores) {
    const LineCase& c = GetParam();
    korvalis::RecordLine record;
    try {
        record = korvalis::readRecordLine(c.line);
    } catch (const HexParseError&) {
        return;
    }
    if (record.type != korvalis::kRecordData) return;
    for (const Bytearray& before : {Bytearray{}, Bytearray{0xDE, 0xAD, 0xBE, 0xEF}}) {
        Bytearray stored = before;
        korvalis::storeHexRecord(record, stored);
        Bytearray read = before;
        ReadIHexLine(c.line, read);
        EXPECT_EQ(stored, read);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, ReadIHexLineTest, ::testing::ValuesIn(LINE_CASES));

TEST(ReadIHexLineImage, LaterRecordsOverwriteInPlaceWithoutShortening) {
    Bytearray image;
    ASSERT_EQ(ReadIHexLine(":0400000011223344AA", image), 0);
    ASSERT_EQ(ReadIHexLine(":0200020055667700", image), 0);
    EXPECT_EQ(image, (Bytearray{0x11, 0x22, 0x55, 0x66}));

    ASSERT_EQ(ReadIHexLine(":01000100EE00", image), 0);
    EXPECT_EQ(image, (Bytearray{0x11, 0xEE, 0x55, 0x66}));
}

TEST(ReadIHexLineImage, GrowthLeavesEarlierBytesAndZeroFillsTheGap) {
    Bytearray image;
    ASSERT_EQ(ReadIHexLine(":0200000012340000", image), 0);
    ASSERT_EQ(ReadIHexLine(":01000500FF00", image), 0);
    EXPECT_EQ(image, (Bytearray{0x12, 0x34, 0, 0, 0, 0xFF}));
}

TEST(ReadIHexLineImage, LinesThatStoreNothingLeaveALoadedImageAlone) {
    const Bytearray loaded{0xDE, 0xAD, 0xBE, 0xEF};
    for (const char* line : {":00000001FF", ":020000040000FA", "0200000012340000", ":0000000000"}) {
        Bytearray image = loaded;
        ReadIHexLine(line, image);
        EXPECT_EQ(image, loaded) << line;
    }
}

}  // namespace

namespace {

using korvalis::readRecordLine;
using korvalis::RecordLine;

struct RecordCase {
    std::string line;
    bool parses;
    std::uint8_t type;
    std::uint16_t address;
    std::vector<std::uint8_t> data;
    bool checksumMatches;
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

const RecordCase RECORD_CASES[] = {
    {":0300300002337A1E", true, 0x00, 0x0030, {0x02, 0x33, 0x7A}, true},
    {":00000001FF", true, 0x01, 0, {}, true},
    {":020000021000EC", true, 0x02, 0, {0x10, 0x00}, true},
    {":020000040001F9", true, 0x04, 0, {0x00, 0x01}, true},
    {":01000000ab54", true, 0x00, 0, {0xAB}, true},  // lower-case digits
    {":01000000AA00", true, 0x00, 0, {0xAA}, false},  // parses; the checksum is off
    {":00000001FE", true, 0x01, 0, {}, false},
    {"", false, 0, 0, {}, false},
    {"0300300002337A1E", false, 0, 0, {}, false},     // no start code
    {":030000001A", false, 0, 0, {}, false},          // fewer bytes than announced
    {":0100000000FF00", false, 0, 0, {}, false},      // more bytes than announced
    {":0100000000F", false, 0, 0, {}, false},         // odd number of digits
    {":01000000G0EF", false, 0, 0, {}, false},        // no hexadecimal digit
    {":0300300002337A1E ", false, 0, 0, {}, false},   // a trailing blank is part of the line here
    {":00000001", false, 0, 0, {}, false},            // no checksum
};

class ReadRecordLineTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(ReadRecordLineTest, TakesTheRecordApartOrSaysWhyNot) {
    const RecordCase& c = GetParam();
    if (!c.parses) {
        EXPECT_THROW(readRecordLine(c.line), korvalis::HexParseError);
        return;
    }
    const RecordLine record = readRecordLine(c.line);
    EXPECT_EQ(record.type, c.type);
    EXPECT_EQ(record.address, c.address);
    EXPECT_EQ(record.data, c.data);
    EXPECT_EQ(record.checksumMatches, c.checksumMatches);
}

INSTANTIATE_TEST_SUITE_P(Lines, ReadRecordLineTest, ::testing::ValuesIn(RECORD_CASES));

TEST(ReadRecordLine, NamesTheColumnOfTheFirstCharacterThatIsNoDigit) {
    try {
        readRecordLine(":0100000X00FF");
        FAIL() << "no error";
    } catch (const korvalis::HexParseError& error) {
        EXPECT_NE(std::string(error.what()).find("column 9"), std::string::npos) << error.what();
    }
}

}  // namespace
