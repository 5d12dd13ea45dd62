// The two firmware loaders: what a file leaves in the image, what it says
// and how a file that is no Intel HEX file at all ends.
#include "firmware/firmwareload.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "encoder.h"
#include "hexfixture.h"
#include "tempdir.h"

namespace {

using korvalis::Bytearray;
using korvalis::LoadOutcome;

const korvalis::LoaderTexts kTexts{"invalid", "too big", "no hex: %s"};

struct Load {
    korvalis::LoadResult result;
    std::vector<std::string> messages;
    Bytearray image;
};

class FirmwareLoad : public ::testing::Test {
protected:
    // Loads `text` from a file; the image starts out holding an earlier load.
    Load load(const std::string& text, bool coded = false, std::size_t limit = 6140,
              const korvalis::LoaderTexts& texts = kTexts) {
        const std::string file = folder.write("fw.hex", coded ? korvalis::test::EncodeText(text) : text);
        Load out{{}, {}, Bytearray(100, 0x77)};
        out.result = korvalis::LoadFirmware(
            file, coded, limit, texts, [&](const std::string& m) { out.messages.push_back(m); },
            out.image);
        return out;
    }
    std::string path() const { return (folder.path() / "fw.hex").string(); }

    testsupport::TempDir folder;
};

// A record at the top of the address space, then one of a type the reader
// does not know.
const std::string kHighThenUnknown = ":10FFF000" + std::string(32, '1') + "00\r\n:00000002FE\r\n";

TEST_F(FirmwareLoad, EveryFailureLeavesAnEmptyImage) {
    struct Case {
        const char* what;
        std::string text;
        LoadOutcome outcome;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"unknown record type after a high record", kHighThenUnknown, LoadOutcome::Rejected,
         {"invalid -2 :00000002FE"}},
        {"no start code after data", ":0100000055AA\nrubbish\n", LoadOutcome::Rejected,
         {"invalid -1 rubbish"}},
        {"above the limit", ":0117FC00AA42\n:00000001FF\n", LoadOutcome::TooBig, {"too big"}},
        {"only lines that fail", "\n:zz\n", LoadOutcome::NotIntelHex,
         {"", ":zz", "no hex: " + path()}},
    };
    for (bool coded : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (coded ? ", coded" : ", plain"));
            const Load got = load(c.text, coded);
            EXPECT_EQ(got.result.outcome, c.outcome);
            EXPECT_FALSE(got.result.loaded());
            EXPECT_TRUE(got.image.empty()) << got.image.size() << " bytes kept";
            if (!coded) EXPECT_EQ(got.messages, c.messages);
            else EXPECT_EQ(got.messages.size(), c.messages.size());
        }
    }
}

TEST_F(FirmwareLoad, AFileThatCannotBeOpenedEmptiesTheImageToo) {
    Bytearray image(100, 0x77);
    EXPECT_THROW(korvalis::LoadFirmware((folder.path() / "missing.hex").string(), false, 6140,
                                        kTexts, [](const std::string&) {}, image),
                 std::runtime_error);
    EXPECT_TRUE(image.empty());
}

TEST_F(FirmwareLoad, BadLinesAreShownUpToTenThenTheFileIsNoIntelHex) {
    const std::string good = hexfixture::toIntelHex(hexfixture::pattern(40), false);
    auto bad = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += ":0" + std::to_string(i) + "zz\n";
        return text;
    };
    {
        SCOPED_TRACE("ten bad lines among good ones still load");
        const Load got = load(bad(10) + good + ":00000001FF\n");
        EXPECT_EQ(got.result.outcome, LoadOutcome::Loaded);
        EXPECT_EQ(got.result.badLines, 10);
        EXPECT_EQ(got.messages.size(), 10u);
        EXPECT_EQ(got.messages.front(), ":00zz");
        EXPECT_EQ(got.image, hexfixture::pattern(40));
    }
    {
        SCOPED_TRACE("the eleventh ends the load");
        const Load got = load(good + bad(11) + ":00000001FF\n");
        EXPECT_EQ(got.result.outcome, LoadOutcome::NotIntelHex);
        ASSERT_EQ(got.messages.size(), 11u);
        EXPECT_EQ(got.messages[9], ":09zz");
        EXPECT_EQ(got.messages[10], "no hex: " + path());
        EXPECT_TRUE(got.image.empty());
    }
}

TEST_F(FirmwareLoad, AHundredThousandLineTextIsToldInElevenMessages) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += ":Dies ist keine Hex-Zeile " + std::to_string(i) + "\n";
    for (bool coded : {false, true}) {
        SCOPED_TRACE(coded ? "coded" : "plain");
        const Load got = load(text, coded);
        EXPECT_EQ(got.result.outcome, LoadOutcome::NotIntelHex);
        EXPECT_EQ(got.result.badLines, 11) << "reading stops at the eleventh bad line";
        EXPECT_EQ(got.messages.size(), 11u);
        EXPECT_EQ(got.messages.back(), "no hex: " + path());
        EXPECT_TRUE(got.image.empty());
    }
}

TEST_F(FirmwareLoad, ABinaryIsNeverLoaded) {
    std::ifstream in(KORVALIS_FIXTURE_BIN, std::ios::binary);
    const std::string binary{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(binary.empty());
    for (const std::string& text : {binary, ":" + binary, std::string(5000, '\n')}) {
        for (bool coded : {false, true}) {
            const Load got = load(text, coded);
            EXPECT_FALSE(got.result.loaded());
            EXPECT_LE(got.messages.size(), 11u);
            EXPECT_TRUE(got.image.empty());
        }
    }
}

TEST_F(FirmwareLoad, WithoutItsOwnTextTheInvalidFileMessageStandsIn) {
    const Load got = load("\n", false, 6140, {"invalid", "too big", ""});
    EXPECT_EQ(got.result.outcome, LoadOutcome::NotIntelHex);
    EXPECT_EQ(got.messages, (std::vector<std::string>{"", "invalid"}));
}

TEST_F(FirmwareLoad, GoodFilesLoadAsBefore) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> messages;
        std::size_t length;
    };
    const Case cases[] = {
        {"only the end record", ":00000001FF\n", {}, 0},
        {"no end record", ":0100000055AA\n", {"invalid 0"}, 1},
        {"empty file", "", {"invalid 0"}, 0},
        {"one bad line among good ones", ":01000000GGAA\n:0100010055AA\n:00000001FF\n",
         {":01000000GGAA"}, 2},
        {"at the limit", ":0117FB00AA42\n:00000001FF\n", {}, 6140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Load got = load(c.text);
        EXPECT_EQ(got.result.outcome, LoadOutcome::Loaded);
        EXPECT_EQ(got.messages, c.messages);
        EXPECT_EQ(got.image.size(), c.length);
    }
}

}  // namespace
