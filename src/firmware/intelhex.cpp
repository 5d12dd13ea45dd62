#include "firmware/intelhex.h"

#include <algorithm>
#include <string>

namespace korvalis {

namespace {

// Fields: start code at 0, record length at 1-2, address at 3-6, type at
// 7-8, then data and checksum.
constexpr std::size_t LENGTH_POS = 1;
constexpr std::size_t ADDRESS_POS = 3;
constexpr std::size_t TYPE_POS = 7;
constexpr std::size_t DATA_POS = 9;
constexpr std::size_t BYTE_DIGITS = 2;

constexpr std::uint32_t TYPE_DATA = 0x00;
constexpr std::uint32_t TYPE_END_OF_FILE = 0x01;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Digits only, no sign, blank or prefix; the checksum field may be longer
// than two digits but its value must fit 32 bits.
std::uint32_t parseHex(std::string_view text) {
    if (text.empty()) throw HexParseError("empty hexadecimal field");
    std::uint64_t value = 0;
    for (char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0) throw HexParseError("'" + std::string(text) + "' is not hexadecimal");
        value = value * 16 + static_cast<std::uint64_t>(digit);
        if (value > UINT32_MAX) throw HexParseError("'" + std::string(text) + "' is too large");
    }
    return static_cast<std::uint32_t>(value);
}

// The characters at [pos, pos + count), fewer when the line ends early.
std::string_view field(std::string_view line, std::size_t pos, std::size_t count) {
    return pos < line.size() ? line.substr(pos, count) : std::string_view{};
}

void store(Bytearray& buf, std::size_t address, std::uint8_t value) {
    if (buf.size() < address + 1) buf.resize(address + 1, 0);
    buf[address] = value;
}

// A record shorter than its length announces is taken as it is: once two
// characters remain, they serve every remaining byte and the checksum.
// Each byte goes to `take` as soon as it is read.
template <typename Take>
void readData(std::string_view rest, std::uint32_t length, Take&& take) {
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::string_view text = rest.substr(0, BYTE_DIGITS);
        if (rest.size() > BYTE_DIGITS) rest.remove_prefix(BYTE_DIGITS);
        take(i, static_cast<std::uint8_t>(parseHex(text)));
    }
    parseHex(rest);
}

// The fields in the order they are read; `take(address, i, byte)` gets the
// data bytes of a data record.
template <typename Take>
std::int32_t readRecord(std::string_view line, Take&& take) {
    if (line.empty()) throw HexParseError("empty record line");
    if (line.front() != ':') return IHEX_NO_START_CODE;

    const std::uint32_t length = parseHex(field(line, LENGTH_POS, 2));
    const std::uint32_t address = parseHex(field(line, ADDRESS_POS, 4));
    const std::uint32_t type = parseHex(field(line, TYPE_POS, 2));
    const std::string_view rest = field(line, DATA_POS, std::string_view::npos);

    switch (type) {
        case TYPE_DATA:
            readData(rest, length,
                     [&](std::uint32_t i, std::uint8_t byte) { take(address, i, byte); });
            return IHEX_DATA;
        case TYPE_END_OF_FILE:
            parseHex(rest.substr(0, BYTE_DIGITS));
            return IHEX_END_OF_FILE;
        default:
            return IHEX_UNKNOWN_TYPE;
    }
}

}  // namespace

std::int32_t ReadIHexLine(std::string_view HexLine, Bytearray& Buf) {
    return readRecord(HexLine, [&](std::uint32_t address, std::uint32_t i, std::uint8_t byte) {
        store(Buf, std::size_t{address} + i, byte);
    });
}

RecordLine readRecordLine(std::string_view line) {
    if (line.empty()) throw HexParseError("the line is empty");
    if (line.front() != ':') throw HexParseError("the line does not begin with ':'");
    const std::string_view digits = line.substr(1);
    // Length, address (two bytes), type and checksum: five bytes at least.
    constexpr std::size_t kFixedBytes = 5;
    if (digits.size() % BYTE_DIGITS != 0) {
        throw HexParseError("the record has an odd number of digits");
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(digits.size() / BYTE_DIGITS);
    for (std::size_t i = 0; i < digits.size(); i += BYTE_DIGITS) {
        const int high = hexDigit(digits[i]);
        const int low = hexDigit(digits[i + 1]);
        if (high < 0 || low < 0) {
            throw HexParseError("column " + std::to_string(i + 2 + (high < 0 ? 0 : 1)) +
                                " holds no hexadecimal digit");
        }
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    if (bytes.size() < kFixedBytes) throw HexParseError("the record is too short");
    const std::size_t length = bytes[0];
    if (bytes.size() != kFixedBytes + length) {
        throw HexParseError("the record announces " + std::to_string(length) +
                            " data bytes but holds " +
                            std::to_string(bytes.size() - kFixedBytes));
    }
    RecordLine record;
    record.address = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
    record.type = bytes[3];
    record.data.assign(bytes.begin() + 4, bytes.end() - 1);
    record.checksum = bytes.back();
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    record.checksumMatches = (sum & 0xFF) == 0;
    return record;
}

void storeHexRecord(const RecordLine& record, Bytearray& Buf) {
    if (record.data.empty()) return;
    const std::size_t end = std::size_t{record.address} + record.data.size();
    if (Buf.size() < end) Buf.resize(end, 0);
    std::copy(record.data.begin(), record.data.end(),
              Buf.begin() + static_cast<std::ptrdiff_t>(record.address));
}

}  // namespace korvalis
