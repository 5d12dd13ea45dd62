// What the pages of the application firmwares make of the user's input and
// of the board's answers, without a board.
#include "board/pagecodecs.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace board;

TEST(ProgrammerOptions, VersionTexts) {
    struct Case {
        const char* text;
        std::optional<SoftwareVersion> version;
    };
    // Both parts are hex, leading zeros are allowed and each part must fit 32 bits, so
    // "2.100000000" with nine digits fails. A sign, a space, a missing part, a second dot or a
    // non-hex digit makes the whole text fail.
    const Case cases[] = {
        {"2.0a", SoftwareVersion{2, 0x0A}},
        {"2.10", SoftwareVersion{2, 0x10}},
        {"2.1FF", SoftwareVersion{2, 0x1FF}},
        {"A.b", SoftwareVersion{0x0A, 0x0B}},
        {"00000000002.FFFFFFFF", SoftwareVersion{2, 0xFFFFFFFF}},
        {"2.100000000", std::nullopt},  // above 32 bits
        {"20", std::nullopt},
        {"2.", std::nullopt},
        {".5", std::nullopt},
        {"1.2.3", std::nullopt},
        {"x.1", std::nullopt},
        {"2.g", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {" 2.0", std::nullopt},
        {"+2.0", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseSoftwareVersion(c.text), c.version) << '"' << c.text << '"';
        // programmerOptionWrites yields writes exactly when the version text parses.
        EXPECT_EQ(programmerOptionWrites(c.text, 0, 0).has_value(), c.version.has_value())
            << '"' << c.text << '"';
    }
}

// Collects each write's wValue in order.
std::vector<std::uint16_t> values(const ProgrammerOptionWrites& writes) {
    std::vector<std::uint16_t> out;
    for (const EepromWrite& w : writes) out.push_back(w.value());
    return out;
}

TEST(ProgrammerOptions, TheFourWritesGoToAddressesOneTwoThreeZero) {
    struct Case {
        const char* version;
        int protocol, speed;
        std::vector<std::uint16_t> values;
    };
    // Only the low byte of each version part goes out: major 0x1FF sends 0xFF. Protocol -1 becomes
    // 0xFF at address 3. The speed byte follows ispSpeedStep, so index 0 gives 2, 3 gives 5 and -1
    // gives 1.
    const Case cases[] = {
        {"2.0a", 0, 6, {0x0201, 0x0A02, 0x0003, 0x0800}},  // STK500, "3 Mhz"
        {"2.0a", 1, 0, {0x0201, 0x0A02, 0x0103, 0x0200}},  // AVR910, "1 khz"
        {"2.0a", -1, -1, {0x0201, 0x0A02, 0xFF03, 0x0100}},  // nothing chosen
        {"2.10", 0, 3, {0x0201, 0x1002, 0x0003, 0x0500}},
        {"2.1FF", 1, 5, {0x0201, 0xFF02, 0x0103, 0x0700}},
        {"1FF.0", 0, 1, {0xFF01, 0x0002, 0x0003, 0x0300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + std::to_string(c.protocol) + " " +
                     std::to_string(c.speed));
        const auto writes = programmerOptionWrites(c.version, c.protocol, c.speed);
        ASSERT_TRUE(writes);
        EXPECT_EQ(values(*writes), c.values);
        EXPECT_EQ((*writes)[0].address, OPTION_VERSION_MAJOR);
        EXPECT_EQ((*writes)[3].address, OPTION_ISP_SPEED);
    }
}

TEST(IspSpeed, StepsRunFromTwoToEight) {
    // With the values checked here, the step is the index plus two, so -1 gives 1.
    EXPECT_EQ(ispSpeedStep(0), 2);
    EXPECT_EQ(ispSpeedStep(kIspSpeedSteps - 1), 8);
    EXPECT_EQ(ispSpeedStep(-1), 1);
}

TEST(DebugPort, RateTextToModeBlock) {
    struct Case {
        const char* text;
        DebugPortBlock block;
    };
    // Bytes 0 and 1 are the rate's low 16 bits, high byte first, followed by four zeros and 8.
    // Text that does not fully parse as one optionally signed number within 32 bits falls back to
    // 9600 = 0x2580. "+19200" parses to 0x4B00 and "-1" to 0xFFFF.
    const Case cases[] = {
        {"9600", {0x25, 0x80, 0, 0, 0, 0, 8}},
        {"", {0x25, 0x80, 0, 0, 0, 0, 8}},
        {"abc", {0x25, 0x80, 0, 0, 0, 0, 8}},
        {"96 00", {0x25, 0x80, 0, 0, 0, 0, 8}},
        {"19200x", {0x25, 0x80, 0, 0, 0, 0, 8}},
        {"99999999999", {0x25, 0x80, 0, 0, 0, 0, 8}},  // beyond 32 bits
        {"115200", {0xC2, 0x00, 0, 0, 0, 0, 8}},      // bits above 15 are not sent
        {"1", {0x00, 0x01, 0, 0, 0, 0, 8}},
        {"+19200", {0x4B, 0x00, 0, 0, 0, 0, 8}},
        {"-1", {0xFF, 0xFF, 0, 0, 0, 0, 8}},
        {"+-1", {0x25, 0x80, 0, 0, 0, 0, 8}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(debugPortModeBlockFor(c.text), c.block) << '"' << c.text << '"';
    }
}

TEST(DebugPort, EveryReceivedByteIsALineOfItsOwn) {
    const std::uint8_t hi[] = {'H', 'i'};
    EXPECT_EQ(debugPortLines(hi, 2), (std::vector<std::string>{"H", "i"}));
    // A line feed ends its own line, which stays empty; every other control
    // character is its name.
    const std::uint8_t other[] = {0x00, '\r', '\n', 0x1B, 0x7F, 0x85, 0xA0, 0xE4, 0xFF};
    // 0x85 shows as its hex code, while 0xA0, 0xE4 and 0xFF come out as the UTF-8 of the same
    // Latin-1 code point, for example C3 A4 for 0xE4.
    EXPECT_EQ(debugPortLines(other, 9),
              (std::vector<std::string>{"<NUL>", "<CR>", "", "<ESC>", "<DEL>", "<85>", "\xC2\xA0",
                                        "\xC3\xA4", "\xC3\xBF"}));
    // A length of zero gives no lines at all.
    EXPECT_TRUE(debugPortLines(hi, 0).empty());
}

// Bus samples for the decoder: a start from the idle bus, bits as a low
// then a high clock sample, the ninth clock and a stop.
struct Bus {
    std::vector<std::uint8_t> samples;
    // Clock high with data low, after a sample with both lines high or after the idle bus, is a
    // start.
    Bus& start() { return add({SCL}); }
    Bus& bit(bool one) {
        const std::uint8_t data = one ? SDA : 0;
        return add({data, static_cast<std::uint8_t>(data | SCL)});
    }
    Bus& byte(std::uint8_t value) {
        for (int i = 7; i >= 0; --i) bit((value >> i) & 1);
        return *this;
    }
    // Clock low, clock rising with data low, then data rising under a high clock makes the stop.
    Bus& stop() { return add({0, SCL, SCL | SDA}); }
    Bus& add(std::initializer_list<std::uint8_t> more) {
        samples.insert(samples.end(), more);
        return *this;
    }
};

// A fresh decoder each call, so no bit count or previous sample from earlier input applies.
std::string decodeOnce(const std::vector<std::uint8_t>& samples) {
    I2cDecoder decoder;
    return decoder.decode(samples.data(), samples.size());
}

TEST(I2cDecoder, SampleSequencesToTokens) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> samples;
        std::string tokens;
    };
    // Tokens: "s" start, two hex digits per byte, "a" or "n" for the ninth bit low or high, and
    // "p\n" for a stop. A byte decodes without a start, and a new start drops the bits counted
    // before it.
    const Case cases[] = {
        {"two bits make no byte", {1, 0, 2, 3, 2, 0, 1, 3}, "sp\n"},
        {"A0 acknowledged", Bus().start().byte(0xA0).bit(false).samples, "sA0a"},
        {"A0 not acknowledged", Bus().start().byte(0xA0).bit(true).samples, "sA0n"},
        {"a whole transfer", Bus().start().byte(0x3F).bit(false).byte(0x00).bit(true).stop().samples,
         "s3Fa00np\n"},
        {"a start again resets the bits", Bus().start().bit(true).bit(true).start().byte(0x81).samples,
         "ss81"},
        {"bytes without a start", Bus().add({0}).byte(0x55).samples, "55"},
        {"clock high twice, data unchanged", {1, 1, 3, 3}, "ssp\np\n"},
        {"other bits are ignored", {0xFD, 0xFC, 0xFF}, "s"},
        {"no token", {0, 2, 0, 2}, ""},
        {"nothing", {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeOnce(c.samples), c.tokens) << c.what;
}

TEST(I2cDecoder, AByteAcrossTwoReadsIsJoined) {
    const Bus first = Bus().start().bit(true).bit(false).bit(true).bit(false);
    // The second half alone holds five bits and a stop.
    const Bus second = Bus().bit(false).bit(true).bit(false).bit(true).bit(false).stop();
    I2cDecoder tick;
    EXPECT_EQ(tick.decode(first.samples.data(), first.samples.size()), "s");
    // The decoder keeps the four bits across calls: 1010 then 0101 make 0xA5, followed by the
    // acknowledge and the stop.
    EXPECT_EQ(tick.decode(second.samples.data(), second.samples.size()), "A5ap\n");
    // A fresh decoder has no bit counted: the second half alone is no byte.
    EXPECT_EQ(decodeOnce(second.samples), "p\n");
}

// Wherever a transfer is split into two reads, also between the low and
// the high sample of a clock pulse, the reads give the tokens of one.
TEST(I2cDecoder, EverySplitBetweenReadsGivesTheTokensOfOneRead) {
    const Bus bus = Bus().start().byte(0xA5).bit(false).byte(0x3C).bit(true).stop().start();
    const std::string whole = decodeOnce(bus.samples);
    ASSERT_EQ(whole, "sA5a3Cnp\ns");
    // Splitting at 0 or at the end leaves one call with no samples. Every split gives the same
    // tokens only if the decoder keeps its previous sample between calls.
    for (std::size_t split = 0; split <= bus.samples.size(); ++split) {
        I2cDecoder decoder;
        std::string tokens = decoder.decode(bus.samples.data(), split);
        tokens += decoder.decode(bus.samples.data() + split, bus.samples.size() - split);
        EXPECT_EQ(tokens, whole) << "split after sample " << split;
    }
}

TEST(I2cDecoder, ARestartTakesTheBusAsIdleWithNoBitCounted) {
    I2cDecoder decoder;
    const std::uint8_t low[] = {0};
    const std::uint8_t high[] = {SCL};
    EXPECT_EQ(decoder.decode(low, 1), "");
    // After the low sample, a rising clock edge: a bit, no token.
    EXPECT_EQ(decoder.decode(high, 1), "");
    const Bus sevenBits = Bus().bit(true).bit(false).bit(true).bit(false).bit(true).bit(false).bit(true);
    // That zero plus 1010101 makes 0x55.
    EXPECT_EQ(decoder.decode(sevenBits.samples.data(), sevenBits.samples.size()), "55")
        << "the eighth bit of the byte begun before";
    decoder.restart();
    // After restart the bus is taken as both lines high, so clock high with data low reads as a
    // start.
    EXPECT_EQ(decoder.decode(high, 1), "s") << "against both lines high";
    decoder.restart();
    // After restart no bits are counted, so seven bits alone make no byte.
    EXPECT_EQ(decoder.decode(sevenBits.samples.data(), sevenBits.samples.size()), "")
        << "seven bits, no byte";
}

TEST(PortBits, BoxesToTheOutputValue) {
    struct Case {
        PortBitBoxes boxes;
        std::uint8_t value;
    };
    // Box i sets bit i, so all seven boxes give 0x7F.
    const Case cases[] = {
        {{true, false, false, false, false, true, false}, 0x21},
        {{}, 0x00},
        {{false, false, false, false, false, false, true}, 0x40},
        {{true, true, true, true, true, true, true}, 0x7F},
    };
    for (const Case& c : cases) EXPECT_EQ(portBitsValue(c.boxes), c.value);
}

}  // namespace
