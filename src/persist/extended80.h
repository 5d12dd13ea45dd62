// The 80-bit extended float of the stream format: the x87 layout, a 64-bit
// significand with explicit integer bit, then the 15-bit biased exponent and
// the sign, little-endian, 10 bytes.
#pragma once

#include <array>
#include <cstdint>

namespace korvalis::persist {

using Extended = long double;
using ExtendedBytes = std::array<std::uint8_t, 10>;

// The stored form of a value and back. Where long double is the x87 format
// the bytes are copied; elsewhere the Soft... conversions run.
ExtendedBytes ExtendedToBytes(Extended Value);
Extended ExtendedFromBytes(const ExtendedBytes& Bytes);

// The conversions in arithmetic, independent of the layout of long double.
// Values that long double cannot hold round to nearest; NaN is stored as the
// quiet NaN with the value's sign. Encodings that the x87 rejects
// (unnormals, pseudo-infinities) load as NaN.
ExtendedBytes SoftExtendedToBytes(Extended Value);
Extended SoftExtendedFromBytes(const ExtendedBytes& Bytes);

}  // namespace korvalis::persist
