// The number syntax of the part description files.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace korvalis {

// A text that is not a number in the syntax of the part description files.
class NumberError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// After optional blanks, tabs and one sign: decimal digits, or hex digits of
// either case behind "0x", "0X" or "$"; nothing may follow, and the value
// must fit 32 bits (decimal as a signed number, hex up to 0xFFFFFFFF, read as
// its signed bit pattern). Throws NumberError.
std::int32_t parsePartNumber(std::string_view text);

// One or more hex digits of either case and nothing else, at most 32 bits.
std::optional<std::uint32_t> parseHexDigits(std::string_view text);

}  // namespace korvalis
