/*
 * Predicts what avrdude will do with a memory file, before it runs, by copying how avrdude reads
 * it. Content is cut into Pieces, each the size of one fgets call, which the format detection and
 * the Intel HEX and S-record checks walk through; ELF files are read as bytes through their
 * headers. checkMemoryContent first detects the format and then hands the content to the matching
 * check, which returns the first FileProblem it meets or nothing. readMemoryFile loads a file by
 * name under kMaxMemoryFileSize, and checkMemoryFile joins the loading and the check.
 */
#include "avrdude/memoryfile.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "firmware/intelhex.h"
#include "firmware/regularfile.h"

namespace avrdude {
namespace {

using Kind = FileProblem::Kind;

// avrdude reads text files with fgets into a buffer of 256 characters, so
// a longer line arrives in pieces that it takes as lines of their own.
constexpr std::size_t kLineBuffer = 256;

// Builds a FileProblem whose numeric fields stay 0; callers set found, expected or end themselves
// where their kind needs them.
FileProblem problem(Kind kind, std::size_t line = 0, std::string detail = {}) {
    FileProblem p;
    p.kind = kind;
    p.line = line;
    p.detail = std::move(detail);
    return p;
}

// One piece as fgets hands it over: as a C string (cut at a NUL byte),
// without the line feed that ends it; `line` is the file's line it lies on.
struct Piece {
    // The part a C string consumer sees; what follows a NUL byte is gone even though the raw piece
    // still holds it.
    std::string_view text;
    std::string_view raw;  // the piece as read, NUL bytes and line feed included
    // Counted from 1, and only a piece that ends in a line feed moves the count on, so every piece
    // of one over-long line carries the same line number.
    std::size_t line;
};

// Splits content the way repeated fgets calls with a kLineBuffer buffer would, and keeps the line
// count across calls to next().
class Pieces {
public:
    explicit Pieces(std::string_view content) : rest_(content) {}

