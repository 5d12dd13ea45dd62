// What a programming run is checked for before avrdude starts. avrdude
// erases the chip before it reads the flash file and passes over what it
// cannot take, so everything that comes from a file or the settings is
// read here first, the way avrdude will read it: the memory files against
// the part's memory sizes, and each fuse and lock-bit text against the part
// it was made for and the registers of the part's module. A run that fails
// a check is refused with a text that names the file or text and its line;
// the chip is not touched. What passes is what avrdude is given: the
// argument list is built from the checks' outcome, never from the raw
// choice.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "avrdude/avrdudeargs.h"
#include "avrdude/registers.h"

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

// The text of the box that refuses the run, or what avrdude is given.
using CheckedRun = std::variant<std::string, avrdude::RunOperations>;

// The checks follow the run's order: flash file, EEPROM file, fuse text,
// lock-bit text; the first fault is named. A memory file is checked against
// the size avrdude gives its memory: when avrdude cannot tell it (an avrdude
// older than 7.1 has no part listing, or the listing did not come in time),
// the run is refused, since avrdude erases the chip before it finds a file
// too large.
CheckedRun checkRun(const RunRequest& request);

// How a fuse or lock-bit box stands. Without a text (blanks alone are none)
// it can be neither checked nor used; a text whose part is not known stays unchecked until
// the editor confirms it for a part.
struct BitsBox {
    bool enabled = false;
    bool checked = false;
    bool unconfirmed = false;  // its text names no part: the user is asked to confirm it
};
// Whether the stored wish (DOWRITEFUSES, DOWRITELOCKBITS) asks for the
// module: the fuses unless it is exactly "FALSE", the lock bits only when it
// is exactly "TRUE".
bool bitsWished(korvalis::BitsModule module, std::string_view storedWish);
// At start-up, from the stored wish, text and part.
BitsBox restoredBitsBox(korvalis::BitsModule module, std::string_view storedWish,
                        const std::string& text, const std::string& madeFor);
// Once the editor has written `text`, which ties it to the part: checked
// as the user wished.
BitsBox editedBitsBox(korvalis::BitsModule module, std::string_view storedWish,
                      const std::string& text);

}  // namespace varnholt
