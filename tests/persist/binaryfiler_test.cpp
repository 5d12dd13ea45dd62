/*
 * Pins down the binary format of TBinaryWriter and TBinaryReader byte for byte, with the expected
 * bytes given as spaced hex text. Writer cases record each write call, so the tests check both the
 * bytes and how they are split across calls. The same cases are replayed into streams of every
 * shorter capacity. Reader cases cover integer widths, every string form, type mismatches, streams
 * cut at every byte and stored lengths too large to read, and they check where the stream position
 * is left. UTF8ToWideString and its two lookup tables are tested on their own at the end.
 */
#include "persist/binaryfiler.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "persist/persistexceptions.h"
#include "persisttestsupport.h"

namespace persisttest {
namespace {

// The object being loaded or saved; the read type error names its class.
const TPersistentObject kOwner;

// Builds a run of Count 'x' bytes, for string lengths on either side of the one-byte count limit.
std::string Repeat(std::size_t Count) { return std::string(Count, 'x'); }

// Write* calls, the exact bytes, and how they reach the stream: one call for
// the tag with its fixed payload, one more for a string's bytes.
struct WriteCase {
    std::string name;
    std::function<void(TVirtualWriter&)> write;
    // Holds the expected content of each separate write call, in order. The tests compare both how
    // many calls there are and their bytes.
    std::vector<std::string> writes;
};

// Gives gtest the case name to print, instead of a raw dump of the struct.
void PrintTo(const WriteCase& Case, std::ostream* Out) { *Out << Case.name; }

std::vector<WriteCase> WriteCases() {
    // Each integer goes out as a four-byte tag followed by the smallest little-endian signed width
    // that holds it. 127 and -128 take one byte, 128 and -129 take two, and 32768 and -32769 take
    // four.
    auto integer = [](std::string name, std::int32_t value, const char* hex) {
        return WriteCase{name, [value](TVirtualWriter& w) { w.WriteInteger(value); }, {Hex(hex)}};
    };
    // Each string is written as a header call followed by a call for its bytes. A length up to 255
    // fits a one-byte count, 256 switches to a four-byte count under another tag, and an empty
    // string writes the header alone.
    return {
        integer("Int0", 0, "02 00 00 00 00"),
        integer("Int127", 127, "02 00 00 00 7F"),
        integer("Int128", 128, "03 00 00 00 80 00"),
        integer("IntMinus128", -128, "02 00 00 00 80"),
        integer("IntMinus129", -129, "03 00 00 00 7F FF"),
        integer("Int32767", 32767, "03 00 00 00 FF 7F"),
        integer("Int32768", 32768, "04 00 00 00 00 80 00 00"),
        integer("IntMinus32768", -32768, "03 00 00 00 00 80"),
        integer("IntMinus32769", -32769, "04 00 00 00 FF 7F FF FF"),
        integer("IntMax", std::numeric_limits<std::int32_t>::max(), "04 00 00 00 FF FF FF 7F"),
        integer("IntMin", std::numeric_limits<std::int32_t>::min(), "04 00 00 00 00 00 00 80"),
        {"True", [](TVirtualWriter& w) { w.WriteBoolean(true); }, {Hex("09 00 00 00")}},
        {"False", [](TVirtualWriter& w) { w.WriteBoolean(false); }, {Hex("08 00 00 00")}},
        {"ListBegin", [](TVirtualWriter& w) { w.WriteListBegin(); }, {Hex("01 00 00 00")}},
        {"ListEnd", [](TVirtualWriter& w) { w.WriteListEnd(); }, {Hex("00 00 00 00")}},
        {"Single",
         [](TVirtualWriter& w) { w.WriteSingle(1.0f); },
         {Hex("0F 00 00 00 00 00 80 3F")}},
        {"Extended",
         [](TVirtualWriter& w) { w.WriteFloat(1.0L); },
         {Hex("05 00 00 00 00 00 00 00 00 00 00 80 FF 3F")}},
        {"EmptyString", [](TVirtualWriter& w) { w.WriteString(""); }, {Hex("06 00 00 00 00")}},
        {"String3",
         [](TVirtualWriter& w) { w.WriteString("ab\xE9"); },
         {Hex("06 00 00 00 03"), Hex("61 62 E9")}},
        {"String255",
         [](TVirtualWriter& w) { w.WriteString(Repeat(255)); },
         {Hex("06 00 00 00 FF"), Repeat(255)}},
        {"String256",
         [](TVirtualWriter& w) { w.WriteString(Repeat(256)); },
         {Hex("0C 00 00 00 00 01 00 00"), Repeat(256)}},
        {"Raw", [](TVirtualWriter& w) { w.Write("\x01\x02", 2); }, {Hex("01 02")}},
    };
}

// Concatenates a case's expected writes into the full byte sequence the stream must receive.
std::string Joined(const std::vector<std::string>& Parts) {
    std::string all;
    for (const std::string& part : Parts) all += part;
    return all;
}

class PersistWriterBytes : public ::testing::TestWithParam<WriteCase> {};

TEST_P(PersistWriterBytes, WritesExactBytesWithOneCallPerHeader) {
    RecordingStream stream;
    TBinaryWriter writer(stream, kOwner);
    GetParam().write(writer);
    // The number of calls is checked first, because the loop below indexes both vectors by the
    // stream's count.
    ASSERT_EQ(stream.Writes.size(), GetParam().writes.size());
    for (std::size_t i = 0; i < stream.Writes.size(); ++i) {
        EXPECT_EQ(ToHex(stream.Writes[i]), ToHex(GetParam().writes[i])) << "write " << i;
    }
}

TEST_P(PersistWriterBytes, StreamThatTakesLessEndsTheWriteWithAnError) {
    const std::string all = Joined(GetParam().writes);
    // Every capacity from 0 up to one byte short of the full output must make the write throw.
    // This includes cuts that fall inside a later call, such as a string's bytes after its header.
    for (std::size_t capacity = 0; capacity < all.size(); ++capacity) {
        FullStream stream(static_cast<std::int64_t>(capacity));
        TBinaryWriter writer(stream, kOwner);
        EXPECT_THROW(GetParam().write(writer), EWriteError) << "capacity " << capacity;
    }
}

// Names each instance after its case, so a failure shows which value was written.
INSTANTIATE_TEST_SUITE_P(Values, PersistWriterBytes, ::testing::ValuesIn(WriteCases()),
                         [](const auto& info) { return info.param.name; });

struct IntegerCase {
    const char* hex;
    std::int32_t value;
};

void PrintTo(const IntegerCase& Case, std::ostream* Out) { *Out << Case.hex; }

class PersistReaderIntegers : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(PersistReaderIntegers, ReadsAndSignExtendsWholeValue) {
    TStringStream stream(Hex(GetParam().hex));
    TBinaryReader reader(stream, kOwner);
    // The integer is sign-extended from its stored width: a one-byte FF is -1, while the two bytes
    // FF 00 are 255.
    EXPECT_EQ(reader.ReadInteger(), GetParam().value);
    // Position equal to size shows the reader consumed exactly the whole payload.
    EXPECT_EQ(stream.Position(), stream.Size());
}

INSTANTIATE_TEST_SUITE_P(
    Values, PersistReaderIntegers,
    ::testing::Values(
        IntegerCase{"02 00 00 00 7F", 127}, IntegerCase{"03 00 00 00 80 00", 128},
        IntegerCase{"02 00 00 00 80", -128}, IntegerCase{"03 00 00 00 7F FF", -129},
        IntegerCase{"03 00 00 00 FF 7F", 32767}, IntegerCase{"04 00 00 00 00 80 00 00", 32768},
        IntegerCase{"03 00 00 00 00 80", -32768}, IntegerCase{"04 00 00 00 FF 7F FF FF", -32769},
        IntegerCase{"04 00 00 00 00 00 00 80", std::numeric_limits<std::int32_t>::min()},
        IntegerCase{"02 00 00 00 FF", -1}, IntegerCase{"03 00 00 00 FF FF", -1},
        IntegerCase{"03 00 00 00 FF 00", 255}, IntegerCase{"04 00 00 00 FF FF FF FF", -1}));

struct StringCase {
    std::string name;
    std::string hex;
    std::string value;
};

void PrintTo(const StringCase& Case, std::ostream* Out) { *Out << Case.name; }

class PersistReaderStrings : public ::testing::TestWithParam<StringCase> {};

TEST_P(PersistReaderStrings, ReadsEveryStringForm) {
    TStringStream stream(Hex(GetParam().hex));
    TBinaryReader reader(stream, kOwner);
    // The values are compared as hex, so non-ASCII results print readably on failure.
    EXPECT_EQ(ToHex(reader.ReadString()), ToHex(GetParam().value));
    EXPECT_EQ(stream.Position(), stream.Size());
}

// Every form decodes to UTF-8. UTF-16 counts are in two-byte units, and a surrogate pair becomes
// one four-byte character. A lone surrogate, or a UTF-8 sequence cut short, becomes the
// replacement character EF BF BD. A narrow string reads the same under a one-byte or a four-byte
// count.
INSTANTIATE_TEST_SUITE_P(
    Forms, PersistReaderStrings,
    ::testing::Values(
        StringCase{"Empty", "06 00 00 00 00", ""},
        StringCase{"Short", "06 00 00 00 02 41 42", "AB"},
        StringCase{"LongFormOfShortString", "0C 00 00 00 03 00 00 00 61 62 63", "abc"},
        StringCase{"LongFormEmpty", "0C 00 00 00 00 00 00 00", ""},
        StringCase{"Utf16", "12 00 00 00 02 00 00 00 41 00 42 00", "AB"},
        StringCase{"Utf16Empty", "12 00 00 00 00 00 00 00", ""},
        StringCase{"Utf16SurrogatePair", "12 00 00 00 02 00 00 00 3D D8 00 DE", Hex("F0 9F 98 80")},
        StringCase{"Utf16LoneSurrogate", "12 00 00 00 02 00 00 00 00 D8 41 00", Hex("EF BF BD 41")},
        StringCase{"Utf8", "14 00 00 00 02 00 00 00 C3 A9", Hex("C3 A9")},
        StringCase{"Utf8Empty", "14 00 00 00 00 00 00 00", ""},
        StringCase{"Utf8CutShort", "14 00 00 00 02 00 00 00 41 E2", Hex("41 EF BF BD")}),
    [](const auto& info) { return info.param.name; });

// Runs a round trip through one stream. Every value written inside the list reads back equal, the
// 300-character string takes the four-byte count form, and the reader ends exactly at the stream's
// end.
TEST(PersistBinaryReader, ReadsBackWhatTheWriterWrote) {
    TStringStream stream;
    TBinaryWriter writer(stream, kOwner);
    writer.WriteListBegin();
    writer.WriteInteger(-70000);
    writer.WriteBoolean(true);
    writer.WriteString(Repeat(300));
    writer.WriteSingle(-0.25f);
    writer.WriteFloat(-1234.5L);
    writer.WriteListEnd();

    // Rewinds the stream so the reader starts at the first tag the writer produced.
    stream.SetPosition(0);
    TBinaryReader reader(stream, kOwner);
    reader.ReadListBegin();
    EXPECT_EQ(reader.ReadInteger(), -70000);
    EXPECT_TRUE(reader.ReadBoolean());
    EXPECT_EQ(reader.ReadString(), Repeat(300));
    EXPECT_EQ(reader.ReadSingle(), -0.25f);
    EXPECT_EQ(reader.ReadFloat(), -1234.5L);
    EXPECT_TRUE(reader.EndOfList());
    reader.ReadListEnd();
    EXPECT_EQ(stream.Position(), stream.Size());
}

TEST(PersistBinaryReader, NextValueAndEndOfListConsumeNothing) {
    TStringStream stream(Hex("00 00 00 00 09 00 00 00"));
    TBinaryReader reader(stream, kOwner);
    // NextValue only peeks at the tag: calling it twice gives the same type, and the position
    // stays at 0.
    EXPECT_EQ(reader.NextValue(), TValueType::vaNull);
    EXPECT_EQ(reader.NextValue(), TValueType::vaNull);
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_TRUE(reader.EndOfList());
    EXPECT_EQ(stream.Position(), 0);
    reader.ReadListEnd();
    // ReadListEnd consumes just the four-byte tag. After that, the next tag is not a list end.
    EXPECT_EQ(stream.Position(), 4);
    EXPECT_FALSE(reader.EndOfList());
    EXPECT_EQ(stream.Position(), 4);
}

// A value of another type than asked for: the tag is consumed, nothing more.
struct MismatchCase {
    std::string name;
    std::string hex;
    std::function<void(TBinaryReader&)> read;
};

void PrintTo(const MismatchCase& Case, std::ostream* Out) { *Out << Case.name; }

class PersistReaderMismatch : public ::testing::TestWithParam<MismatchCase> {};

TEST_P(PersistReaderMismatch, RaisesReadTypeErrorNamingTheObjectAfterTheTag) {
    TStringStream stream(Hex(GetParam().hex));
    TBinaryReader reader(stream, kOwner);
    // A try block is used instead of EXPECT_THROW so the message text can be checked as well.
    try {
        GetParam().read(reader);
        FAIL() << "no error";
    } catch (const EReadError& error) {
        EXPECT_EQ(error.Message(), "TPersistentObject, read type error");
    }
    // Only the four tag bytes are consumed, and the payload stays unread.
    EXPECT_EQ(stream.Position(), 4);
}

// Types are never widened or converted. ReadInteger refuses a 64-bit value even when it is 0,
// ReadString refuses an identifier, and Single and Float each reject the other.
INSTANTIATE_TEST_SUITE_P(
    Tags, PersistReaderMismatch,
    ::testing::Values(
        MismatchCase{"BooleanFromInteger", "02 00 00 00 05", [](auto& r) { r.ReadBoolean(); }},
        MismatchCase{"IntegerFromString", "06 00 00 00 00", [](auto& r) { r.ReadInteger(); }},
        MismatchCase{"IntegerFromInt64", "13 00 00 00 00 00 00 00 00 00 00 00",
                     [](auto& r) { r.ReadInteger(); }},
        MismatchCase{"StringFromIdent", "07 00 00 00 01 41", [](auto& r) { r.ReadString(); }},
        MismatchCase{"StringFromInteger", "02 00 00 00 00", [](auto& r) { r.ReadString(); }},
        MismatchCase{"FloatFromSingle", "0F 00 00 00 00 00 80 3F", [](auto& r) { r.ReadFloat(); }},
        MismatchCase{"SingleFromFloat", "05 00 00 00 00 00 00 00 00 00 00 80 FF 3F",
                     [](auto& r) { r.ReadSingle(); }},
        MismatchCase{"ListBeginFromNull", "00 00 00 00", [](auto& r) { r.ReadListBegin(); }},
        MismatchCase{"ListEndFromList", "01 00 00 00", [](auto& r) { r.ReadListEnd(); }},
        MismatchCase{"UnknownTag", "FF 00 00 00", [](auto& r) { r.ReadInteger(); }}),
    [](const auto& info) { return info.param.name; });

// ReadWideString is handed a type that has already been read. Here it reads the first four bytes
// as a count, then refuses the type it was given, leaving the position at 4.
TEST(PersistBinaryReader, WideStringOfOtherTypeReadsTheCountThenFails) {
    TStringStream stream(Hex("02 00 00 00 41 42"));
    TBinaryReader reader(stream, kOwner);
    EXPECT_THROW(reader.ReadWideString(TValueType::vaString), EReadError);
    EXPECT_EQ(stream.Position(), 4);
}

// Every value cut short at every byte: an error, never a made-up value.
TEST(PersistBinaryReader, StreamEndingInsideAValueRaises) {
    // Each entry pairs a whole value with the call that reads it. Every shorter prefix, down to an
    // empty stream, must throw. The whole value must read cleanly, so the cut is shown to be the
    // only cause.
    const std::vector<std::pair<std::string, std::function<void(TBinaryReader&)>>> values{
        {"04 00 00 00 FF 7F FF FF", [](auto& r) { r.ReadInteger(); }},
        {"03 00 00 00 FF 7F", [](auto& r) { r.ReadInteger(); }},
        {"02 00 00 00 7F", [](auto& r) { r.ReadInteger(); }},
        {"09 00 00 00", [](auto& r) { r.ReadBoolean(); }},
        {"06 00 00 00 02 41 42", [](auto& r) { r.ReadString(); }},
        {"0C 00 00 00 01 00 00 00 41", [](auto& r) { r.ReadString(); }},
        {"12 00 00 00 01 00 00 00 41 00", [](auto& r) { r.ReadString(); }},
        {"14 00 00 00 01 00 00 00 41", [](auto& r) { r.ReadString(); }},
        {"05 00 00 00 00 00 00 00 00 00 00 80 FF 3F", [](auto& r) { r.ReadFloat(); }},
        {"0F 00 00 00 00 00 80 3F", [](auto& r) { r.ReadSingle(); }},
        {"01 00 00 00", [](auto& r) { r.ReadListBegin(); }},
        {"00 00 00 00", [](auto& r) { r.EndOfList(); }},
    };
    for (const auto& [hex, read] : values) {
        const std::string whole = Hex(hex);
        for (std::size_t cut = 0; cut < whole.size(); ++cut) {
            TStringStream stream(whole.substr(0, cut));
            TBinaryReader reader(stream, kOwner);
            EXPECT_THROW(read(reader), EReadError) << hex << " cut at " << cut;
        }
        TStringStream stream(whole);
        TBinaryReader reader(stream, kOwner);
        EXPECT_NO_THROW(read(reader)) << hex;
    }
}

// Lengths that the stream cannot hold are refused after reading the length
// alone, so nothing is allocated for them.
TEST(PersistBinaryReader, StoredLengthBeyondTheStreamIsRefusedBeforeReading) {
    // Eight bytes, the tag and the length, are consumed before the refusal. A count of 3 with two
    // bytes left, or two UTF-16 units with three bytes left, is refused just like a count of
    // 0xFFFFFFFF.
    for (const char* hex : {"0C 00 00 00 FF FF FF FF 41 42", "0C 00 00 00 03 00 00 00 41 42",
                            "12 00 00 00 FF FF FF 7F 41 00", "12 00 00 00 00 00 00 80 41 00",
                            "12 00 00 00 02 00 00 00 41 00 42", "14 00 00 00 FF FF FF FF 41"}) {
        TStringStream stream(Hex(hex));
        TBinaryReader reader(stream, kOwner);
        EXPECT_THROW(reader.ReadString(), EReadError) << hex;
        EXPECT_EQ(stream.Position(), 8) << hex;
    }
}

// Claims far more data than it holds, so that only the reader's own bound
// can stop a stored length that no single read can move.
class VastStream : public TStringStream {
public:
    using TStringStream::TStringStream;
    // 2^40 bytes exceeds every stored length below, so the check against the stream size passes
    // and only the reader's limit on one read can refuse them.
    std::int64_t Size() const override { return std::int64_t{1} << 40; }
};

TEST(PersistBinaryReader, StoredLengthBeyondOneReadIsRefusedBeforeReading) {
    // 0x40000000 UTF-16 units would need 0x80000000 bytes, the same size as the narrow count
    // 0x80000000 in the first case.
    for (const char* hex : {"0C 00 00 00 00 00 00 80", "0C 00 00 00 FF FF FF FF",
                            "14 00 00 00 00 00 00 80", "12 00 00 00 00 00 00 40",
                            "12 00 00 00 FF FF FF FF"}) {
        VastStream stream(Hex(hex));
        TBinaryReader reader(stream, kOwner);
        EXPECT_THROW(reader.ReadString(), EReadError) << hex;
        EXPECT_EQ(stream.Position(), 8) << hex;
    }
}

// A tag cut short leaves the stream where it was, as a tag read whole does.
TEST(PersistBinaryReader, NextValueAtATruncatedTagRaisesAndKeepsThePosition) {
    // After the five-byte integer, the position is 5. A tag of zero to three bytes must throw and
    // leave the position there.
    for (const char* rest : {"", "00", "00 00", "00 00 00"}) {
        TStringStream stream(Hex("02 00 00 00 05") + Hex(rest));
        TBinaryReader reader(stream, kOwner);
        reader.ReadInteger();
        EXPECT_THROW(reader.NextValue(), EReadError) << rest;
        EXPECT_EQ(stream.Position(), 5) << rest;
    }
}

struct Utf8Case {
    std::string name;
    std::string hex;
    std::u16string units;
};

void PrintTo(const Utf8Case& Case, std::ostream* Out) { *Out << Case.name; }

class PersistUtf8Decoding : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(PersistUtf8Decoding, GivesTheCodeUnits) {
    // Results are UTF-16 code units, so characters above U+FFFF come out as surrogate pairs.
    EXPECT_EQ(UTF8ToWideString(Hex(GetParam().hex)), GetParam().units);
}

// A sequence longer than four bytes, or one above U+10FFFF, gives one replacement unit and
// consumes all its bytes, as the A after the six-byte case shows. A stray trailing byte and the
// overlong C0 80 are not rejected; they are decoded as they stand.
INSTANTIATE_TEST_SUITE_P(
    Sequences, PersistUtf8Decoding,
    ::testing::Values(Utf8Case{"Empty", "", u""}, Utf8Case{"Ascii", "41 7A", u"Az"},
                      Utf8Case{"TwoBytes", "C3 A9", u"\u00E9"},
                      Utf8Case{"ThreeBytes", "E2 82 AC", u"\u20AC"},
                      Utf8Case{"FourBytesGiveSurrogatePair", "F0 9F 98 80", u"\xD83D\xDE00"},
                      Utf8Case{"HighestCodePoint", "F4 8F BF BF", u"\xDBFF\xDFFF"},
                      Utf8Case{"AboveHighestCodePoint", "F4 90 80 80", u"\xFFFD"},
                      Utf8Case{"FiveBytes", "F8 88 80 80 80", u"\xFFFD"},
                      Utf8Case{"SixBytes", "FC 84 80 80 80 80 41",
                               u"\xFFFD"
                               u"A"},
                      Utf8Case{"LeadFF", "FF BF BF BF BF BF", u"\xFFFD"},
                      Utf8Case{"LoneTrailingByteIsTakenAsIs", "80", u"\u0080"},
                      Utf8Case{"OverlongZero", "C0 80", std::u16string(1, u'\0')},
                      Utf8Case{"CutShortAtTheEnd", "41 E2 82", u"A\xFFFD"},
                      Utf8Case{"LeadByteAlone", "F0", u"\xFFFD"}),
    [](const auto& info) { return info.param.name; });

TEST(PersistUtf8Tables, LeadBytesAnnounceTheirTrailingBytes) {
    // The table gives the number of trailing bytes for each lead byte, checked at both ends of
    // each range. Every byte below 0xC0, trailing bytes included, announces none.
    const std::vector<std::pair<int, int>> bounds{{0x00, 0}, {0xBF, 0}, {0xC0, 1}, {0xDF, 1},
                                                  {0xE0, 2}, {0xEF, 2}, {0xF0, 3}, {0xF7, 3},
                                                  {0xF8, 4}, {0xFB, 4}, {0xFC, 5}, {0xFF, 5}};
    for (const auto& [lead, trailing] : bounds) {
        EXPECT_EQ(BytesFromUTF8[lead], trailing) << std::hex << lead;
    }
}

TEST(PersistUtf8Tables, OffsetsAreTheShiftedMarkerBits) {
    const std::uint32_t leadMarkers[] = {0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    for (unsigned n = 0; n < 6; ++n) {
        // Each offset is the sum of the marker bits a sequence of n + 1 bytes carries once its
        // bytes are shifted together. For n = 1 that is (0xC0 << 6) + 0x80 = 0x3080.
        std::uint32_t sum = leadMarkers[n] << (6 * n);
        for (unsigned k = 0; k < n; ++k) sum += 0x80u << (6 * k);
        EXPECT_EQ(OffsetsFromUTF8[n], sum) << n;
    }
}

}  // namespace
}  // namespace persisttest
