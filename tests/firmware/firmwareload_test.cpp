// The two firmware loaders: what a file leaves in the image, which files
// load without a word, how a file with one bad line is refused whole, and
// which files are not read at all.
#include "firmware/firmwareload.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "encoder.h"
#include "hexfixture.h"
#include "tempdir.h"

namespace {

using korvalis::Bytearray;
using korvalis::LoadOutcome;

// Every load here uses the same texts, so the expected messages can be spelled out in full.
const korvalis::LoaderTexts& kTexts = hexfixture::kLoaderTexts;

// What one load leaves behind: its result, every message handed to the callback in order, and the
// image.
struct Load {
    korvalis::LoadResult result;
    std::vector<std::string> messages;
    Bytearray image;
};

class FirmwareLoad : public ::testing::Test {
protected:
    // Loads a file of exactly `content`; the image starts out holding an
    // earlier load.
    Load loadFile(const std::string& content, bool coded, std::size_t limit = 6140) {
        folder.write("fw.hex", content);
        return loadPath(path(), coded, limit);
    }
    Load loadPath(const std::string& file, bool coded, std::size_t limit = 6140) {
        // The image starts as 100 bytes of 0x77, so a failure must empty it and a success must
        // replace it. kImage has 40 bytes, so an image that kept any of the old bytes would not
        // compare equal.
        Load out{{}, {}, Bytearray(100, 0x77)};
        out.result = korvalis::LoadFirmware(
            file, coded, limit, kTexts, [&](const std::string& m) { out.messages.push_back(m); },
            out.image);
        return out;
    }
    // The error a file that is not read raises; empty when none.
    std::string refusal(const std::string& file) {
        // The image starts as in loadPath, so the check in the catch block shows that a refused
        // file also clears what an earlier load left.
        Bytearray image(100, 0x77);
        // The callback fails the test if anything is shown, so a refusal may only be thrown, never
        // also reported as a message.
        try {
            korvalis::LoadFirmware(
                file, false, 6140, kTexts,
                [](const std::string& m) { ADD_FAILURE() << "shown: " << m; }, image);
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(image.empty());
            return e.what();
        }
        // No exception means the file was read; the empty string tells the caller so.
        return {};
    }
    std::string path() const { return (folder.path() / "fw.hex").string(); }

    testsupport::TempDir folder;
};

// Each line coded on its own, line ends and the blanks around a line kept.
std::string coded(const std::string& text) {
    // A leading byte-order mark is copied uncoded, ahead of the first record.
    const std::string bom = "\xEF\xBB\xBF";
    std::string out;
    std::size_t at = 0;
    if (text.starts_with(bom)) {
        out = bom;
        at = bom.size();
    }
    while (at < text.size()) {
        // Whitespace between records, line ends included, is copied as it stands; only the record
        // itself is coded.
        const std::size_t start = text.find_first_not_of(" \t\r\n", at);
        // Only whitespace remains, such as trailing blank lines or blanks without a line end, so
        // it is copied verbatim.
        if (start == std::string::npos) {
            out += text.substr(at);
            break;
        }
        out += text.substr(at, start - at);
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        // Blanks and tabs at the end of the line are left out of the coded text. Because `at`
        // stops at last + 1, the next pass copies them together with the line end. For example, "
        // :rec \t\r\n" becomes " " + EncodeLine(":rec") + " \t\r\n".
        std::size_t last = text.find_last_not_of(" \t", end - 1);
        const std::string line = text.substr(start, last + 1 - start);
        out += korvalis::test::EncodeLine(line);
        at = last + 1;
    }
    return out;
}

// The lines, each ending in CR LF.
std::string crLf(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// 40 bytes, well below the limit of 6140 that loadFile and loadPath pass by default.
const Bytearray kImage = hexfixture::pattern(40);
const std::string kRecords = hexfixture::toIntelHex(kImage, false);  // three data records, CR LF
// The end record has no data, address 0 and type 01. Its checksum FF is the two's complement of
// the byte sum 0x01.
const std::string kEnd = ":00000001FF";

// Replaces every "\n" with `lineEnd`.
std::string withLineEnds(const std::string& text, const std::string& lineEnd) {
    std::string out;
    for (char c : text) {
        // CR is dropped first, so a CR LF becomes a single lineEnd rather than a CR followed by
        // it. For example, "x\r\n" with lineEnd "\r" gives "x\r".
        if (c == '\r') continue;
        out += c == '\n' ? lineEnd : std::string(1, c);
    }
    return out;
}

// Blanks and tabs around every record.
std::string padded(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Inserted before each ':' and each '\r', so ":rec\r\n" becomes " \t :rec  \t\r\n". Every
        // record then has blanks and tabs on both sides within its own line.
        if (c == ':') out += " \t ";
        if (c == '\r') out += "  \t";
        out += c;
    }
    return out;
}

TEST_F(FirmwareLoad, WhatLiesAroundTheRecordsIsPassedOverWithoutAWord) {
    const std::string file = kRecords + kEnd + "\r\n";
    struct Case {
        const char* what;
        std::string text;
    };
    // Applying withLineEnds twice gives " \r\n": the first pass puts a blank before each LF, and
    // the second turns that LF into CR LF. The blank-lines case mixes LF and CR LF and ends in
    // three blanks with no line end after them.
    const Case cases[] = {
        {"CR LF", file},
        {"LF alone", withLineEnds(file, "\n")},
        {"CR alone", withLineEnds(file, "\r")},
        {"CR CR LF", withLineEnds(file, "\r\r\n")},
        {"blanks and tabs around each record", padded(file)},
        {"a blank at the end of every line", withLineEnds(withLineEnds(file, " \n"), "\r\n")},
        {"a byte-order mark", "\xEF\xBB\xBF" + file},
        {"blank lines before, between and after",
         "\n\n \r\n" + kRecords + "\t\r\n\n" + kEnd + std::string(5000, '\n') + "   "},
        {"no line end after the end record", kRecords + kEnd},
    };
    // Every layout is loaded twice: as it stands, and through coded(), which keeps the same blanks
    // and line ends around each coded record.
    for (bool isCoded : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (isCoded ? ", coded" : ", plain"));
            const std::string content = isCoded ? coded(c.text) : c.text;
            const Load got = loadFile(content, isCoded);
            EXPECT_EQ(got.result.outcome, LoadOutcome::Loaded);
            EXPECT_EQ(got.messages, std::vector<std::string>{});
            EXPECT_EQ(got.image, kImage);
        }
    }
}

