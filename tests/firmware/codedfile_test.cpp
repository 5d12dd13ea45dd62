/*
 * Checks how coded firmware lines are decoded. Decode turns a group of up to four alphabet
 * characters into bytes. PreProcess splits a line into such groups and joins their bytes.
 * InternalDecrypt undoes a running-key XOR over those bytes, and Decrypt chains the two, starting
 * from the key afresh on every call. The test helpers EncodeLine and EncodeText build coded lines
 * for the round trips, so they and the decoder must stay inverse.
 */
#include "firmware/codedfile.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "encoder.h"

namespace {

using korvalis::CODED_ALPHABET;
using korvalis::Decode;
using korvalis::Decrypt;
using korvalis::InternalDecrypt;
using korvalis::MAP;
using korvalis::MY_KEY;
using korvalis::PreProcess;

// Coded text from 6-bit values.
std::string chars(std::initializer_list<int> values) {
    // Each value must be an alphabet position, 0 to 63.
    std::string text;
    for (int v : values) text += CODED_ALPHABET[v];
    return text;
}

std::string bytes(std::initializer_list<unsigned char> values) {
    return {values.begin(), values.end()};
}

struct GroupCase {
    std::string group;
    std::string decoded;
};

// Makes gtest print the coded group in failure messages instead of the raw struct.
void PrintTo(const GroupCase& c, std::ostream* os) { *os << '"' << c.group << '"'; }

// Groups are little-endian base 64: {5,3} is 5 + 3*64 = 0xC5, and {1,2,3,4} is 1 + 2*64 + 3*4096 +
// 4*262144 = 0x103081, giving 0x81,0x30,0x10. A group of n characters, for n from 2 to 4, gives
// n-1 bytes. High bits such as 16*4096 = 0x10000 are lost, and one or five characters give
// nothing.
const GroupCase GROUP_CASES[] = {
    {"", ""},
    {chars({5}), ""},
    {chars({5, 3}), bytes({0xC5})},
    {chars({63, 63}), bytes({0xFF})},
    {chars({0, 4}), bytes({0x00})},  // bits above the byte are dropped
    {chars({1, 2, 3}), bytes({0x81, 0x30})},
    {chars({63, 63, 63}), bytes({0xFF, 0xFF})},
    {chars({0, 0, 16}), bytes({0x00, 0x00})},
    {chars({1, 2, 3, 4}), bytes({0x81, 0x30, 0x10})},
    {chars({63, 63, 63, 63}), bytes({0xFF, 0xFF, 0xFF})},
    {chars({1, 2, 3, 4, 5}), ""},
};

class DecodeTest : public ::testing::TestWithParam<GroupCase> {};

TEST_P(DecodeTest, GroupGivesItsLowBytesFirstCharacterLowest) {
    EXPECT_EQ(Decode(GetParam().group), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(Groups, DecodeTest, ::testing::ValuesIn(GROUP_CASES));

// MAP must agree with CODED_ALPHABET for all 256 codes, with 0 for any code outside it.
TEST(CodedAlphabet, EveryCharacterCodeHasAValueOutsideCharactersZero) {
    for (int code = 0; code < 256; ++code) {
        const std::size_t pos = CODED_ALPHABET.find(static_cast<char>(code));
        const int expected = pos == std::string_view::npos ? 0 : static_cast<int>(pos);
        EXPECT_EQ(MAP[code], expected) << "character code " << code;
    }
}

// A character outside the alphabet counts as 0, the same value as the alphabet's first character,
// both inside a group and across a whole line.
TEST(CodedAlphabet, CharactersOutsideTheAlphabetDecodeAsZero) {
    for (char outside : {'!', ' ', ':', '\0', '\x80', '\xFF'}) {
        ASSERT_EQ(CODED_ALPHABET.find(outside), std::string_view::npos);
        const std::string o(1, outside);
        EXPECT_EQ(Decode(o + chars({7})), Decode(chars({0, 7})));
        EXPECT_EQ(Decode(chars({7}) + o + o + chars({1})), Decode(chars({7, 0, 0, 1})));
        EXPECT_EQ(Decrypt(o + o + o + o, MY_KEY), InternalDecrypt(bytes({0, 0, 0}), MY_KEY));
    }
}

struct LengthCase {
    std::size_t characters;
    std::size_t bytes;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.characters << " characters"; }

class CodedLengthTest : public ::testing::TestWithParam<LengthCase> {};

// Taken from inside the alphabet so every character is valid. Four characters give three bytes and
// a leftover of n characters gives n-1 bytes, so 5 characters give 3 bytes and 7 give 5.
TEST_P(CodedLengthTest, LineDecodesToThreeBytesPerFourCharacters) {
    const std::string line = std::string(CODED_ALPHABET).substr(11, GetParam().characters);
    EXPECT_EQ(PreProcess(line).size(), GetParam().bytes);
    EXPECT_EQ(Decrypt(line, MY_KEY).size(), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Lengths, CodedLengthTest,
                         ::testing::Values(LengthCase{0, 0}, LengthCase{1, 0}, LengthCase{2, 1},
                                           LengthCase{3, 2}, LengthCase{4, 3}, LengthCase{5, 3},
                                           LengthCase{6, 4}, LengthCase{7, 5}, LengthCase{8, 6},
                                           LengthCase{9, 6}));

// A leftover single character is dropped, and a leftover pair adds one byte.
TEST(PreProcess, GroupsOfFourThenTheRest) {
    EXPECT_EQ(PreProcess(chars({1, 2, 3, 4, 9})), bytes({0x81, 0x30, 0x10}));
    EXPECT_EQ(PreProcess(chars({1, 2, 3, 4, 5, 3})), bytes({0x81, 0x30, 0x10, 0xC5}));
    EXPECT_EQ(PreProcess(chars({63, 63, 63, 63, 1, 2, 3, 4})),
              bytes({0xFF, 0xFF, 0xFF, 0x81, 0x30, 0x10}));
}

// For every key, 0 and all-ones included, the length is kept and the first byte is XORed with the
// key's high byte. For example, key 0xFF00 turns 0x00 into 0xFF.
TEST(InternalDecrypt, KeepsTheLengthAndStartsFromTheKeysHighByte) {
    const std::string inputs[] = {"", bytes({0x00}), bytes({0xFF, 0x00, 0x7F}), ":00000001FF"};
    for (std::uint16_t key : {std::uint16_t{0}, std::uint16_t{0x00FF}, std::uint16_t{0xFF00},
                              std::uint16_t{0xFFFF}, MY_KEY}) {
        for (const std::string& in : inputs) {
            const std::string out = InternalDecrypt(in, key);
            ASSERT_EQ(out.size(), in.size());
            if (!in.empty()) {
                EXPECT_EQ(static_cast<unsigned char>(out[0]),
                          static_cast<unsigned char>(in[0]) ^ (key >> 8));
            }
        }
    }
}

// The key for the second byte is (first coded byte + key) * C1 + C2, cut to 16 bits. It therefore
// follows the input byte, not the decoded one.
TEST(InternalDecrypt, RunningKeyIsFedByTheCodedByte) {
    const std::string in = bytes({0x5A, 0xC3});
    const std::uint16_t seed =
        static_cast<std::uint16_t>((0x5A + MY_KEY) * korvalis::C1 + korvalis::C2);
    EXPECT_EQ(static_cast<unsigned char>(InternalDecrypt(in, MY_KEY)[1]), 0xC3 ^ (seed >> 8));
}

// A line decrypted in between must not change the result, so no running key survives across calls.
TEST(Decrypt, EveryLineStartsAgainFromTheKey) {
    const std::string first =
        korvalis::test::EncodeLine(":100000001DC01CC01BC01AC019C018C017C016C014");
    const std::string second = korvalis::test::EncodeLine(":00000001FF");
    const std::string alone = Decrypt(second, MY_KEY);
    Decrypt(first, MY_KEY);
    EXPECT_EQ(Decrypt(second, MY_KEY), alone);
    EXPECT_EQ(alone, ":00000001FF");
}

TEST(Decrypt, OtherKeyGivesOtherText) {
    const std::string record = ":0300300002337A1E";
    EXPECT_NE(Decrypt(korvalis::test::EncodeLine(record, MY_KEY), MY_KEY + 1), record);
}

// Every prefix, the empty one included, and all 256 byte values must round-trip. L bytes code to L
// + (L+2)/3 characters: 4 bytes give 6, a group of four plus a pair.
TEST(Decrypt, RoundTripsEveryLengthAndByteValue) {
    std::string allBytes;
    for (int b = 0; b < 256; ++b) allBytes += static_cast<char>(b);
    const std::string record = ":10010000214601360121470136007EFE09D2190140";
    for (std::uint16_t key : {MY_KEY, std::uint16_t{0}, std::uint16_t{0xFFFF}}) {
        for (std::size_t length = 0; length <= record.size(); ++length) {
            const std::string line = record.substr(0, length);
            const std::string coded = korvalis::test::EncodeLine(line, key);
            EXPECT_EQ(coded.size(), length + (length + 2) / 3);
            EXPECT_EQ(coded.find_first_not_of(CODED_ALPHABET), std::string::npos);
            EXPECT_EQ(Decrypt(coded, key), line) << "key " << key << ", length " << length;
        }
        EXPECT_EQ(Decrypt(korvalis::test::EncodeLine(allBytes, key), key), allBytes);
    }
}

// " \r\n" and "\n" pass through uncoded, and a last line without a terminator gets none.
TEST(EncodeText, CodesEachLineAndKeepsItsTerminator) {
    const std::string coded = korvalis::test::EncodeText(":00000001FF\r\n:00000001FF\n:0000000000");
    const std::string end = korvalis::test::EncodeLine(":00000001FF");
    EXPECT_EQ(coded, end + "\r\n" + end + "\n" + korvalis::test::EncodeLine(":0000000000"));
}

}  // namespace
