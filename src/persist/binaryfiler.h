// Typed values in a byte stream. A writer puts integers, Booleans, strings,
// floats and list brackets into a stream, each behind a 4-byte tag naming
// its type; a reader takes them back in the same order and checks each tag
// against the type asked for.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "persist/extended80.h"
#include "persist/persistclasses.h"
#include "persist/persiststreams.h"

namespace korvalis::persist {

// The tag of a value, stored as its 32-bit little-endian ordinal.
enum class TValueType : std::uint32_t {
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaExtended = 5,
    vaString = 6,
    vaIdent = 7,
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,
    vaSet = 11,
    vaLString = 12,
    vaNil = 13,
    vaCollection = 14,
    vaSingle = 15,
    vaCurrency = 16,
    vaDate = 17,
    vaWString = 18,
    vaInt64 = 19,
    vaUTF8String = 20,
};

// Reads typed values from a stream, starting at its position. The reader
// does not own the stream or the object being loaded; it names that
// object's class in its read type error.
class TVirtualReader : public TObject {
    KORVALIS_DECLARE_CLASS(TVirtualReader)

public:
    TVirtualReader(TStream& Stream, const TObject& Obj) : FStream(Stream), FObj(Obj) {}

    // Count untagged bytes; raises EReadError when the stream has fewer.
    virtual void Read(void* Buf, std::int32_t Count) = 0;
    // The next tag, not consumed.
    virtual TValueType NextValue() = 0;
    virtual std::int32_t ReadInteger() = 0;
    virtual bool ReadBoolean() = 0;
    virtual std::string ReadString() = 0;
    virtual Extended ReadFloat() = 0;
    virtual float ReadSingle() = 0;
    virtual void ReadListBegin() = 0;
    virtual void ReadListEnd() = 0;
    // True before a list end tag; consumes nothing.
    virtual bool EndOfList() = 0;

    // Raises EReadError "<class of the object>, read type error".
    [[noreturn]] void ReadTypeError() const;

protected:
    TStream& Stream() const { return FStream; }

private:
    TStream& FStream;
    const TObject& FObj;
};

// Writes typed values to a stream, from its position on. The writer owns
// neither the stream nor the object being saved.
class TVirtualWriter : public TObject {
    KORVALIS_DECLARE_CLASS(TVirtualWriter)

public:
    TVirtualWriter(TStream& Stream, const TObject& Obj) : FStream(Stream), FObj(Obj) {}

    // Count untagged bytes; raises EWriteError when the stream takes fewer.
    virtual void Write(const void* Buf, std::int32_t Count) = 0;
    virtual void WriteInteger(std::int32_t AnInteger) = 0;
    virtual void WriteBoolean(bool ABoolean) = 0;
    virtual void WriteString(std::string_view AString) = 0;
    virtual void WriteFloat(Extended AFloat) = 0;
    virtual void WriteSingle(float AFloat) = 0;
    virtual void WriteListBegin() = 0;
    virtual void WriteListEnd() = 0;

protected:
    TStream& Stream() const { return FStream; }
    const TObject& Obj() const { return FObj; }

private:
    TStream& FStream;
    const TObject& FObj;
};

// References to a reader or writer class: each makes a new reader or
// writer of its own class on a stream and the object concerned. Null where
// an argument may be absent.
using TVirtualReaderClass = std::unique_ptr<TVirtualReader> (*)(TStream& Stream,
                                                                const TObject& Obj);
using TVirtualWriterClass = std::unique_ptr<TVirtualWriter> (*)(TStream& Stream,
                                                                const TObject& Obj);

// The class reference of a reader or writer class R: &ReaderClass<R>.
template <class R>
std::unique_ptr<TVirtualReader> ReaderClass(TStream& Stream, const TObject& Obj) {
    return std::make_unique<R>(Stream, Obj);
}
template <class W>
std::unique_ptr<TVirtualWriter> WriterClass(TStream& Stream, const TObject& Obj) {
    return std::make_unique<W>(Stream, Obj);
}

// The binary form. Integers take their smallest form; strings of up to 255
// bytes a 1-byte length, longer ones a 4-byte length; floats are the 80-bit
// extended or the 32-bit single. The reader also takes the UTF-16 and UTF-8
// string forms, which it hands back as UTF-8.
class TBinaryReader : public TVirtualReader {
    KORVALIS_DECLARE_CLASS(TBinaryReader)

public:
    using TVirtualReader::TVirtualReader;

    void Read(void* Buf, std::int32_t Count) override;
    TValueType NextValue() override;
    std::int32_t ReadInteger() override;
    bool ReadBoolean() override;
    std::string ReadString() override;
    Extended ReadFloat() override;
    float ReadSingle() override;
    void ReadListBegin() override;
    void ReadListEnd() override;
    bool EndOfList() override;

    // Consumes the next tag.
    TValueType ReadValue();
    // The count and code units of a vaWString or vaUTF8String, its tag
    // already read.
    std::u16string ReadWideString(TValueType VType);

private:
    void ExpectValue(TValueType Expected);
    // A little-endian payload of 1, 2 or 4 bytes.
    std::uint32_t ReadUnsigned(int Bytes);
    // Length bytes as stored; a length beyond what the stream still holds
    // is refused before anything is allocated or read.
    std::string ReadBytes(std::uint64_t Length);
};

class TBinaryWriter : public TVirtualWriter {
    KORVALIS_DECLARE_CLASS(TBinaryWriter)

public:
    using TVirtualWriter::TVirtualWriter;

    void Write(const void* Buf, std::int32_t Count) override;
    void WriteInteger(std::int32_t AnInteger) override;
    void WriteBoolean(bool ABoolean) override;
    void WriteString(std::string_view AString) override;
    void WriteFloat(Extended AFloat) override;
    void WriteSingle(float AFloat) override;
    void WriteListBegin() override;
    void WriteListEnd() override;
};

// The tag of a Boolean, indexed by the Boolean.
inline constexpr std::array<TValueType, 2> CBoolToType{TValueType::vaFalse, TValueType::vaTrue};

// The number of trailing bytes that a UTF-8 lead byte announces, and the
// marker bits that a sequence with that many trailing bytes carries after
// the decoder's shifts.
extern const std::array<std::uint8_t, 256> BytesFromUTF8;
inline constexpr std::array<std::uint32_t, 6> OffsetsFromUTF8{
    0x00000000u, 0x00003080u, 0x000E2080u, 0x03C82080u, 0xFA082080u, 0x82082080u};

// Decodes UTF-8 without checking trailing bytes; a value beyond U+10FFFF,
// and a sequence cut short by the end of the input, give U+FFFD.
std::u16string UTF8ToWideString(std::string_view Input);

// UTF-16 to UTF-8; an unpaired surrogate gives U+FFFD.
std::string WideStringToUTF8(std::u16string_view Input);

}  // namespace korvalis::persist