    std::optional<Piece> next() {
        if (rest_.empty()) return std::nullopt;
        std::size_t length = std::min(rest_.size(), kLineBuffer - 1);
        const std::size_t feed = rest_.substr(0, length).find('\n');
        if (feed != std::string_view::npos) length = feed + 1;
        const std::string_view raw = rest_.substr(0, length);
        rest_.remove_prefix(length);
        Piece piece{raw, raw, line_};
        // Checked on raw, before the NUL cut, so a line feed that follows a NUL byte still ends
        // the line.
        if (raw.back() == '\n') ++line_;
        const std::size_t nul = piece.text.find('\0');
        if (nul != std::string_view::npos) piece.text = piece.text.substr(0, nul);
        // A NUL before the feed has already cut the feed away; otherwise the ending feed is
        // dropped here.
        if (!piece.text.empty() && piece.text.back() == '\n') piece.text.remove_suffix(1);
        return piece;
    }

private:
    std::string_view rest_;
    std::size_t line_ = 1;
};

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Valid only for characters that isHexDigit has accepted; every caller checks that first.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Two hex digits at `at`; none when the text is shorter or holds another character.
std::optional<std::uint8_t> hexByte(std::string_view text, std::size_t at) {
    if (at + 2 > text.size() || !isHexDigit(text[at]) || !isHexDigit(text[at + 1])) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(hexValue(text[at]) * 16 + hexValue(text[at + 1]));
}

// Writes `digits` upper-case hex digits, padding with zeros and dropping higher bits; hexText(6,
// 2) gives "06", the form used for an unknown record type.
std::string hexText(std::uint64_t value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    return text;
}

// ---- Intel HEX ---------------------------------------------------------

std::optional<FileProblem> checkIntelHex(std::string_view content,
                                         std::optional<std::uint32_t> size) {
    // The offset set by the latest type 02 or 04 record and added to every data record's address
    // after it.
    std::uint32_t base = 0;
    // The highest exclusive end of any data record so far; it stays 0 when no data record ends
    // above address 0.
    std::uint64_t highest = 0;
    Pieces pieces(content);
    while (const std::optional<Piece> piece = pieces.next()) {
        const std::string_view text = piece->text;
        if (text.empty() || text.front() != ':') continue;
        const std::optional<std::uint8_t> length = hexByte(text, 1);
        if (!length) return problem(Kind::BadRecord, piece->line, "no record length");
        // Start code, length, address, type, data, checksum; what follows
        // is not read.
        const std::size_t recordChars = 11 + 2 * std::size_t{*length};
        // Too short for its own length field. When the piece is exactly 255 characters and has no
        // feed, the record was probably split by avrdude's buffer, and the message says so.
        if (text.size() < recordChars) {
            return problem(Kind::BadRecord, piece->line,
                           piece->raw.size() == kLineBuffer - 1 && piece->raw.back() != '\n'
                               ? "the line is longer than avrdude reads at once"
                               : "the record ends before its checksum");
        }
        korvalis::RecordLine record;
        try {
            record = korvalis::readRecordLine(text.substr(0, recordChars));
        } catch (const korvalis::HexParseError& error) {
            return problem(Kind::BadRecord, piece->line, error.what());
        }
        if (!record.checksumMatches) {
            FileProblem p = problem(Kind::ChecksumMismatch, piece->line);
            p.found = record.checksum;
            // The Intel HEX checksum is the two's complement of the byte sum. For ":0100000001FE"
            // the sum is 1+0+0+0+1 = 2 and the expected checksum is 0x100-2 = 0xFE.
            unsigned sum = *length + (record.address >> 8) + (record.address & 0xFFu) + record.type;
            for (std::uint8_t b : record.data) sum += b;
            p.expected = (0x100 - (sum & 0xFF)) & 0xFF;
            return p;
        }
        switch (record.type) {
            case korvalis::kRecordData: {
                const std::uint32_t start = base + record.address;  // avrdude's address wraps
                const std::uint64_t end = std::uint64_t{start} + record.data.size();
                if (size && end > *size) {
                    FileProblem p = problem(Kind::OutOfRange, piece->line);
                    p.end = end;
                    return p;
                }
                // The size check is done above per record, so highest only serves to tell whether
                // any data was seen.
                highest = std::max(highest, end);
                break;
            }
            case korvalis::kRecordEndOfFile:
                // Nothing after the end record is read, so the NoRecord test below is not reached
                // either.
                return std::nullopt;
            case korvalis::kRecordExtendedSegmentAddress:
            case korvalis::kRecordExtendedLinearAddress: {
                // avrdude takes the first two bytes whatever the length says,
                // bytes of an earlier record where this one has fewer.
                if (record.data.size() != 2) {
                    return problem(Kind::BadRecord, piece->line,
                                   "an extended address record holds two bytes");
                }
                const std::uint32_t value = std::uint32_t{record.data[0]} << 8 | record.data[1];
                // Type 02 value 0x1000 gives base 0x10000 (value × 16); type 04 value 0x0001 gives
                // the same 0x10000 (value × 65536).
                base = record.type == korvalis::kRecordExtendedSegmentAddress ? value << 4
                                                                              : value << 16;
                break;
            }
            case korvalis::kRecordStartSegmentAddress:
            case korvalis::kRecordStartLinearAddress:
                break;
            default:
                return problem(Kind::UnknownRecordType, piece->line, hexText(record.type, 2));
        }
    }
    // Reached only when there was no end record; at least one data byte must have been seen.
    if (highest == 0) return problem(Kind::NoRecord);
    return std::nullopt;
}

// ---- Motorola S-record -------------------------------------------------

std::optional<FileProblem> checkSRecord(std::string_view content,
                                        std::optional<std::uint32_t> size) {
    // Counts S1 to S3 records; an S5 record must give exactly this count.
    std::uint64_t dataRecords = 0;
    Pieces pieces(content);
    while (const std::optional<Piece> piece = pieces.next()) {
        const std::string_view text = piece->text;
        if (text.empty() || text.front() != 'S') continue;
        const auto bad = [&](const char* why) {
            return problem(Kind::BadRecord, piece->line, why);
        };
        if (text.size() < 2) return bad("no record type");
        const char type = text[1];
        // The address width follows the type: S2 and S8 use 3 bytes, S3 and S7 use 4, and all
        // other types use 2, including S4 and S6, which are refused later.
        const std::size_t addressBytes = (type == '2' || type == '8')   ? 3
                                         : (type == '3' || type == '7') ? 4
                                                                        : 2;
        const std::optional<std::uint8_t> count = hexByte(text, 2);
        if (!count) return bad("no byte count");
        // The count takes in the address and the checksum; avrdude's byte
        // arithmetic wraps a count that is too small.
        const auto dataBytes = static_cast<std::uint8_t>(*count - (addressBytes + 1));
        std::uint32_t address = 0;
        unsigned sum = *count;
        std::size_t at = 4;
        for (std::size_t i = 0; i < addressBytes; ++i, at += 2) {
            const std::optional<std::uint8_t> byte = hexByte(text, at);
            if (!byte) return bad("the address is not hexadecimal");
            address = address << 8 | *byte;
            sum += *byte;
        }
        for (std::size_t i = 0; i < dataBytes; ++i, at += 2) {
            const std::optional<std::uint8_t> byte = hexByte(text, at);
            if (!byte) return bad("the record ends before its checksum");
            sum += *byte;
        }
        const std::optional<std::uint8_t> checksum = hexByte(text, at);
        if (!checksum) return bad("the record ends before its checksum");
        // The S-record checksum is the ones' complement of the byte sum. For S1 count 04, address
        // 0000 and data 01, the sum is 5 and 0xFF-5 = 0xFA.
        const std::uint8_t expected = static_cast<std::uint8_t>(0xFF - (sum & 0xFF));
        if (*checksum != expected) {
            FileProblem p = problem(Kind::ChecksumMismatch, piece->line);
            p.found = *checksum;
            p.expected = expected;
            return p;
        }
        // The checksum is checked before the type, so a damaged S4 record is reported as a
        // checksum fault rather than as an unknown type.
        switch (type) {
            case '0':
                break;
            case '1':
            case '2':
            case '3': {
                const std::uint64_t end = std::uint64_t{address} + dataBytes;
                if (size && end > *size) {
                    FileProblem p = problem(Kind::OutOfRange, piece->line);
                    p.end = end;
                    return p;
                }
                ++dataRecords;
                break;
            }
            case '5':
                // For S5 the address field holds the count. It is compared with the data records
                // seen so far, not with all records in the file.
                if (address != dataRecords) {
                    FileProblem p = problem(Kind::RecordCountMismatch, piece->line);
                    p.found = address;
                    p.expected = dataRecords;
                    return p;
                }
                break;
            case '7':
            case '8':
            case '9':
                return std::nullopt;
            default:
                // Types S4 and S6, and any non-digit after 'S' that got past detection, end here.
                return problem(Kind::UnknownRecordType, piece->line, std::string("S") + type);
        }
    }
    return std::nullopt;
}

// ---- ELF -----------------------------------------------------------------

std::uint32_t le(std::string_view bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// avrdude's address ranges of the memories in an AVR ELF file.
struct ElfRange {
    std::uint32_t low, high;
};
// An exclusive-style upper bound is applied to these in checkElf: a section counts only when
// address + bytes stays below high.
constexpr ElfRange kElfFlash{0, 0x7FFFF};
constexpr ElfRange kElfEeprom{0x810000, 0x81FFFF};

std::optional<FileProblem> checkElf(std::string_view file, Memory memory,
                                    std::optional<std::uint32_t> size) {
    const auto notAvr = [](const char* why) { return problem(Kind::NotAvrProgram, 0, why); };
    constexpr std::size_t kHeaderSize = 52;
    constexpr unsigned char kClass32 = 1, kLittleEndian = 1, kCurrent = 1;
    constexpr std::uint32_t kExecutable = 2, kMachineAvr = 83, kLoad = 1;
    constexpr std::uint32_t kProgBits = 1, kAlloc = 2;
    // Only the identification bytes are checked here (class, data encoding, version), and only
    // when there are enough bytes for them.
    if (file.size() < 16 || static_cast<unsigned char>(file[4]) != kClass32 ||
        static_cast<unsigned char>(file[5]) != kLittleEndian ||
        static_cast<unsigned char>(file[6]) != kCurrent) {
        return notAvr("it is no 32-bit little-endian ELF file");
    }
    if (file.size() < kHeaderSize) return notAvr("its header is cut short");
    if (le(file, 16, 2) != kExecutable) return notAvr("it is no executable");
    if (le(file, 18, 2) != kMachineAvr) return notAvr("it is not for AVR");
    const std::uint32_t phOffset = le(file, 28, 4), shOffset = le(file, 32, 4);
    const std::uint32_t phEntry = le(file, 42, 2), phCount = le(file, 44, 2);
    const std::uint32_t shEntry = le(file, 46, 2), shCount = le(file, 48, 2);
    // A count of 0xFFFF means the real count is stored elsewhere; that form is not followed.
    if (phCount == 0xFFFF) return notAvr("it numbers its program headers the extended way");
    const auto within = [&](std::uint64_t at, std::uint64_t length) {
        return at + length <= file.size();
    };
    // Entry sizes must be the 32-bit standard ones, because the offsets below assume them; this
    // check also makes every le() read of the tables stay inside the file.
    if (phCount == 0 || phEntry != 32 || !within(phOffset, std::uint64_t{phCount} * 32)) {
        return notAvr("its program header table cannot be read");
    }
    if (shCount != 0 && (shEntry != 40 || !within(shOffset, std::uint64_t{shCount} * 40))) {
        return notAvr("its section headers cannot be read");
    }
    // The memory chooses which address window an ELF section must fall into; sections outside it
    // are skipped, not refused.
    const ElfRange range = memory == Memory::Flash ? kElfFlash : kElfEeprom;
    for (std::uint32_t p = 0; p < phCount; ++p) {
        const std::size_t ph = phOffset + std::size_t{p} * 32;
        // Only PT_LOAD segments with bytes in the file are searched for sections.
        if (le(file, ph, 4) != kLoad) continue;
        const std::uint32_t segmentOffset = le(file, ph + 4, 4);
        const std::uint32_t physical = le(file, ph + 12, 4);
        const std::uint32_t segmentBytes = le(file, ph + 16, 4);
        if (segmentBytes == 0) continue;
        // Section 0 is the null section; the library walks from the next.
        for (std::uint32_t s = 1; s < shCount; ++s) {
            const std::size_t sh = shOffset + std::size_t{s} * 40;
            const std::uint32_t type = le(file, sh + 4, 4), flags = le(file, sh + 8, 4);
            const std::uint32_t offset = le(file, sh + 16, 4), bytes = le(file, sh + 20, 4);
            // Only allocated sections with file contents count; .bss-like and debugging sections
            // are passed over.
            if ((flags & kAlloc) == 0 || type != kProgBits || bytes == 0) continue;
            // The section must lie whole within this segment's file bytes, so a section is placed
            // by the segment that contains it.
            if (offset < segmentOffset ||
                std::uint64_t{offset} + bytes > std::uint64_t{segmentOffset} + segmentBytes) {
                continue;
            }
            if (!within(offset, bytes)) return notAvr("a section lies beyond the file's end");
            // Maps the file offset to a physical address. A section 0x10 bytes into a segment at
            // physical 0x810000 lands at 0x810010.
            const std::uint32_t address = physical + offset - segmentOffset;  // wraps as avrdude's
            if (!(address >= range.low && address + bytes < range.high)) continue;
            // Without a known memory size, only the header and section positions are checked.
            if (!size) continue;
            if (bytes > *size) {
                FileProblem tooLarge = problem(Kind::TooLarge);
                tooLarge.end = bytes;
                return tooLarge;
            }
            // Relative to the memory's start: 16 bytes at 0x810010 give end 0x20 in EEPROM.
            const std::uint64_t end = std::uint64_t{address - range.low} + bytes;
            if (end > *size) {
                FileProblem out = problem(Kind::OutOfRange);
                out.end = end;
                return out;
            }
        }
    }
    return std::nullopt;
}

// avrdude's detection; with `passOverHighBytes` as if no byte above 127
// stood in the text.
std::optional<FileFormat> detect(std::string_view content, bool passOverHighBytes) {
    Pieces pieces(content);
    bool first = true;
    while (const std::optional<Piece> piece = pieces.next()) {
        // The ELF magic is looked for in the raw first piece only, because a NUL byte would cut
        // the C string view.
        if (first && piece->raw.starts_with("\177ELF")) return FileFormat::Elf;
        const std::string_view text = piece->text;
        if (!passOverHighBytes) {
            for (char c : text) {
                // Checked before the record patterns, so a high byte in a piece that comes before
                // any record makes the whole file raw binary.
                if (static_cast<unsigned char>(c) > 127) return FileFormat::RawBinary;
            }
        }
        // avrdude looks at the first character after the start only.
        if (text.size() >= 11 && text[0] == ':' && isHexDigit(text[1])) {
            return FileFormat::IntelHex;
        }
        if (text.size() >= 10 && text[0] == 'S' &&
            std::isdigit(static_cast<unsigned char>(text[1]))) {
            return FileFormat::SRecord;
        }
        // A piece that matches nothing is passed over, and detection moves on to the next one.
        first = false;
    }
    return std::nullopt;
}

// The line of the first byte above 127 when the content is a text of
// records that only such bytes make a raw binary: no control character
// but tab and the line ends, and records behind them. A real binary image
// holds control bytes (0x00 at the least) and is not taken for one.
std::optional<std::size_t> textTakenForBinary(std::string_view content) {
    // Scans bytes, not pieces, so these line numbers count every line feed.
    std::size_t line = 1;
    std::optional<std::size_t> firstHigh;
    for (const char c : content) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\n') {
            ++line;
        } else if ((byte < 0x20 && byte != '\t' && byte != '\r') || byte == 0x7F) {
            return std::nullopt;
        } else if (byte > 127 && !firstHigh) {
            firstHigh = line;
        }
    }
    if (!firstHigh) return std::nullopt;
    // Detection is run again as if the high bytes were absent; only when that finds records does
    // the file count as text mistaken for binary.
    const std::optional<FileFormat> asText = detect(content, true);
    if (asText != FileFormat::IntelHex && asText != FileFormat::SRecord) return std::nullopt;
    return firstHigh;
}

}  // namespace

