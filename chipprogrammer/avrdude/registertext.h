// The fuse and lock-bit texts the editor writes, per register two blanks,
// the register's name, ": 0x", its value in hex digits and a carriage
// return, read line by line; and whether avrdude can take one as it stands
// for a part whose module has the registers named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "avrdude/registers.h"

namespace avrdude {

// One line of a text. Blanks before the name are allowed; the last line
// may lack its carriage return, and blanks alone after the last one are no
// line.
struct RegisterLine {
    std::size_t number = 0;  // 1 = the first line
    std::string text;        // the line without its blanks in front
    std::string name;        // empty when the line is no "NAME: 0xDIGITS"
    std::string digits;      // the value's hex digits, as written
    // The value, when it fits a byte.
    std::optional<std::uint8_t> value;
    bool wellFormed() const { return !name.empty(); }
};

std::vector<RegisterLine> registerLines(std::string_view text);

struct TextProblem {
    enum class Kind {
        NotARegister,     // the line is no "NAME: 0xHH"
        UnknownRegister,  // the part's module has no register of that name
        NoMemory,         // avrdude has no memory of that name
        OtherModule,      // avrdude writes it, but as a register of the other module
        Repeated,         // the register was named before, in line `firstLine`
        ValueTooLarge,    // the value does not fit a byte
    };
    Kind kind = Kind::NotARegister;
    RegisterLine line;
    std::size_t firstLine = 0;
};

// One register write of a text that passed: avrdude's memory and the byte.
struct RegisterWrite {
    std::string_view memory;  // one of the register table's ("lfuse", "lock")
    std::uint8_t value = 0;
    bool operator==(const RegisterWrite&) const = default;
};

// A text checked for the run: its first problem, or else one write per line.
struct CheckedText {
    std::optional<TextProblem> problem;
    std::vector<RegisterWrite> writes;  // in the text's order; empty with a problem
};

// Reads the text of `module` as avrdude will be given it: every line must
// be well formed, name one of `moduleRegisters` (the part file's registers
// of that module) that avrdude writes as a register of that module
// (korvalis::avrdudeRegister), at most once, with a value of 0x00 to 0xFF.
// The first line that fails is the problem. An empty text holds no line and
// passes with no write.
CheckedText checkRegisterText(std::string_view text, korvalis::BitsModule module,
                              const std::vector<std::string>& moduleRegisters);

}  // namespace avrdude
