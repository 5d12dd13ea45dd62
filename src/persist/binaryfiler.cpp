/*
 * Reads and writes values in a tagged binary form: each value starts with a 4-byte little-endian
 * TValueType tag, followed by a payload fixed by the tag or led by a length. TBinaryWriter picks
 * the narrowest tag for integers and strings and, through ValueHeader, sends the tag and any
 * fixed-size payload in one Write. TBinaryReader reads the tag, checks it against what the caller
 * asks for, and throws EReadError on a mismatch or a short stream. A list is a vaList tag, its
 * items, then a vaNull tag. The UTF-8/UTF-16 converters serve wide-string values, which the reader
 * returns as UTF-8.
 */
#include "persist/binaryfiler.h"

#include <bit>
#include <limits>

#include "persist/persistexceptions.h"
#include "persist/persiststrings.h"

namespace korvalis::persist {
namespace {

// A tag and its fixed-size payload, assembled so that the header of a value
// costs the stream a single call.
class ValueHeader {
public:
    // The tag's four bytes come first, least significant first. Append adds payload bytes after
    // them in the same order: Append(0x1234, 2) adds 34 12.
    explicit ValueHeader(TValueType Tag) { Append(static_cast<std::uint32_t>(Tag), 4); }

    void Append(std::uint32_t Value, int Bytes) {
        for (int i = 0; i < Bytes; ++i)
            FBytes[FSize++] = static_cast<std::uint8_t>(Value >> (8 * i));
    }
    void Append(const ExtendedBytes& Bytes) {
        for (std::uint8_t byte : Bytes) FBytes[FSize++] = byte;
    }
    const std::uint8_t* Data() const { return FBytes.data(); }
    std::int32_t Size() const { return FSize; }

private:
    std::array<std::uint8_t, 14> FBytes{};
    std::int32_t FSize = 0;
};

// Bytes are read least significant first: {0x34, 0x12} with Count 2 gives 0x1234.
std::uint32_t fromLittleEndian(const std::uint8_t* Bytes, int Count) {
    std::uint32_t value = 0;
    for (int i = Count - 1; i >= 0; --i) value = (value << 8) | Bytes[i];
    return value;
}

// Writes one code point as one to four bytes; for example, U+00E9 becomes C3 A9.
void appendUTF8(std::string& Out, std::uint32_t CodePoint) {
    auto put = [&Out](std::uint32_t byte) { Out += static_cast<char>(byte); };
    if (CodePoint < 0x80) {
        put(CodePoint);
    } else if (CodePoint < 0x800) {
        put(0xC0 | (CodePoint >> 6));
        put(0x80 | (CodePoint & 0x3F));
    } else if (CodePoint < 0x10000) {
        put(0xE0 | (CodePoint >> 12));
        put(0x80 | ((CodePoint >> 6) & 0x3F));
        put(0x80 | (CodePoint & 0x3F));
    } else {
        put(0xF0 | (CodePoint >> 18));
        put(0x80 | ((CodePoint >> 12) & 0x3F));
        put(0x80 | ((CodePoint >> 6) & 0x3F));
        put(0x80 | (CodePoint & 0x3F));
    }
}

void WriteTag(TVirtualWriter& Writer, TValueType Tag) {
    const ValueHeader header(Tag);
    Writer.Write(header.Data(), header.Size());
}

constexpr char16_t kReplacement = 0xFFFD;

bool isHighSurrogate(char16_t Unit) { return Unit >= 0xD800 && Unit <= 0xDBFF; }
bool isLowSurrogate(char16_t Unit) { return Unit >= 0xDC00 && Unit <= 0xDFFF; }

}  // namespace

// Gives, for each possible lead byte, the number of bytes that follow it, taken from the lead's
// range: 0 below 0xC0, 1 up to 0xDF, 2 up to 0xEF, and so on up to 5.
const std::array<std::uint8_t, 256> BytesFromUTF8 = [] {
    std::array<std::uint8_t, 256> table{};
    for (int lead = 0; lead < 256; ++lead) {
        table[lead] = lead < 0xC0   ? 0
                      : lead < 0xE0 ? 1
                      : lead < 0xF0 ? 2
                      : lead < 0xF8 ? 3
                      : lead < 0xFC ? 4
                                    : 5;
    }
    return table;
}();

std::u16string UTF8ToWideString(std::string_view Input) {
    std::u16string out;
    out.reserve(Input.size());
    auto byteAt = [&Input](std::size_t Index) { return static_cast<std::uint8_t>(Input[Index]); };
    std::size_t pos = 0;
    while (pos < Input.size()) {
        const unsigned trailing = BytesFromUTF8[byteAt(pos)];
        // If fewer bytes remain than the lead byte needs, one U+FFFD is appended and decoding
        // stops.
        if (Input.size() - pos <= trailing) {
            out += kReplacement;
            break;
        }
        std::uint32_t ch = 0;
        for (unsigned i = 0; i < trailing; ++i) {
            ch += byteAt(pos++);
            ch <<= 6;
        }
        ch += byteAt(pos++);
        ch -= OffsetsFromUTF8[trailing];
        // Code points above 0xFFFF become a surrogate pair. For U+1F600, subtracting 0x10000 gives
        // 0xF600, which yields D83D and DE00. Values above 0x10FFFF become U+FFFD.
        if (ch <= 0xFFFF) {
            out += static_cast<char16_t>(ch);
        } else if (ch > 0x10FFFF) {
            out += kReplacement;
        } else {
            ch -= 0x10000;
            out += static_cast<char16_t>((ch >> 10) + 0xD800);
            out += static_cast<char16_t>((ch & 0x3FF) + 0xDC00);
        }
    }
    return out;
}

// A high surrogate followed by a low one becomes one code point: D83D DE00 gives U+1F600. A
// surrogate without its partner becomes U+FFFD.
std::string WideStringToUTF8(std::u16string_view Input) {
    std::string out;
    for (std::size_t i = 0; i < Input.size(); ++i) {
        const char16_t unit = Input[i];
        if (isHighSurrogate(unit) && i + 1 < Input.size() && isLowSurrogate(Input[i + 1])) {
            appendUTF8(out, 0x10000 + ((unit - 0xD800u) << 10) + (Input[++i] - 0xDC00u));
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUTF8(out, kReplacement);
        } else {
            appendUTF8(out, unit);
        }
    }
    return out;
}

// Reader

void TVirtualReader::ReadTypeError() const {
    throw EReadError(FormatMessage(CReadTypeError.text(), {FObj.ClassName()}));
}

void TBinaryReader::Read(void* Buf, std::int32_t Count) {
    // A count of zero or less reads nothing. A stream that returns fewer bytes than asked for
    // throws EReadError.
    if (Count > 0 && Stream().Read(Buf, Count) != Count) throw EReadError(SReadError.text());
}

TValueType TBinaryReader::ReadValue() {
    std::uint8_t tag[4];
    if (Stream().Read(tag, 4) != 4) throw EReadError(SReadError.text());
    return static_cast<TValueType>(fromLittleEndian(tag, 4));
}

// Peeks at the next tag. The position is restored whether the read succeeds or throws, so the next
// Read call sees the same tag.
TValueType TBinaryReader::NextValue() {
    const std::int64_t position = Stream().Position();
    try {
        const TValueType value = ReadValue();
        Stream().SetPosition(position);
        return value;
    } catch (const EReadError&) {
        Stream().SetPosition(position);
        throw;
    }
}

// The vaNull tag is only peeked here, so ReadListEnd must still consume it.
bool TBinaryReader::EndOfList() { return NextValue() == TValueType::vaNull; }

void TBinaryReader::ExpectValue(TValueType Expected) {
    if (ReadValue() != Expected) ReadTypeError();
}

std::uint32_t TBinaryReader::ReadUnsigned(int Bytes) {
    // Bytes must be 1 to 4, the size of this buffer.
    std::uint8_t payload[4];
    Read(payload, Bytes);
    return fromLittleEndian(payload, Bytes);
}

// A length beyond what one read can move is refused before the stream is
// asked whether it holds that much.
std::string TBinaryReader::ReadBytes(std::uint64_t Length) {
    // Both checks come before the allocation, so a length of 0xFFFFFFFF throws instead of
    // reserving gigabytes.
    if (Length > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        throw EReadError(SReadError.text());
    }
    const std::int64_t remaining = Stream().Size() - Stream().Position();
    if (remaining < 0 || Length > static_cast<std::uint64_t>(remaining)) {
        throw EReadError(SReadError.text());
    }
    std::string bytes(Length, '\0');
    Read(bytes.data(), static_cast<std::int32_t>(Length));
    return bytes;
}

std::int32_t TBinaryReader::ReadInteger() {
    // The cast to the narrow type sign-extends the payload: vaInt8 with byte FF gives -1, and
    // vaInt16 with 38 FF gives -200.
    switch (ReadValue()) {
        case TValueType::vaInt8:
            return static_cast<std::int8_t>(ReadUnsigned(1));
        case TValueType::vaInt16:
            return static_cast<std::int16_t>(ReadUnsigned(2));
        case TValueType::vaInt32:
            return static_cast<std::int32_t>(ReadUnsigned(4));
        default:
            ReadTypeError();
    }
}

bool TBinaryReader::ReadBoolean() {
    switch (ReadValue()) {
        case TValueType::vaFalse:
            return false;
        case TValueType::vaTrue:
            return true;
        default:
            ReadTypeError();
    }
}

std::string TBinaryReader::ReadString() {
    // vaString carries a 1-byte length and vaLString a 4-byte one; both return the bytes as
    // stored. Wide forms come back converted to UTF-8.
    switch (const TValueType tag = ReadValue()) {
        case TValueType::vaString:
            return ReadBytes(ReadUnsigned(1));
        case TValueType::vaLString:
            return ReadBytes(ReadUnsigned(4));
        case TValueType::vaWString:
        case TValueType::vaUTF8String:
            return WideStringToUTF8(ReadWideString(tag));
        default:
            ReadTypeError();
    }
}

std::u16string TBinaryReader::ReadWideString(TValueType VType) {
    // The count is in bytes for vaUTF8String and in 16-bit units for vaWString. The byte count is
    // computed in 64 bits so that doubling a large count cannot wrap before ReadBytes refuses it.
    const std::uint32_t count = ReadUnsigned(4);
    if (VType == TValueType::vaUTF8String) return UTF8ToWideString(ReadBytes(count));
    if (VType != TValueType::vaWString) ReadTypeError();
    const std::string bytes = ReadBytes(std::uint64_t{count} * 2);
    std::u16string units(count, u'\0');
    for (std::uint32_t i = 0; i < count; ++i) {
        units[i] = static_cast<char16_t>(
            fromLittleEndian(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 2 * i, 2));
    }
    return units;
}

Extended TBinaryReader::ReadFloat() {
    ExpectValue(TValueType::vaExtended);
    ExtendedBytes bytes;
    Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return ExtendedFromBytes(bytes);
}

float TBinaryReader::ReadSingle() {
    ExpectValue(TValueType::vaSingle);
    return std::bit_cast<float>(ReadUnsigned(4));
}

void TBinaryReader::ReadListBegin() { ExpectValue(TValueType::vaList); }

void TBinaryReader::ReadListEnd() { ExpectValue(TValueType::vaNull); }

// Writer

void TBinaryWriter::Write(const void* Buf, std::int32_t Count) {
    if (Count > 0 && Stream().Write(Buf, Count) != Count) throw EWriteError(SWriteError.text());
}

void TBinaryWriter::WriteInteger(std::int32_t AnInteger) {
    // Picks the narrowest of 1, 2 or 4 payload bytes: 100 becomes vaInt8 with 64, 1000 becomes
    // vaInt16 with E8 03, and -200 becomes vaInt16 with 38 FF.
    const bool fits8 = AnInteger >= -128 && AnInteger <= 127;
    const bool fits16 = AnInteger >= -32768 && AnInteger <= 32767;
    ValueHeader header(fits8    ? TValueType::vaInt8
                       : fits16 ? TValueType::vaInt16
                                : TValueType::vaInt32);
    header.Append(static_cast<std::uint32_t>(AnInteger), fits8 ? 1 : fits16 ? 2 : 4);
    Write(header.Data(), header.Size());
}

// CBoolToType is indexed by the bool, 0 for false and 1 for true.
void TBinaryWriter::WriteBoolean(bool ABoolean) { WriteTag(*this, CBoolToType[ABoolean]); }

void TBinaryWriter::WriteString(std::string_view AString) {
    if (AString.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw EWriteError(SWriteError.text());
    }
    const auto length = static_cast<std::uint32_t>(AString.size());
    // Strings of up to 255 bytes get vaString with a 1-byte length, longer ones get vaLString with
    // 4 bytes. The header and the bytes go out in two writes.
    const bool isShort = length <= 255;
    ValueHeader header(isShort ? TValueType::vaString : TValueType::vaLString);
    header.Append(length, isShort ? 1 : 4);
    Write(header.Data(), header.Size());
    Write(AString.data(), static_cast<std::int32_t>(length));
}

void TBinaryWriter::WriteFloat(Extended AFloat) {
    ValueHeader header(TValueType::vaExtended);
    header.Append(ExtendedToBytes(AFloat));
    Write(header.Data(), header.Size());
}

void TBinaryWriter::WriteSingle(float AFloat) {
    ValueHeader header(TValueType::vaSingle);
    // The float's bits are stored unchanged, and ReadSingle bit_casts them back, so -0.0 and NaN
    // bits survive.
    header.Append(std::bit_cast<std::uint32_t>(AFloat), 4);
    Write(header.Data(), header.Size());
}

void TBinaryWriter::WriteListBegin() { WriteTag(*this, TValueType::vaList); }

void TBinaryWriter::WriteListEnd() { WriteTag(*this, TValueType::vaNull); }

}  // namespace korvalis::persist
