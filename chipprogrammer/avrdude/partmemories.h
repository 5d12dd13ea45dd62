// The sizes of a part's flash and EEPROM, as the avrdude that programs the
// chip knows them.
//
// The part description files carry no memory sizes, and avrdude is the one
// that refuses a file too large for the part: so avrdude itself is asked,
// through its part listing ("avrdude -p PART/At": one line per value,
// fields separated by tabs, ".ptmm", the part's name, the memory, "size",
// the number). It runs without a programmer and touches no board.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace avrdude {

// How long the listing may take; avrdude reads its configuration and prints.
inline constexpr int kDescribeTimeoutMs = 10000;

struct PartMemories {
    std::optional<std::uint32_t> flash;
    std::optional<std::uint32_t> eeprom;
};

// The sizes in avrdude's listing; none when it lists no part or more than one.
std::optional<PartMemories> parsePartListing(std::string_view listing);

// Asks the avrdude at `avrdude` for the part `partId` and waits for its
// answer. None when avrdude cannot be run, does not answer in time or does
// not know the part; the programming run then meets the same avrdude, which
// refuses such a part before it touches the chip. A part id that avrdude
// would take as a pattern of several parts is not asked for.
std::optional<PartMemories> describePart(const std::filesystem::path& avrdude,
                                         std::string_view partId);

}  // namespace avrdude