// The public form never skips high bytes, matching what avrdude itself decides.
std::optional<FileFormat> detectFormat(std::string_view content) { return detect(content, false); }

std::optional<FileProblem> checkMemoryContent(std::string_view content, Memory memory,
                                              std::optional<std::uint32_t> memorySize) {
    const std::optional<FileFormat> format = detectFormat(content);
    if (!format) return problem(Kind::UnknownFormat);
    switch (*format) {
        case FileFormat::IntelHex:
            return checkIntelHex(content, memorySize);
        case FileFormat::SRecord:
            return checkSRecord(content, memorySize);
        case FileFormat::Elf:
            return checkElf(content, memory, memorySize);
        case FileFormat::RawBinary:
            // Tried before the size check, so a mistaken text file is reported as such even when
            // it is also too large.
            if (const std::optional<std::size_t> line = textTakenForBinary(content)) {
                return problem(Kind::TextReadAsBinary, *line);
            }
            if (memorySize && content.size() > *memorySize) {
                FileProblem p = problem(Kind::TooLarge);
                p.end = content.size();
                return p;
            }
            return std::nullopt;
    }
    // Reached only for a format value outside the enumerators.
    return std::nullopt;
}

std::variant<FileProblem, std::string> readMemoryFile(const std::string& fileName) {
    if (fileName.empty()) return problem(Kind::NoName);
    // The size bound is applied while reading, so an oversized file is reported through
    // Outcome::TooLarge without its content being loaded.
    korvalis::RegularFileRead read = korvalis::readRegularFile(fileName, kMaxMemoryFileSize);
    using Outcome = korvalis::RegularFileRead::Outcome;
    switch (read.outcome) {
        case Outcome::Read:
            return std::move(read.content);
        case Outcome::Unreadable:
            // A missing file gets its own kind; every other errno is passed on as text in detail.
            if (read.error == ENOENT) return problem(Kind::Missing);
            return problem(Kind::Unreadable, 0, std::strerror(read.error));
        case Outcome::NotRegular:
            return problem(Kind::NotRegular);
        case Outcome::TooLarge: {
            FileProblem tooLarge = problem(Kind::FileTooLarge);
            tooLarge.end = read.size;
            return tooLarge;
        }
    }
    // Covers outcome values that are not among the cases above.
    return problem(Kind::Unreadable);
}

std::optional<FileProblem> checkMemoryFile(const std::string& fileName, Memory memory,
                                           std::optional<std::uint32_t> memorySize) {
    std::variant<FileProblem, std::string> read = readMemoryFile(fileName);
    // A reading problem ends the check here; the memory and its size only matter once content
    // exists.
    if (auto* refused = std::get_if<FileProblem>(&read)) return std::move(*refused);
    return checkMemoryContent(std::get<std::string>(read), memory, memorySize);
}

}  // namespace avrdude
