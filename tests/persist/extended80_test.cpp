/*
 * Checks two conversions between long double and the ten-byte x87 extended format against one
 * table of values and their expected bytes. The plain pair is ExtendedToBytes and
 * ExtendedFromBytes, and the other pair carries the Soft prefix. Each case encodes its value with
 * both encoders and compares the hex text. It then decodes the expected bytes with both decoders
 * and compares both the value and the sign bit. NaN never compares equal, so separate tests check
 * the NaN bytes written and the encodings that must decode to NaN.
 */
#include "persist/extended80.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "persisttestsupport.h"

namespace persisttest {
namespace {

// Views the byte array as a string so it can go through ToHex and be compared as readable hex.
std::string AsString(const ExtendedBytes& Bytes) {
    return std::string(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
}

// Turns spaced hex text into an ExtendedBytes; the unchecked copy needs the text to give no more
// bytes than the array holds.
ExtendedBytes FromHex(const char* Text) {
    const std::string bytes = Hex(Text);
    ExtendedBytes out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

struct ExtendedCase {
    std::string name;
    long double value;
    const char* hex;
};

// Lets gtest name a case by its name field in test output instead of dumping the long double and
// pointer.
void PrintTo(const ExtendedCase& Case, std::ostream* Out) { *Out << Case.name; }

// Both the conversion in use and the arithmetic one must give the x87 bytes.
class PersistExtended : public ::testing::TestWithParam<ExtendedCase> {};

TEST_P(PersistExtended, EncodesToTheX87Bytes) {
    // Comparing hex text on both sides makes a failure show which byte differs.
    EXPECT_EQ(ToHex(AsString(ExtendedToBytes(GetParam().value))), ToHex(Hex(GetParam().hex)));
    EXPECT_EQ(ToHex(AsString(SoftExtendedToBytes(GetParam().value))), ToHex(Hex(GetParam().hex)));
}

TEST_P(PersistExtended, DecodesFromTheX87Bytes) {
    const long double expected = GetParam().value;
    for (long double decoded : {ExtendedFromBytes(FromHex(GetParam().hex)),
                                SoftExtendedFromBytes(FromHex(GetParam().hex))}) {
        EXPECT_EQ(decoded, expected);
        // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign bit is checked on its own, which is
        // what tells MinusZero from Zero.
        EXPECT_EQ(std::signbit(decoded), std::signbit(expected));
    }
}

constexpr long double kMax = std::numeric_limits<long double>::max();
constexpr long double kMinNormal = std::numeric_limits<long double>::min();
constexpr long double kMinDenormal = std::numeric_limits<long double>::denorm_min();
constexpr long double kInfinity = std::numeric_limits<long double>::infinity();

// Bytes are little-endian: the last two hold the sign and a 15-bit exponent with bias 16383, the
// first eight the significand with an explicit integer bit. One is exponent 3FFF with only the
// integer bit set, so it ends 80 FF 3F; MinusTwo raises the exponent by one and sets the sign,
// ending 00 C0; denormals have exponent zero and a clear integer bit.
INSTANTIATE_TEST_SUITE_P(
    Values, PersistExtended,
    ::testing::Values(ExtendedCase{"One", 1.0L, "00 00 00 00 00 00 00 80 FF 3F"},
                      ExtendedCase{"MinusTwo", -2.0L, "00 00 00 00 00 00 00 80 00 C0"},
                      ExtendedCase{"Half", 0.5L, "00 00 00 00 00 00 00 80 FE 3F"},
                      ExtendedCase{"Three", 3.0L, "00 00 00 00 00 00 00 C0 00 40"},
                      ExtendedCase{"Tenth", 0.1L, "CD CC CC CC CC CC CC CC FB 3F"},
                      ExtendedCase{"Zero", 0.0L, "00 00 00 00 00 00 00 00 00 00"},
                      ExtendedCase{"MinusZero", -0.0L, "00 00 00 00 00 00 00 00 00 80"},
                      ExtendedCase{"Max", kMax, "FF FF FF FF FF FF FF FF FE 7F"},
                      ExtendedCase{"MinNormal", kMinNormal, "00 00 00 00 00 00 00 80 01 00"},
                      ExtendedCase{"LargestDenormal", kMinNormal - kMinDenormal,
                                   "FF FF FF FF FF FF FF 7F 00 00"},
                      ExtendedCase{"MinDenormal", -kMinDenormal, "01 00 00 00 00 00 00 00 00 80"},
                      ExtendedCase{"Infinity", kInfinity, "00 00 00 00 00 00 00 80 FF 7F"},
                      ExtendedCase{"MinusInfinity", -kInfinity, "00 00 00 00 00 00 00 80 FF FF"}),
    [](const auto& info) { return info.param.name; });

TEST(PersistExtendedNaN, ArithmeticFormStoresQuietNaNAndLoadsNaN) {
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    // Only the Soft encoder's NaN bytes are fixed: exponent all ones with the top two significand
    // bits set.
    EXPECT_EQ(ToHex(AsString(SoftExtendedToBytes(nan))), "00 00 00 00 00 00 00 C0 FF 7F");
    // The second pattern has the sign set and only the lowest significand bit besides the integer
    // bit; both decoders must still give NaN.
    for (const char* hex : {"00 00 00 00 00 00 00 C0 FF 7F", "01 00 00 00 00 00 00 80 FF FF"}) {
        EXPECT_TRUE(std::isnan(ExtendedFromBytes(FromHex(hex)))) << hex;
        EXPECT_TRUE(std::isnan(SoftExtendedFromBytes(FromHex(hex)))) << hex;
    }
}

// Encodings that the x87 itself takes for invalid operands.
TEST(PersistExtendedNaN, ArithmeticFormLoadsUnnormalsAndPseudoInfinityAsNaN) {
    // The first has a normal exponent but a clear integer bit, the second the infinity exponent
    // with a clear integer bit; only the Soft decoder is held to decoding them as NaN.
    for (const char* hex : {"00 00 00 00 00 00 00 40 FF 3F", "00 00 00 00 00 00 00 00 FF 7F"}) {
        EXPECT_TRUE(std::isnan(SoftExtendedFromBytes(FromHex(hex)))) << hex;
    }
}

}  // namespace
}  // namespace persisttest
