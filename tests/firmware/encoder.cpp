/*
 * Codes text in two stages. Encrypt masks each byte with a 16-bit seed that restarts from the key
 * on every call. Encode packs the result into characters of CODED_ALPHABET, six bits each.
 * EncodeText applies both to every line on its own and copies each line's terminator unchanged.
 */
#include "encoder.h"

#include <algorithm>

namespace korvalis::test {

std::string Encrypt(std::string_view S, std::uint16_t Key) {
    std::string result(S);
    std::uint16_t Seed = Key;
    for (std::size_t i = 0; i < S.size(); ++i) {
        // The high byte of the seed masks the input byte. The seed then advances from the
        // enciphered byte, so the mask for each byte depends on all the enciphered bytes before
        // it.
        const std::uint32_t out = static_cast<unsigned char>(S[i]) ^ (Seed >> 8);
        result[i] = static_cast<char>(out);
        // The cast keeps the low 16 bits, so the seed wraps around rather than growing.
        Seed = static_cast<std::uint16_t>((out + Seed) * C1 + C2);
    }
    return result;
}

std::string Encode(std::string_view bytes) {
    std::string text;
    for (; !bytes.empty(); bytes.remove_prefix(std::min<std::size_t>(bytes.size(), 3))) {
        const std::string_view group = bytes.substr(0, 3);
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < group.size(); ++i) {
            v |= std::uint32_t{static_cast<unsigned char>(group[i])} << (8 * i);
        }
        // Takes group.size() + 1 six-bit digits from the low end, with no padding. The 24 bits of
        // three bytes give four characters, two bytes give three and a lone trailing byte gives
        // two.
        for (std::size_t i = 0; i <= group.size(); ++i) text += CODED_ALPHABET[(v >> (6 * i)) & 63];
    }
    return text;
}

std::string EncodeLine(std::string_view recordLine, std::uint16_t Key) {
    return Encode(Encrypt(recordLine, Key));
}

std::string EncodeText(std::string_view text, std::uint16_t Key) {
    std::string coded;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
        const std::string_view whole = text.substr(0, next);
        std::string_view line = whole;
        // Only the "\n" and one "\r" just before it are removed; a "\r" elsewhere stays in the
        // line and is coded. For example, "ab\r\n" gives EncodeLine("ab") + "\r\n". An empty line
        // codes to nothing, so blank lines stay blank.
        if (line.ends_with('\n')) line.remove_suffix(1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        coded += EncodeLine(line, Key);
        coded += whole.substr(line.size());
        text.remove_prefix(next);
    }
    return coded;
}

}  // namespace korvalis::test
