// The argument list of a programming run through avrdude.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "avrdude/registertext.h"

namespace avrdude {

// What the settings panel chose. The checks before a run (varnholt's
// runcheck) read it the way avrdude would and turn it into RunOperations.
struct ProgramChoice {
    std::string partId;        // the part type name, avrdude's -p
    bool flash = false;
    bool eeprom = false;
    bool fuses = false;
    bool lockBits = false;
    std::string flashFile;
    std::string eepromFile;
    std::string fuseText;      // per register "  NAME: 0xHH\r", as the fuse editor writes it
    std::string lockBitText;
};

// What a run gives avrdude, as the checks accepted it.
struct RunOperations {
    std::string partId;
    std::optional<std::string> flashFile;   // set: the flash is written from it
    std::optional<std::string> eepromFile;  // set: the EEPROM is written from it
    std::vector<RegisterWrite> registers;   // the fuse writes, then the lock-bit writes
};

// A colon in a file name would move the format of avrdude's -U operation
// (memory:op:file:format) and make it write something else or fail.
bool splitsOperation(std::string_view fileName);

// avrdude names the file in its output ("reading input file NAME for
// flash"), which is read line by line: a line end or another control
// character in the name could pass for a line of avrdude's own.
bool holdsControlCharacter(std::string_view fileName);
// The name as a box shows it: each control character, which no font shows
// or which would break the line, as its code in angle brackets ("<0A>").
std::string visibleFileName(std::string_view fileName);

// The arguments after the program itself: "-c usbasp -p PART", then one
// "-U" operation per file and per register write, in the order flash,
// EEPROM, registers. No shell sees them, so file names need no quotes.
// The operations come from the checks, which refuse a file name that
// avrdude would split; meeting one here is a fault of the program
// (std::logic_error).
std::vector<std::string> programmingArguments(const RunOperations& operations);

}  // namespace avrdude
