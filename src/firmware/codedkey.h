// The values with which board firmware files are coded.
//
// The coded hex files shipped in "data" beside the programs must have been
// written with exactly this alphabet, these running-key constants and this
// key; a file coded with other values decodes to lines the record reader
// rejects. Change them here only, together with the files.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace korvalis {

// The 64 characters of the coded text; a character's position is its 6-bit value.
inline constexpr std::string_view CODED_ALPHABET =
    "olMSJFkQ07n9hNUI5PZdH4ct1eEYAma/OGwpXgrCKLviu+8yb6TDxzqVW2Bjsf3R";

// Running key update: Seed := (input byte + Seed) * C1 + C2, modulo 65536.
inline constexpr std::uint16_t C1 = 0x6D2B;
inline constexpr std::uint16_t C2 = 0x3A95;

// The key both programs decode their firmware files with.
inline constexpr std::uint16_t MY_KEY = 0x4B1D;

namespace detail {

constexpr std::array<std::uint8_t, 256> makeMap(std::string_view alphabet) {
    std::array<std::uint8_t, 256> map{};
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        map[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return map;
}

constexpr bool isCodingAlphabet(std::string_view alphabet) {
    if (alphabet.size() != 64) return false;
    const auto map = makeMap(alphabet);
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        const char c = alphabet[i];
        // Printable ASCII without blanks, so that no text tool alters a coded line.
        if (c <= ' ' || c > '~') return false;
        if (map[static_cast<unsigned char>(c)] != i) return false;  // repeated character
    }
    return true;
}

}  // namespace detail

static_assert(detail::isCodingAlphabet(CODED_ALPHABET));

// 6-bit value by character code; characters outside the alphabet count as 0.
inline constexpr std::array<std::uint8_t, 256> MAP = detail::makeMap(CODED_ALPHABET);

}  // namespace korvalis
