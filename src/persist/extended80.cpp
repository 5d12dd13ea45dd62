/*
 * Converts between long double and the 10-byte x87 extended layout. Where long double already has
 * that layout in little-endian memory, the public pair copies bytes. Otherwise frexp and ldexp
 * split the value into biased exponent and significand, which pack stores, and loading rebuilds
 * the significand and scales it by its exponent's weight.
 */
#include "persist/extended80.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace korvalis::persist {
namespace {

constexpr int kBias = 16383;
constexpr int kMaxExponent = 0x7FFF;
constexpr int kSignificandBits = 64;
constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kQuietNaN = kIntegerBit | (std::uint64_t{1} << 62);

// True only where long double has a 64-bit significand, the x87 exponent range and little-endian
// storage, so that its first 10 bytes are the stored form.
constexpr bool kNativeX87 = std::numeric_limits<long double>::digits == 64 &&
                            std::numeric_limits<long double>::max_exponent == 16384 &&
                            std::endian::native == std::endian::little;

// Significand in bytes 0 to 7, low byte first, then the exponent with the sign in bit 15 in bytes
// 8 and 9; Exponent must fit 15 bits.
ExtendedBytes pack(bool Negative, int Exponent, std::uint64_t Significand) {
    ExtendedBytes bytes{};
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(Significand >> (8 * i));
    const unsigned top = (Negative ? 0x8000u : 0u) | static_cast<unsigned>(Exponent);
    bytes[8] = static_cast<std::uint8_t>(top);
    bytes[9] = static_cast<std::uint8_t>(top >> 8);
    return bytes;
}

// A finite, non-zero magnitude as biased exponent and significand.
ExtendedBytes packFinite(bool Negative, long double Magnitude) {
    int binaryExponent = 0;
    const long double fraction = std::frexp(Magnitude, &binaryExponent);  // [0.5, 1)
    // The minus one turns frexp's fraction in [0.5, 1) into the x87 form 1.f; for 1.0, frexp gives
    // 0.5 and 1, so the biased exponent is 16383 and scaled is 2^63.
    int exponent = binaryExponent - 1 + kBias;
    // Denormals keep exponent 0 and scale by the smallest normal's weight.
    long double scaled = exponent > 0 ? std::ldexp(fraction, kSignificandBits)
                                      : std::ldexp(Magnitude, kBias - 1 + kSignificandBits - 1);
    if (exponent <= 0) exponent = 0;
    scaled = std::nearbyint(scaled);
    if (scaled >= std::ldexp(1.0L, kSignificandBits)) {  // rounded up to the next power
        scaled = std::ldexp(1.0L, kSignificandBits - 1);
        ++exponent;
    }
    auto significand = static_cast<std::uint64_t>(scaled);
    // A denormal that rounded up to 2^63 has become the smallest normal, exponent 1.
    if (exponent == 0 && (significand & kIntegerBit) != 0) exponent = 1;
    if (exponent >= kMaxExponent) return pack(Negative, kMaxExponent, kIntegerBit);
    return pack(Negative, exponent, significand);
}

}  // namespace

ExtendedBytes SoftExtendedToBytes(Extended Value) {
    const bool negative = std::signbit(Value);
    // Zero keeps its sign, so negative zero is stored with bit 15 set.
    if (std::isnan(Value)) return pack(negative, kMaxExponent, kQuietNaN);
    if (std::isinf(Value)) return pack(negative, kMaxExponent, kIntegerBit);
    if (Value == 0) return pack(negative, 0, 0);
    return packFinite(negative, std::fabs(Value));
}

Extended SoftExtendedFromBytes(const ExtendedBytes& Bytes) {
    std::uint64_t significand = 0;
    for (int i = 7; i >= 0; --i) significand = (significand << 8) | Bytes[i];
    const unsigned top = Bytes[8] | (static_cast<unsigned>(Bytes[9]) << 8);
    const bool negative = (top & 0x8000u) != 0;
    const int exponent = static_cast<int>(top & 0x7FFFu);

    long double magnitude = 0;
    const bool integerBit = (significand & kIntegerBit) != 0;
    if (exponent == kMaxExponent) {
        // Only the integer bit alone is infinity; a pseudo-infinity with that bit clear loads as
        // NaN.
        const bool infinity = integerBit && (significand << 1) == 0;
        magnitude = infinity ? std::numeric_limits<long double>::infinity()
                             : std::numeric_limits<long double>::quiet_NaN();
    } else if (exponent != 0 && !integerBit) {
        magnitude = std::numeric_limits<long double>::quiet_NaN();
    } else {
        // Exponent 0 takes the weight of exponent 1, so denormals and pseudo-denormals are
        // significand * 2^-16445; for 3FFF and 2^63 the weight is -63, giving 1.0.
        const int weight = std::max(exponent, 1) - kBias - (kSignificandBits - 1);
        magnitude = std::ldexp(static_cast<long double>(significand), weight);
    }
    return negative ? -magnitude : magnitude;
}

ExtendedBytes ExtendedToBytes(Extended Value) {
    if constexpr (kNativeX87) {
        ExtendedBytes bytes;
        std::memcpy(bytes.data(), &Value, bytes.size());
        return bytes;
    } else {
        return SoftExtendedToBytes(Value);
    }
}

Extended ExtendedFromBytes(const ExtendedBytes& Bytes) {
    if constexpr (kNativeX87) {
        // Starts at 0 so that bytes past the tenth, which memcpy does not touch, have a value.
        Extended value = 0;
        std::memcpy(&value, Bytes.data(), Bytes.size());
        return value;
    } else {
        return SoftExtendedFromBytes(Bytes);
    }
}

}  // namespace korvalis::persist
