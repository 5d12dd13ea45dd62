// Loading a firmware file into an image: the plain Intel HEX form and the
// coded form, with the size limit of the bootloader that takes it.
//
// A file loads whole or not at all: one line that is no usable record, or
// a missing end record, refuses the image, so that no image with a hole
// ever reaches a board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "firmware/intelhex.h"

namespace korvalis {

// The messages of a load, in the current texts of the calling program;
// each of them is needed. The placeholders, in their order:
struct LoaderTexts {
    std::string invalidHexFile;  // none: the first line of every refusal of a file's lines
    std::string hexFileToBig;    // none: the image exceeds the bootloader's limit
    // "%d" the line's number, "%s" the file, "%s" one of the four reasons
    // below, "%s" the line as it stands in the file, made visible.
    std::string badLine;
    std::string notARecord;       // none
    std::string checksumWrong;    // none
    std::string unsupportedType;  // "%.2X" the record type
    std::string afterEndRecord;   // none
    std::string moreBadLines;     // "%d" the bad lines after the one named
    std::string noEndRecord;      // "%s" the file
    // Raised rather than shown (see LoadFirmware):
    std::string fileUnreadable;  // "%s" the file, "%s" the system's reason
    std::string notRegularFile;  // "%s" the file
    std::string fileTooLarge;    // "%s" the file, "%d" its size, "%d" kMaxFirmwareFileSize
};

// The loader's texts in the current language: the caller's own first line
// of a refusal and its message of an image too large, and the messages both
// programs share (firmware/loadertexts.h).
LoaderTexts loaderTexts(const std::string& invalidHexFile, const std::string& hexFileToBig);

// The largest image a bootloader takes: 6140 bytes, 14335 when the
// controller code is above 2 (the bootloader and its own data sit above).
std::size_t FirmwareSizeLimit(std::uint8_t controller);

// The largest image any bootloader takes.
inline constexpr std::size_t kLargestFirmwareSizeLimit = 14335;

namespace detail {
// Characters of a coded line for a record line of `chars` characters.
constexpr std::size_t codedChars(std::size_t chars) {
    return chars / 3 * 4 + (chars % 3 == 0 ? 0 : chars % 3 + 1);
}
// The longest file the largest image can be written as without blank
// lines: one data byte a record (":01" address "00" byte checksum, 13
// characters), coded, each line ending in CR LF, and the end record.
inline constexpr std::size_t kLongestFirmwareFile =
    (kLargestFirmwareSizeLimit + 1) * (codedChars(13) + 2);
}  // namespace detail

// Files above this size are refused before a byte of them is read, so that
// a wrong choice (a disk image, a device, a log) neither holds the window
// nor fills the memory. No firmware file comes near it: the longest form of
// the largest image is below 300 KB, which leaves more than ten times its
// size for blank lines, CR CR LF line ends and blanks around the records.
inline constexpr std::size_t kMaxFirmwareFileSize = 4 * 1024 * 1024;
static_assert(kMaxFirmwareFileSize >= 10 * detail::kLongestFirmwareFile);

// A line made visible in a message shows at most this many characters:
// a record of 16 bytes whole (43), and what fits a message box without a break.
inline constexpr std::size_t kMaxShownLineChars = 48;

enum class LoadOutcome {
    Loaded,       // every record read, the end record last, and the image fits
    BadLines,     // lines that are no record the bootloaders take: nothing loaded
    NoEndRecord,  // every line a good record, but the end record missing: a cut file
    TooBig,       // the image exceeds the size limit
};

struct LoadResult {
    LoadOutcome outcome = LoadOutcome::Loaded;
    std::size_t firstBadLine = 0;  // its number as an editor counts, from 1; 0 for none
    std::size_t badLines = 0;      // every bad line, the first included
    bool endRecord = false;        // the end record was read
    bool loaded() const { return outcome == LoadOutcome::Loaded; }
};

// Reads a plain (`coded` false) or coded firmware file into `image`, which
// is emptied first and is empty again after every outcome but Loaded.
//
// Lines end in LF, CR LF or CR alone. Blanks and tabs around a line, lines
// holding nothing else and a UTF-8 byte-order mark at the start of the file
// are passed over. Every other line, decoded first in a coded file, must be
// one whole record with a matching checksum: a data record (type 00), or
// the end record (01), which must come last. A line that is not, and a file
// without its end record, refuse the image with one message: the first bad
// line by its number and as it stands in the file, made visible, and how
// many bad lines follow. An image above `sizeLimit` is refused with
// `hexFileToBig`. A load that succeeds says nothing; one that fails gives
// `show` exactly one message.
//
// Only a regular file of at most kMaxFirmwareFileSize bytes is read; the
// file is opened without waiting, so a FIFO or a device never blocks.
// Throws std::runtime_error, in the caller's texts, when the file cannot be
// opened or read, is no regular file or is too large (the image is empty
// then too).
LoadResult LoadFirmware(const std::string& fileName, bool coded, std::size_t sizeLimit,
                        const LoaderTexts& texts,
                        const std::function<void(const std::string&)>& show, Bytearray& image);

// The same from a file's whole content; `fileName` names it in the messages.
LoadResult LoadFirmwareText(std::string_view content, const std::string& fileName, bool coded,
                            std::size_t sizeLimit, const LoaderTexts& texts,
                            const std::function<void(const std::string&)>& show, Bytearray& image);

// LoadFirmware, true when it loaded.
bool LoadFirmwareFile(const std::string& fileName, bool coded, std::size_t sizeLimit,
                      const LoaderTexts& texts, const std::function<void(const std::string&)>& show,
                      Bytearray& image);

// A line of a file as a message can show it, in any font. A record is
// printable ASCII, which stays as it is (a backslash doubled); every other
// byte shows as "\xNN": a tab or another control character, a no-break
// space, a zero-width or direction mark, a byte-order mark, a byte of
// another encoding are all seen for what they are. Cut to
// kMaxShownLineChars characters with "…".
std::string visibleLine(std::string_view line);

}  // namespace korvalis
