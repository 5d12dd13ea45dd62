// Loading a firmware file into an image: the plain Intel HEX form and the
// coded form, with the size limit of the bootloader that takes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "firmware/intelhex.h"

namespace korvalis {

// The messages of a load, in the current texts of the calling program.
// `notIntelHexFile` holds one "%s" for the file name, `badLinesSkipped`
// one "%d" for the number of bad lines that were skipped without a message
// of their own; when either is empty, `invalidHexFile` stands in for it.
// `fileUnreadable` holds "%s" for the file name and "%s" for the system's
// reason; when it is empty the error names the file in plain English.
struct LoaderTexts {
    std::string invalidHexFile;
    std::string hexFileToBig;
    std::string notIntelHexFile;
    std::string badLinesSkipped;
    std::string fileUnreadable;
};

// The largest image a bootloader takes: 6140 bytes, 14335 when the
// controller code is above 2 (the bootloader and its own data sit above).
std::size_t FirmwareSizeLimit(std::uint8_t controller);

// The largest image any bootloader takes.
inline constexpr std::size_t kLargestFirmwareSizeLimit = 14335;

// Lines that fail to parse are each shown up to this many; the ones after
// them are skipped all the same and told in one closing message, so that a
// file with many empty lines (CR CR LF line ends) asks for no more clicks.
inline constexpr int kMaxBadHexLines = 10;

enum class LoadOutcome {
    Loaded,       // the image is complete and fits
    Rejected,     // a line without its start code or with another record type
    NotIntelHex,  // lines that failed to parse and not one that did
    TooBig,       // the image exceeds the size limit
};

struct LoadResult {
    LoadOutcome outcome;
    std::int32_t lastResult;  // ReadIHexLine's result of the last line that parsed (0 before any)
    int badLines;             // lines that failed to parse, up to the one that ended the load
    bool loaded() const { return outcome == LoadOutcome::Loaded; }
};

// Reads a plain (`coded` false) or coded firmware file line by line into
// `image`, which is emptied first and is empty again after every outcome
// but Loaded. A line that does not parse is skipped whole, none of its
// bytes stored, and shown (the line as read) while no more than
// kMaxBadHexLines were; the count of the further ones follows in one
// message once reading ends. A record that is neither data nor end of file
// ends the load; a file without its end record is reported and still
// loads. A file whose lines all fail ends with one message naming it.
// Messages go through `show`, in order. Throws std::runtime_error when the
// file cannot be opened or read (the image is empty then too).
LoadResult LoadFirmware(const std::string& fileName, bool coded, std::size_t sizeLimit,
                        const LoaderTexts& texts,
                        const std::function<void(const std::string&)>& show, Bytearray& image);

// The same from an open stream; `fileName` names it in the messages.
LoadResult LoadFirmware(std::istream& in, const std::string& fileName, bool coded,
                        std::size_t sizeLimit, const LoaderTexts& texts,
                        const std::function<void(const std::string&)>& show, Bytearray& image);

// LoadFirmware, true when it loaded.
bool LoadFirmwareFile(const std::string& fileName, bool coded, std::size_t sizeLimit,
                      const LoaderTexts& texts, const std::function<void(const std::string&)>& show,
                      Bytearray& image);

}  // namespace korvalis
