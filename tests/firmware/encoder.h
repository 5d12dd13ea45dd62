// The inverse of the coded-file decoder, for making coded fixtures in tests.
// The programs never write coded files; this lives with the tests only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "firmware/codedkey.h"

namespace korvalis::test {

// Enciphers bytes so that InternalDecrypt(Encrypt(S, Key), Key) == S.
std::string Encrypt(std::string_view S, std::uint16_t Key);

// Writes bytes in the coded alphabet: four characters for every three
// bytes, three for a trailing two, two for a trailing one.
std::string Encode(std::string_view bytes);

// One record line to one coded line, the inverse of Decrypt.
std::string EncodeLine(std::string_view recordLine, std::uint16_t Key = MY_KEY);

// Every line of a text coded on its own; line terminators ("\n" or "\r\n")
// are kept as they are.
std::string EncodeText(std::string_view text, std::uint16_t Key = MY_KEY);

}  // namespace korvalis::test