TEST_F(FirmwareLoad, GoodFilesAtTheEdges) {
    struct Case {
        const char* what;
        std::string text;
        Bytearray image;
    };
    // The record at the limit stores 0xAA at address 0x17FB, which is 6139, the last address a
    // limit of 6140 allows. The image is therefore 6139 zeros followed by 0xAA.
    Bytearray atLimit(6140, 0);
    atLimit[6139] = 0xAA;
    // Each checksum is the two's complement of the byte sum. For ":0117FB00AA43", 01 + 17 + FB +
    // 00 + AA = 0x1BD; the low byte is BD, and 0x100 - 0xBD = 0x43. The record of no bytes stores
    // nothing, and the zero before 0x55 fills the gap up to address 1. A file holding only the end
    // record loads an empty image, which drops the 100 bytes left by the earlier load.
    const Case cases[] = {
        {"only the end record", crLf({kEnd}), {}},
        {"lower-case digits", crLf({":01000000ab54", kEnd}), {0xAB}},
        {"a record of no bytes", crLf({":0000000000", ":0100010055A9", kEnd}), {0x00, 0x55}},
        {"a later record overwrites",
         crLf({":020000001122CB", ":010001007787", kEnd}),
         {0x11, 0x77}},
        {"at the limit", crLf({":0117FB00AA43", kEnd}), atLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Load got = loadFile(c.text, false);
        EXPECT_EQ(got.result.outcome, LoadOutcome::Loaded);
        EXPECT_EQ(got.messages, std::vector<std::string>{});
        EXPECT_EQ(got.image, c.image);
    }
}

TEST_F(FirmwareLoad, OneBadLineRefusesTheWholeImageInOneMessage) {
    // The file name exactly as the messages give it.
    const std::string n = path();
    // The three records of kRecords, as lines.
    const std::string r1 = kRecords.substr(0, kRecords.find('\r'));
    // Dropping the last 20 characters ends the text inside the third record, with no line end and
    // no end record after it.
    const std::string cut = kRecords.substr(0, kRecords.size() - 20);
    struct Case {
        const char* what;
        std::string text;
        LoadOutcome outcome;
        std::size_t firstBadLine;
        std::size_t badLines;
        std::string message;
    };
    const Case cases[] = {
        {"a character that is no digit", crLf({r1, ":01000100GGAA", kEnd}), LoadOutcome::BadLines,
         2, 1, "invalid\nline 2 of " + n + " is no record: :01000100GGAA"},
        {"a wrong checksum", crLf({":01000000AA00", kEnd}), LoadOutcome::BadLines, 1, 1,
         "invalid\nline 1 of " + n + " has a wrong checksum: :01000000AA00"},
        {"a blank inside the record", crLf({":01000000 55AA", kEnd}), LoadOutcome::BadLines, 1, 1,
         "invalid\nline 1 of " + n + " is no record: :01000000 55AA"},
        {"control characters", crLf({":0100000055AA\t\x01", kEnd}), LoadOutcome::BadLines, 1, 1,
         "invalid\nline 1 of " + n + " is no record: :0100000055AA\\x09\\x01"},
        {"an extended address", crLf({":020000040000FA", r1, kEnd}), LoadOutcome::BadLines, 1, 1,
         "invalid\nline 1 of " + n + " has type 04: :020000040000FA"},
        {"a record after the end record", crLf({kEnd, r1}), LoadOutcome::BadLines, 2, 1,
         "invalid\nline 2 of " + n + " follows the end record: " + r1},
        {"a second end record", crLf({r1, kEnd, kEnd}), LoadOutcome::BadLines, 3, 1,
         "invalid\nline 3 of " + n + " follows the end record: :00000001FF"},
        {"cut between two lines", kRecords, LoadOutcome::NoEndRecord, 0, 0,
         "invalid\n" + n + " has no end record"},
        {"cut inside a line", cut, LoadOutcome::BadLines, 3, 1,
         "invalid\nline 3 of " + n + " is no record: " + cut.substr(cut.rfind('\n') + 1) + "\n" +
             n + " has no end record"},
        {"an empty file", "", LoadOutcome::NoEndRecord, 0, 0,
         "invalid\n" + n + " has no end record"},
        {"blank lines only", std::string(2000, '\n'), LoadOutcome::NoEndRecord, 0, 0,
         "invalid\n" + n + " has no end record"},
        // CR alone ends a line, as in an editor.
        {"line numbers count every line end", ":0100000055AA\r\r\n\r:zz\r\n" + kEnd,
         LoadOutcome::BadLines, 4, 1, "invalid\nline 4 of " + n + " is no record: :zz"},
        {"a byte-order mark that is not at the start", crLf({r1, "\xEF\xBB\xBF" + kEnd}),
         LoadOutcome::BadLines, 2, 1,
         "invalid\nline 2 of " + n + " is no record: \\xEF\\xBB\\xBF:00000001FF\n" + n +
             " has no end record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Load got = loadFile(c.text, false);
        EXPECT_EQ(got.result.outcome, c.outcome);
        EXPECT_FALSE(got.result.loaded());
        EXPECT_EQ(got.result.firstBadLine, c.firstBadLine);
        EXPECT_EQ(got.result.badLines, c.badLines);
        // Exactly one message per refused file, however many things are wrong in it.
        EXPECT_EQ(got.messages, std::vector<std::string>{c.message});
        EXPECT_TRUE(got.image.empty()) << got.image.size() << " bytes kept";
    }
}

TEST_F(FirmwareLoad, TheFirstBadLineIsNamedAndTheOthersCounted) {
    std::string text = kRecords;
    for (int i = 0; i < 500; ++i) text += ":0" + std::to_string(i) + "zz\r\n";
    text += ":020000040000FA\r\n:01000000AA00\r\n" + kEnd + "\r\n";
    const Load got = loadFile(text, false);
    EXPECT_EQ(got.result.outcome, LoadOutcome::BadLines);
    EXPECT_EQ(got.result.firstBadLine, 4u);
    EXPECT_EQ(got.result.badLines, 502u);
    EXPECT_EQ(got.messages, std::vector<std::string>{"invalid\nline 4 of " + path() +
                                                     " is no record: :00zz\n501 more"});
    EXPECT_TRUE(got.image.empty());
}

// A coded line that does not decode to a record means nothing deciphered:
// the message shows it as it stands in the file, where the user can find it.
TEST_F(FirmwareLoad, ACodedFileShowsTheBadLineAsItStandsInTheFile) {
    const std::string r1 = kRecords.substr(0, kRecords.find('\r'));
    struct Case {
        const char* what;
        std::string badLine;  // coded
        std::string reason;
    };
    const Case cases[] = {
        {"coded with another key", korvalis::test::EncodeLine(r1, korvalis::MY_KEY + 1),
         "is no record"},
        {"a wrong checksum", korvalis::test::EncodeLine(":01000000AA00"), "has a wrong checksum"},
        {"an extended address", korvalis::test::EncodeLine(":020000040000FA"), "has type 04"},
        {"a plain record in a coded file", r1, "is no record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Load got = loadFile(coded(crLf({r1})) + "  " + c.badLine + " \r\n" +
                                      korvalis::test::EncodeLine(kEnd) + "\r\n",
                                  true);
        EXPECT_EQ(got.result.outcome, LoadOutcome::BadLines);
        // The bad line is shown as coded text through visibleLine, without the blanks that
        // surround it in the file.
        EXPECT_EQ(got.messages,
                  std::vector<std::string>{"invalid\nline 2 of " + path() + " " + c.reason + ": " +
                                           korvalis::visibleLine(c.badLine)});
        EXPECT_TRUE(got.image.empty());
    }
}

TEST_F(FirmwareLoad, AnImageAboveTheLimitIsRefusedAfterItsRecordsWereRead) {
    for (bool isCoded : {false, true}) {
        SCOPED_TRACE(isCoded ? "coded" : "plain");
        // 6141 bytes, one above the default limit of 6140 that loadFile passes.
        const std::string text = hexfixture::toIntelHex(hexfixture::pattern(6141));
        const Load got = loadFile(isCoded ? coded(text) : text, isCoded);
        EXPECT_EQ(got.result.outcome, LoadOutcome::TooBig);
        EXPECT_EQ(got.messages, std::vector<std::string>{"too big"});
        EXPECT_TRUE(got.image.empty());
        // The same file with a limit of 14335 loads whole, so the refusal above came from the
        // limit and not from the records.
        const Load large = loadFile(isCoded ? coded(text) : text, isCoded, 14335);
        EXPECT_EQ(large.result.outcome, LoadOutcome::Loaded);
        EXPECT_EQ(large.image, hexfixture::pattern(6141));
    }
}

TEST_F(FirmwareLoad, ABinaryIsNeverLoaded) {
    std::ifstream in(KORVALIS_FIXTURE_BIN, std::ios::binary);
    const std::string binary{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(binary.empty());
    // With ":" in front, the first line starts like a record; it is still refused as a bad line,
    // in plain and coded reading alike.
    for (const std::string& text : {binary, ":" + binary}) {
        for (bool isCoded : {false, true}) {
            const Load got = loadFile(text, isCoded);
            EXPECT_EQ(got.result.outcome, LoadOutcome::BadLines);
            EXPECT_EQ(got.messages.size(), 1u);
            EXPECT_TRUE(got.image.empty());
        }
    }
}

// ---- files that are not read

TEST_F(FirmwareLoad, OnlyRegularFilesWithinTheBoundAreRead) {
    const std::filesystem::path fifo = folder.path() / "fifo.hex";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A directory named like a firmware file.
    std::filesystem::create_directories(folder.path() / "folder.hex");
    const std::string missing = (folder.path() / "missing.hex").string();
    struct Case {
        std::string file;
        std::string error;
    };
    // The empty name and the missing file both fail with ENOENT. Anything that exists but is no
    // regular file is refused by name, whereas /proc/self/mem gets past that check and fails only
    // when read, with EIO.
    const Case cases[] = {
        // A FIFO without a writer would block a plain open and read for ever.
        {fifo.string(), fifo.string() + " is no regular file"},
        {"/dev/zero", "/dev/zero is no regular file"},
        {(folder.path() / "folder.hex").string(),
         (folder.path() / "folder.hex").string() + " is no regular file"},
        {missing, "cannot read " + missing + ": " + std::strerror(ENOENT)},
        {"", "cannot read : " + std::string(std::strerror(ENOENT))},
        // Says it is empty, then fails to read.
        {"/proc/self/mem", "cannot read /proc/self/mem: " + std::string(std::strerror(EIO))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(refusal(c.file), c.error);
    }
}

// What is no regular file is refused by its name alone: opening a serial
// port would set its control lines and reset the board behind it.
TEST_F(FirmwareLoad, WhatIsNoRegularFileIsNeverOpened) {
    const std::filesystem::path fifo = folder.path() / "fifo.hex";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // With IN_NONBLOCK, read returns -1 at once when no event is queued instead of waiting.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Only opens are watched, so any event on the FIFO would mean the loader opened it.
    ASSERT_GE(::inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
    EXPECT_EQ(refusal(fifo.string()), fifo.string() + " is no regular file");
    alignas(inotify_event) char events[4096];
    EXPECT_EQ(::read(watch, events, sizeof events), -1) << "the FIFO was opened";
    // The watch itself sees an open: a file that is read is opened.
    folder.write("fw.hex", kRecords + kEnd + "\r\n");
    // The regular file is watched as well, and loading it must produce an event. This shows the
    // watch does report opens, so the -1 above is not a watch that never fires.
    ASSERT_GE(::inotify_add_watch(watch, path().c_str(), IN_OPEN), 0);
    EXPECT_TRUE(loadPath(path(), false).result.loaded());
    EXPECT_GT(::read(watch, events, sizeof events), 0);
    ::close(watch);
}

TEST_F(FirmwareLoad, AFileAboveTheBoundIsRefusedAndOneAtItLoads) {
    // A good file filled up with blank lines to exactly the bound.
    const std::string records = kRecords + kEnd + "\r\n";
    // Blank lines pad the file to exactly kMaxFirmwareFileSize bytes. The loader passes over them,
    // so the image is still kImage.
    const std::string atBound =
        records + std::string(korvalis::kMaxFirmwareFileSize - records.size(), '\n');
    const Load got = loadFile(atBound, false);
    EXPECT_EQ(got.result.outcome, LoadOutcome::Loaded);
    EXPECT_EQ(got.image, kImage);

    // One byte more and the file is refused unread, with the message naming both sizes.
    folder.write("fw.hex", atBound + "\n");
    EXPECT_EQ(refusal(path()),
              path() + " has " + std::to_string(korvalis::kMaxFirmwareFileSize + 1) +
                  " bytes, at most " + std::to_string(korvalis::kMaxFirmwareFileSize));
    // A sparse file of a gigabyte is refused by its size, not read.
    std::filesystem::resize_file(path(), std::uintmax_t{1} << 30);
    // 1 << 30 is 1073741824 bytes.
    EXPECT_EQ(refusal(path()), path() + " has 1073741824 bytes, at most " +
                                   std::to_string(korvalis::kMaxFirmwareFileSize));
}

// ---- a line made visible

TEST(VisibleLine, ShowsWhatCannotBeSeen) {
    struct Case {
        std::string line;
        std::string shown;
    };
    // Each byte of a UTF-8 sequence, each control byte and 0x7F is escaped as \xHH, and a
    // backslash is doubled. At most 48 characters are shown, with an escape counting four and "…"
    // one. A longer line is cut to 47 and ends in "…", and an escape is never split. For 43 x +
    // "\xFF" + "yz", which needs 49, the output keeps 43 + 4 = 47 and adds "…". For 46 x + "\xFF",
    // 46 + 4 exceeds 47, so the escape is dropped.
    const Case cases[] = {
        {":0100000055AA", ":0100000055AA"},
        {" ~", " ~"},
        {"a\\b", "a\\\\b"},  // so that "\x41" cannot be a byte
        {std::string("a\0b", 3), "a\\x00b"},
        {"\t\r\n\x1B\x7F", "\\x09\\x0D\\x0A\\x1B\\x7F"},
        {"Gr\xC3\xB6\xC3\x9F"
         "e",
         "Gr\\xC3\\xB6\\xC3\\x9F"
         "e"},
        {"a\xC2\xA0"
         "b",
         "a\\xC2\\xA0b"},                       // no-break space
        {"\xEF\xBB\xBF:", "\\xEF\\xBB\\xBF:"},  // byte-order mark
        {"\xE2\x80\x8B", "\\xE2\\x80\\x8B"},    // zero-width space
        {"\xD8\x83", "\\xD8\\x83"},             // a sign that takes no room
        {"\xFF", "\\xFF"},                      // no character at all
        {std::string(48, 'x'), std::string(48, 'x')},
        {std::string(49, 'x'), std::string(47, 'x') + "\u2026"},
        {std::string(46, 'x') + "\xFF", std::string(46, 'x') + "\u2026"},
        {std::string(43, 'x') + "\xFF"
                                "y",
         std::string(43, 'x') + "\\xFF"
                                "y"},
        {std::string(43, 'x') + "\xFF"
                                "yz",
         std::string(43, 'x') + "\\xFF"
                                "\u2026"},
        {std::string(46, 'x') + "\\\\", std::string(46, 'x') + "\u2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(korvalis::visibleLine(c.line), c.shown);
    }
}

}  // namespace
