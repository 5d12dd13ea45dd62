// The argument list of a programming run through avrdude.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace avrdude {

// What the settings panel chose.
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

// A choice that avrdude cannot be given as it stands.
class ArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file name that avrdude would split: it holds a colon.
class FileNameError : public ArgumentError {
public:
    FileNameError(const std::string& message, std::string fileName)
        : ArgumentError(message), fileName_(std::move(fileName)) {}
    const std::string& fileName() const { return fileName_; }

private:
    std::string fileName_;
};

// A colon in a file name would move the format of avrdude's -U operation
// (memory:op:file:format) and make it write something else or fail.
bool splitsOperation(std::string_view fileName);

// The arguments after the program itself: "-c usbasp -p PART", then one
// "-U" operation per file and per register, in the order flash, EEPROM,
// fuses, lock bits. No shell sees them, so file names need no quotes.
// Throws FileNameError for a file name that avrdude would split (it holds a
// colon) and ArgumentError for a register line that avrdude would not take
// as one write of its memory: not "NAME: 0xHH", a name without a memory of
// the text's kind (LOW, HIGH, EXTENDED; LOCKBIT), a name given twice, a
// value beyond a byte.
std::vector<std::string> programmingArguments(const ProgramChoice& choice);

}  // namespace avrdude
