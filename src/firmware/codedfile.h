// Coded firmware files: each line is an Intel HEX record line, enciphered
// byte by byte and written four characters for every three bytes in the
// alphabet of codedkey.h. The loaders call Decrypt once per line, with
// MY_KEY, and read the result as a record line. Nothing here can fail: a
// line coded otherwise decodes to bytes the record reader rejects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "firmware/codedkey.h"

namespace korvalis {

// One coded line back to its record line: InternalDecrypt(PreProcess(S), Key).
// Every line starts again from Key, so lines decode independently.
std::string Decrypt(std::string_view S, std::uint16_t Key);

// The bytes a coded text stands for, group of four characters by group;
// a trailing group of three gives two bytes, of two one, of one nothing.
std::string PreProcess(std::string_view S);

// One group of 2 to 4 characters to 1 to 3 bytes, the first character in
// the lowest 6 bits; any other length gives nothing.
std::string Decode(std::string_view S);

// Deciphers bytes with a running key that is fed by the enciphered bytes.
// The result has the length of S.
std::string InternalDecrypt(std::string_view S, std::uint16_t Key);

}  // namespace korvalis
