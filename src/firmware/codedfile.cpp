/*
 * Turns a coded line back into its bytes in two steps that Decrypt chains. PreProcess cuts the
 * text into groups of four characters, and Decode packs each group's 6-bit values, first character
 * lowest, then emits its whole bytes low byte first. InternalDecrypt XORs each byte with the high
 * byte of a 16-bit seed that starts at Key and advances on every enciphered byte.
 */
#include "firmware/codedfile.h"

#include <algorithm>

namespace korvalis {

namespace {

constexpr std::size_t GROUP_CHARS = 4;
constexpr unsigned BITS_PER_CHAR = 6;

}  // namespace

std::string Decode(std::string_view S) {
    if (S.size() < 2 || S.size() > GROUP_CHARS) return {};
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < S.size(); ++i) {
        v |= std::uint32_t{MAP[static_cast<unsigned char>(S[i])]} << (BITS_PER_CHAR * i);
    }
    // n characters carry n * 6 bits; only the whole bytes among them count.
    std::string bytes(S.size() - 1, '\0');
    // Three characters, for example, hold 18 bits: bytes come from bits 0-7 and 8-15, and the top
    // two bits are dropped.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(v >> (8 * i));
    return bytes;
}

std::string PreProcess(std::string_view S) {
    std::string result;
    result.reserve(S.size() / GROUP_CHARS * 3 + 2);
    for (; !S.empty(); S.remove_prefix(std::min(S.size(), GROUP_CHARS))) {
        result += Decode(S.substr(0, GROUP_CHARS));
    }
    return result;
}

std::string InternalDecrypt(std::string_view S, std::uint16_t Key) {
    std::string result(S);
    std::uint16_t Seed = Key;
    for (std::size_t i = 0; i < S.size(); ++i) {
        // The enciphered byte, not the deciphered one, feeds the running key.
        const std::uint32_t in = static_cast<unsigned char>(S[i]);
        result[i] = static_cast<char>(in ^ (Seed >> 8));
        Seed = static_cast<std::uint16_t>((in + Seed) * C1 + C2);
    }
    return result;
}

std::string Decrypt(std::string_view S, std::uint16_t Key) {
    return InternalDecrypt(PreProcess(S), Key);
}

}  // namespace korvalis
