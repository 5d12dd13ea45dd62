// The names of the help pages that the board tool opens for its firmwares.
// A name is the family, the firmware's kind and the language, as in
// "Brenvot-ISP-FirmwaresTaktde"; the help page turns it into a file.
#pragma once

#include <string>
#include <string_view>

namespace help {

// The kind of firmware that answers with a programmer type, as the firmware
// files in "data" spell it ("Takt" in m8_Takt_1.0.hex); empty for the types
// of no known firmware and for the bootloader, which is never flashed.
std::string_view firmwareKind(int programmerType);

// The help page of a kind of firmware.
std::string kindPage(std::string_view kind);

// The help page of a board that runs a firmware of this programmer type;
// empty for a type of no known firmware.
std::string firmwarePage(int programmerType);

// The help page of a firmware list entry ("Takt_1.0"): its kind is the entry
// up to its last underscore, empty without one.
std::string entryPage(std::string_view entry);

// The help page of a firmware file of the user's own.
std::string ownFirmwarePage();

}  // namespace help
