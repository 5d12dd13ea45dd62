// The two firmware loaders: what a file leaves in the image, what it says,
// how bad lines are skipped and how a file that is no Intel HEX file at all ends.
#include "firmware/firmwareload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "encoder.h"
#include "hexfixture.h"
#include "tempdir.h"

namespace {

using korvalis::Bytearray;
using korvalis::LoadOutcome;

const korvalis::LoaderTexts kTexts{"invalid", "too big", "no hex: %s", "skipped %d"};

struct Load {
    korvalis::LoadResult result;
    std::vector<std::string> messages;
    Bytearray image;
};

class FirmwareLoad : public ::testing::Test {
protected:
    // Loads `text` from a file, its lines coded first for a coded load; the
    // image starts out holding an earlier load.
    Load load(const std::string& text, bool coded = false, std::size_t limit = 6140,
              const korvalis::LoaderTexts& texts = kTexts) {
        return loadFile(coded ? korvalis::test::EncodeText(text) : text, coded, limit, texts);
    }
    // Loads a file of exactly `content`.
    Load loadFile(const std::string& content, bool coded, std::size_t limit = 6140,
                  const korvalis::LoaderTexts& texts = kTexts) {
        const std::string file = folder.write("fw.hex", content);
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

// The caller's text names the file and the system's reason, taken when the
// open failed.
TEST_F(FirmwareLoad, AFileThatCannotBeOpenedIsToldInTheCallersText) {
    const std::string missing = (folder.path() / "missing.hex").string();
    korvalis::LoaderTexts texts = kTexts;
    texts.fileUnreadable = "cannot read %s: %s";
    Bytearray image;
    try {
        korvalis::LoadFirmware(missing, true, 6140, texts, [](const std::string&) {}, image);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot read " + missing + ": No such file or directory");
    }
}

// `n` lines that fail to parse, each different.
std::string badLines(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += ":0" + std::to_string(i) + "zz\n";
    return text;
}

std::vector<std::string> repeated(std::size_t n, const std::string& message) {
    return std::vector<std::string>(n, message);
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(FirmwareLoad, BadLinesPastTenAreCountedInOneClosingMessageAndTheRestLoads) {
    const Bytearray image = hexfixture::pattern(40);
    const std::string good = hexfixture::toIntelHex(image, false);
    std::vector<std::string> tenShown;
    for (int i = 0; i < 10; ++i) tenShown.push_back(":0" + std::to_string(i) + "zz");
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> messages;
        int badLines;
    };
    const Case cases[] = {
        {"ten bad lines before the records", badLines(10) + good + ":00000001FF\n", tenShown, 10},
        {"eleven between the records and the end record", good + badLines(11) + ":00000001FF\n",
         tenShown + std::vector<std::string>{"skipped 1"}, 11},
        {"five hundred after the end record", good + ":00000001FF\n" + badLines(500),
         tenShown + std::vector<std::string>{"skipped 490"}, 500},
        {"the count comes before the missing end record", good + badLines(12),
         tenShown + std::vector<std::string>{"skipped 2", "invalid 0"}, 12},
    };
    for (bool coded : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (coded ? ", coded" : ", plain"));
            const Load got = load(c.text, coded);
            EXPECT_EQ(got.result.outcome, LoadOutcome::Loaded);
            EXPECT_EQ(got.result.badLines, c.badLines);
            EXPECT_EQ(got.image, image);
            // A coded load shows a bad line as it stands in the file.
            std::vector<std::string> expected = c.messages;
            if (coded) {
                for (int i = 0; i < std::min(c.badLines, 10); ++i) {
                    expected[static_cast<std::size_t>(i)] =
                        korvalis::test::EncodeLine(expected[static_cast<std::size_t>(i)]);
                }
            }
            EXPECT_EQ(got.messages, expected);
        }
    }
}

TEST_F(FirmwareLoad, EmptyLinesBetweenAndAfterTheRecordsAreSkipped) {
    const Bytearray image = hexfixture::pattern(300);
    // 19 data records and the end record, each line ending in CR LF.
    const std::string records = hexfixture::toIntelHex(image);
    // A CR in front of every CR LF: an empty line after each record.
    auto crCrLf = [](const std::string& text) {
        std::string out;
        for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    };
    std::string blankCrLf;
    for (int i = 0; i < 12; ++i) blankCrLf += "\r\n";
    struct Case {
        const char* what;
        std::function<std::string(const std::string& lines)> file;
        int emptyLines;
    };
    const Case cases[] = {
        {"CR CR LF line ends", crCrLf, 20},
        {"twelve blank lines after the end record",
         [](const std::string& lines) { return lines + std::string(12, '\n'); }, 12},
        {"twelve blank CR LF lines after the end record",
         [&](const std::string& lines) { return lines + blankCrLf; }, 12},
    };
    for (bool coded : {false, true}) {
        const std::string lines = coded ? korvalis::test::EncodeText(records) : records;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (coded ? ", coded" : ", plain"));
            const std::string content = c.file(lines);
            ASSERT_EQ(std::count(content.begin(), content.end(), '\n'),
                      20 + (c.emptyLines == 20 ? 0 : 12));
            const Load got = loadFile(content, coded);
            EXPECT_EQ(got.result.outcome, LoadOutcome::Loaded);
            EXPECT_EQ(got.result.lastResult, 1) << "the end record counts as the last parsed line";
            EXPECT_EQ(got.image, image);
            EXPECT_EQ(got.messages,
                      repeated(10, "") +
                          std::vector<std::string>{"skipped " + std::to_string(c.emptyLines - 10)});
        }
    }
}

