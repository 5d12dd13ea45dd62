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
        Repeated,         // the register was named before, in line `firstLine`
        ValueTooLarge,    // the value does not fit a byte
    };
    Kind kind = Kind::NotARegister;
    RegisterLine line;
    std::size_t firstLine = 0;
};

// The first line avrdude could not take as one register written once:
// every line must be well formed, name one of `moduleRegisters` that
// avrdude has a memory for (korvalis::registerMemory), at most once, with a
// value of 0x00 to 0xFF. An empty text holds no line and passes.
std::optional<TextProblem> checkRegisterText(std::string_view text,
                                             const std::vector<std::string>& moduleRegisters);

}  // namespace avrdude
