// A memory file as avrdude 7.1 reads it for "-U flash:w:FILE:a" (or
// eeprom): the format it detects and every fault for which it gives up.
//
// avrdude erases the chip before it reads the flash file, so a file it
// gives up on leaves a blank chip behind. This reads the file the way
// avrdude will, before it starts, and names what it would stop at:
//
// - The format is what avrdude's detection picks, line by line in pieces of
//   at most 255 characters, as its line buffer takes them: an ELF header at
//   the start, a byte above 127 (raw binary), a line ":" with at least ten
//   more characters whose first is a hex digit (Intel HEX), or "S", a digit
//   and at least eight more (Motorola S-record). Nothing found: avrdude
//   names the file's format unknown.
// - Intel HEX: lines not beginning with ':' are passed over; a record line
//   is read as far as its length announces (avrdude ignores what follows);
//   every record's checksum must match; types 00 to 05 are known, 02 and 04
//   set the base address; the end record ends the reading. Every data byte
//   must lie below the memory's size. Without an end record the file needs
//   one data byte at least.
// - Motorola S-record: lines not beginning with 'S' are passed over;
//   checksums, S1 to S3 data within the memory, S5's count of the data
//   records before it, S7 to S9 end the reading; S4 and S6 are refused.
// - Raw binary: avrdude reads as much as the memory holds and drops the
//   rest; a file larger than the memory is refused here, since what it
//   would write is not the image. So is a text file of records that only a
//   byte above 127 before its first record (a UTF-8 byte-order mark, a
//   comment in another language) makes a raw binary: avrdude would write
//   its characters into the chip.
// - ELF: a 32-bit little-endian AVR executable; every loadable section that
//   belongs to the memory's address range must fit it. avrdude reports a
//   wrong header as an error but goes on to write nothing into the erased
//   chip, so that is refused too.
//
// The record fields are read strictly: a blank or sign among the hex digits
// of a record is refused, where avrdude's number reading lets some through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace avrdude {

enum class FileFormat { IntelHex, SRecord, Elf, RawBinary };

// Which memory the file is for; an ELF file's sections are placed by it.
enum class Memory { Flash, Eeprom };

struct FileProblem {
    enum class Kind {
        NoName,               // no file chosen
        Missing,              // no such file
        NotRegular,           // a folder, a device
        Unreadable,           // cannot be opened or read; detail: the system's words
        UnknownFormat,        // avrdude cannot tell the format
        BadRecord,            // a line that is no record; detail: what is wrong
        ChecksumMismatch,     // found: the record's checksum, expected: the right one
        UnknownRecordType,    // detail: the type as the file writes it ("06", "S4")
        OutOfRange,           // data reach `end` (exclusive), beyond the memory's size
        NoRecord,             // an Intel HEX file with neither data nor an end record
        RecordCountMismatch,  // S5: found: its count, expected: the data records before it
        TooLarge,             // a raw binary or an ELF section of `end` bytes
        NotAvrProgram,        // an ELF file avrdude cannot use; detail: why
        FileTooLarge,         // the file holds `end` bytes, more than kMaxMemoryFileSize
        TextReadAsBinary,     // a text of records with a byte above 127 before the first
                              // (a byte-order mark, a comment): avrdude writes the text itself
    };
    Kind kind = Kind::NoName;
    std::size_t line = 0;  // the file's line (1 = the first); 0: the file as a whole
    std::string detail;
    std::uint64_t end = 0;
    std::uint64_t found = 0;
    std::uint64_t expected = 0;
};

// Files above this size are refused unread. The largest AVR flash (384 KB)
// as Intel HEX of one byte a record is below 6 MB; an ELF file with its
// debugging sections stays well below the bound too.
inline constexpr std::size_t kMaxMemoryFileSize = 64 * 1024 * 1024;

// The format avrdude 7.1 detects for the file's content; none when it
// cannot tell.
std::optional<FileFormat> detectFormat(std::string_view content);

// What avrdude would give up on when it reads the content as `memory` of
// `memorySize` bytes (not known: no address is checked); none when it reads
// it whole.
std::optional<FileProblem> checkMemoryContent(std::string_view content, Memory memory,
                                              std::optional<std::uint32_t> memorySize);

// A file by name, read whole: it must be chosen, exist, be a regular file,
// readable and within kMaxMemoryFileSize. Nothing here depends on the
// memory.
std::variant<FileProblem, std::string> readMemoryFile(const std::string& fileName);

// Both: the file by name, then its content.
std::optional<FileProblem> checkMemoryFile(const std::string& fileName, Memory memory,
                                           std::optional<std::uint32_t> memorySize);

}  // namespace avrdude
