// What a programming run is checked for before avrdude starts. avrdude
// erases the chip before it reads the flash file and passes over what it
// cannot take, so everything that comes from a file or the settings is
// read here first, the way avrdude will read it: the memory files against
// the part's memory sizes, and each fuse and lock-bit text against the part
// it was made for and the registers of the part's module. A run that fails
// a check is refused with a text that names the file or text and its line;
// the chip is not touched.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "avrdude/avrdudeargs.h"

namespace varnholt {

struct RunRequest {
    avrdude::ProgramChoice choice;
    std::filesystem::path partFile;  // the description of choice.partId
    // The part each text was made for; empty: the settings do not say.
    std::string fusesPart;
    std::string lockBitsPart;
    // The avrdude of the run, asked for the part's memory sizes when a file
    // is chosen.
    std::filesystem::path avrdude;
};

// The text of the box that refuses the run; none when avrdude may start.
// The checks follow the run's order: flash file, EEPROM file, fuse text,
// lock-bit text; the first fault is named.
std::optional<std::string> refuseRun(const RunRequest& request);

// How a fuse or lock-bit box stands. Without a text it can be neither
// checked nor used; a text whose part is not known stays unchecked until
// the editor confirms it for a part.
struct BitsBox {
    bool enabled = false;
    bool checked = false;
    bool unconfirmed = false;  // its text names no part: the user is asked to confirm it
};
// At start-up, from the stored wish, text and part.
BitsBox restoredBitsBox(bool wanted, const std::string& text, const std::string& madeFor);
// Once the editor has written `text`, which ties it to the part: checked
// as the user wished.
BitsBox editedBitsBox(bool wanted, const std::string& text);

}  // namespace varnholt
