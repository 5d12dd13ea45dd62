// Loading a firmware file into an image: the plain Intel HEX form and the
// coded form, with the size limit of the bootloader that takes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "firmware/intelhex.h"

namespace korvalis {

// The messages of a load, in the current texts of the calling program.
struct LoaderTexts {
    std::string invalidHexFile;
    std::string hexFileToBig;
};

// The largest image a bootloader takes: 6140 bytes, 14335 when the
// controller code is above 2 (the bootloader and its own data sit above).
std::size_t FirmwareSizeLimit(std::uint8_t controller);

// Reads a plain (`coded` false) or coded firmware file line by line into
// `image`, which is emptied first. A line that does not parse is shown and
// skipped; a record that is not data or end of file ends the load; a file
// without its end record is reported and still loads. Messages go through
// `show`. Throws std::runtime_error when the file cannot be opened or read.
// True when the image is complete and fits `sizeLimit`; an image that does
// not fit is emptied.
bool LoadFirmwareFile(const std::string& fileName, bool coded, std::size_t sizeLimit,
                      const LoaderTexts& texts, const std::function<void(const std::string&)>& show,
                      Bytearray& image);

}  // namespace korvalis
