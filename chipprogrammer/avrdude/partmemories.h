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

// What avrdude told of a part.
struct PartDescription {
    // None when avrdude did not list the part: it does not know it, has no
    // part listing (before 7.1), failed or did not answer in time.
    std::optional<PartMemories> memories;
    // Set when avrdude could not be started at all: the message that says so
    // (strAvrdudeNotStarted).
    std::string notStarted;
};

// Asks the avrdude at `avrdude` for the part `partId` and waits for its
// answer. A part id that avrdude would take as a pattern of several parts
// is not asked for.
PartDescription describePart(const std::filesystem::path& avrdude, std::string_view partId);

}  // namespace avrdude
