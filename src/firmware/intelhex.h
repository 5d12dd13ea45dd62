// Intel HEX records, one line at a time, into a firmware image.
//
// Only the two record types of 16-bit Intel HEX are understood: 00 (data)
// and 01 (end of file). A record's load address is its address field as it
// stands; there is no segment or linear base. The reader keeps nothing
// between lines: the file, the line loop, size limits and messages are the
// loaders' business.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace korvalis {

// The firmware image, indexed by flash byte address. Bytes that no record
// wrote are 0: the image is zero-filled whenever it grows.
using Bytearray = std::vector<std::uint8_t>;

// A field of a record line that is empty or not plain hexadecimal text.
class HexParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Results of ReadIHexLine.
inline constexpr std::int32_t IHEX_NO_START_CODE = -1;
inline constexpr std::int32_t IHEX_UNKNOWN_TYPE = -2;
inline constexpr std::int32_t IHEX_DATA = 0;
inline constexpr std::int32_t IHEX_END_OF_FILE = 1;

// Reads one record line (without its line terminator) into Buf.
// Data records store their bytes and lengthen Buf to cover them; nothing
// else touches Buf. Throws HexParseError for an empty line or a field that
// is not hexadecimal; bytes of the record stored before that field stay.
// The checksum field must be hexadecimal but its value is not compared.
std::int32_t ReadIHexLine(std::string_view HexLine, Bytearray& Buf);

// One record line read strictly, as a whole: ':', then the length, the
// address, the type, exactly `length` data bytes and the checksum, each
// byte two hexadecimal digits, nothing before or after. Any record type is
// taken apart; what a type means is the caller's business.
struct RecordLine {
    std::uint8_t type = 0;
    std::uint16_t address = 0;
    std::vector<std::uint8_t> data;
    std::uint8_t checksum = 0;
    // The checksum makes the sum of every byte of the record 0 modulo 256.
    bool checksumMatches = false;
};

// Record types beyond the two that ReadIHexLine stores.
inline constexpr std::uint8_t kRecordData = 0x00;
inline constexpr std::uint8_t kRecordEndOfFile = 0x01;
inline constexpr std::uint8_t kRecordExtendedSegmentAddress = 0x02;
inline constexpr std::uint8_t kRecordStartSegmentAddress = 0x03;
inline constexpr std::uint8_t kRecordExtendedLinearAddress = 0x04;
inline constexpr std::uint8_t kRecordStartLinearAddress = 0x05;

// Throws HexParseError, with what is wrong in words, for a line that is not
// one record of that form (no start code, a character that is no
// hexadecimal digit, fewer or more digits than the length announces). A
// checksum that does not match is no parse error: see checksumMatches.
RecordLine readRecordLine(std::string_view line);

// Stores the data bytes of a data record into Buf at the record's address,
// lengthening it as ReadIHexLine does.
void storeHexRecord(const RecordLine& record, Bytearray& Buf);

}  // namespace korvalis