TEST_F(FirmwareLoad, ABadLineLeavesNoneOfItsBytes) {
    struct Case {
        const char* what;
        std::string text;
        Bytearray image;
    };
    const Case cases[] = {
        {"its first byte parsed, its checksum did not",
         ":0200000012ZZ\n:0100020055AA\n:00000001FF\n",
         {0x00, 0x00, 0x55}},
        {"over bytes an earlier record wrote",
         ":0300000011223300\n:0200000077ZZ00\n:00000001FF\n",
         {0x11, 0x22, 0x33}},
        {"above the limit, before a record of one byte",
         ":0417FC00AABBCCDDZZ\n:01000000AA00\n:00000001FF\n",
         {0xAA}},
        {"at the top of the address space", ":02FFFF001234ZZ\n:00000001FF\n", {}},
    };
    for (bool coded : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (coded ? ", coded" : ", plain"));
            const Load got = load(c.text, coded);
            EXPECT_EQ(got.result.outcome, LoadOutcome::Loaded);
            EXPECT_EQ(got.result.badLines, 1);
            EXPECT_EQ(got.messages.size(), 1u);
            EXPECT_EQ(got.image, c.image);
        }
    }
}

TEST_F(FirmwareLoad, AFileOfNothingButBadLinesLoadsNothing) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t lineMessages;
        std::vector<std::string> closing;
    };
    const Case cases[] = {
        {"three", badLines(3), 3, {"no hex: %s"}},
        {"thirty", badLines(30), 10, {"skipped 20", "no hex: %s"}},
        {"blank lines only", std::string(5000, '\n'), 10, {"skipped 4990", "no hex: %s"}},
    };
    for (bool coded : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (coded ? ", coded" : ", plain"));
            const Load got = load(c.text, coded);
            EXPECT_EQ(got.result.outcome, LoadOutcome::NotIntelHex);
            EXPECT_TRUE(got.image.empty());
            std::vector<std::string> closing = c.closing;
            closing.back() = "no hex: " + path();
            ASSERT_EQ(got.messages.size(), c.lineMessages + closing.size());
            EXPECT_EQ(std::vector<std::string>(
                          got.messages.end() - static_cast<std::ptrdiff_t>(closing.size()),
                          got.messages.end()),
                      closing);
        }
    }
}

TEST_F(FirmwareLoad, ARejectedLineAfterManyBadOnesIsToldAfterTheirCount) {
    const Load got = load(badLines(15) + ":020000040000FA\n:00000001FF\n");
    EXPECT_EQ(got.result.outcome, LoadOutcome::Rejected);
    EXPECT_TRUE(got.image.empty());
    ASSERT_EQ(got.messages.size(), 12u);
    EXPECT_EQ(got.messages[10], "skipped 5");
    EXPECT_EQ(got.messages[11], "invalid -2 :020000040000FA");
}

TEST_F(FirmwareLoad, AHundredThousandLineTextIsToldInTwelveMessages) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += ":Dies ist keine Hex-Zeile " + std::to_string(i) + "\n";
    for (bool coded : {false, true}) {
        SCOPED_TRACE(coded ? "coded" : "plain");
        const Load got = load(text, coded);
        EXPECT_EQ(got.result.outcome, LoadOutcome::NotIntelHex);
        EXPECT_EQ(got.result.badLines, 100000);
        ASSERT_EQ(got.messages.size(), 12u);
        EXPECT_EQ(got.messages[10], "skipped 99990");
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
            EXPECT_LE(got.messages.size(), 12u);
            EXPECT_TRUE(got.image.empty());
        }
    }
}

TEST_F(FirmwareLoad, WithoutTheirOwnTextsTheInvalidFileMessageStandsIn) {
    const Load got = load(std::string(11, '\n'), false, 6140, {"invalid", "too big", "", ""});
    EXPECT_EQ(got.result.outcome, LoadOutcome::NotIntelHex);
    EXPECT_EQ(got.messages, (repeated(10, "") + std::vector<std::string>{"invalid", "invalid"}));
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
