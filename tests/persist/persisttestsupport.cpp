/*
 * Helpers and small persistent classes for the persistence tests. These are hex conversion for
 * readable byte expectations, streams that record or cap what is written, the field I/O of
 * TCounted and TPicky, and class registration.
 */
#include "persisttestsupport.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace persisttest {

std::string Hex(std::string_view Text) {
    std::string bytes;
    std::size_t pos = 0;
    while (pos < Text.size()) {
        if (Text[pos] == ' ') {
            ++pos;
            continue;
        }
        // Each non-blank position takes two characters as one hex byte; for example, "02 7F" gives
        // 0x02 then 0x7F.
        bytes += static_cast<char>(std::stoi(std::string(Text.substr(pos, 2)), nullptr, 16));
        pos += 2;
    }
    return bytes;
}

std::string ToHex(std::string_view Bytes) {
    std::string text;
    char digits[4];
    for (unsigned char byte : Bytes) {
        // A blank goes before every byte except the first, and four chars fit two digits, the
        // blank and the terminator.
        std::snprintf(digits, sizeof digits, text.empty() ? "%02X" : " %02X", byte);
        text += digits;
    }
    return text;
}

std::int32_t RecordingStream::Write(const void* Buf, std::int32_t Count) {
    Writes.emplace_back(static_cast<const char*>(Buf), static_cast<std::size_t>(Count));
    return TStringStream::Write(Buf, Count);
}

std::int32_t FullStream::Write(const void* Buf, std::int32_t Count) {
    // Room is clamped to [0, Count]: with capacity 8, size 6 and Count 5 it is 2, and past
    // capacity it is 0, so the returned count reports the shortfall.
    const auto room =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(FCapacity - Size(), 0, Count));
    return TStringStream::Write(Buf, room);
}

void TCounted::WriteToFiler(TVirtualWriter& Writer) const {
    Writer.WriteInteger(Number);
    Writer.WriteString(Text);
}

void TCounted::ReadFromFiler(TVirtualReader& Reader) {
    Number = Reader.ReadInteger();
    Text = Reader.ReadString();
}

void TPicky::ReadFromFiler(TVirtualReader& Reader) {
    Number = Reader.ReadInteger();
    // Number is already assigned when the throw happens, so a refused read leaves the negative
    // value in the object.
    if (Number < 0) throw Exception("negative");
}

void RegisterTestClasses() {
    RegisterClass(TCounted::StaticClass());
    RegisterClass(TCountedChild::StaticClass());
    RegisterClass(TSigned::StaticClass());
    RegisterClass(TPicky::StaticClass());
    RegisterClass(TPlainPersistent::StaticClass());
}

}  // namespace persisttest
