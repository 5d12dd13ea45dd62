/*
 * Checks ReadCatalogue, which turns one PO file into CatalogueEntry values of reference id, source
 * and translation in UTF-8, converted from the header's character set. It keeps only entries that
 * have a #: reference and a non-empty translation, one per reference, in file order. Every failure
 * throws CatalogueError naming the file, and the broken cases also check that a later read still
 * succeeds.
 */
#include "translation/pocatalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guitest.h"
#include "pofixture.h"

namespace {

using korvalis::CatalogueEntry;
using korvalis::CatalogueError;
using korvalis::ReadCatalogue;

// Kept: the fuzzy entry, whose flag and old msgid are ignored; the continued strings, joined with
// escapes decoded; and both references on one #: line. Dropped: the header, the empty translation,
// the entry without a reference and the obsolete #~ entry.
TEST(ReadCatalogue, KeepsOnlyEntriesWithReferenceAndTranslationInFileOrder) {
    guitest::TempDir dir;
    dir.write("all.de.po", pofixture::header() +
                               "# translator's comment\n"
                               "#: TFUSBASP.lBaudRate.Caption\n"
                               "#, fuzzy\n"
                               "#| msgid \"Baud\"\n"
                               "msgctxt \"TFUSBASP.lBaudRate.Caption\"\n"
                               "msgid \"Baudrate\"\n"
                               "msgstr \"Baud rate\"\n\n" +
                               pofixture::entry("uintfstrconsts.strempty", "Leer", "") +
                               "msgid \"Ohne Verweis\"\nmsgstr \"No reference\"\n\n"
                               "#: uintfstrconsts.strlines\n"
                               "msgid \"\"\n\"Zeile 1\\n\"\n\"Zeile \\\"2\\\"\"\n"
                               "msgstr \"Line 1\\n\" \"Line \\\"2\\\"\"\n\n"
                               "#: a.b c.d\nmsgid \"Zweimal\"\nmsgstr \"Twice\"\n\n"
                               "#: uintfstrconsts.strold\n#~ msgid \"Alt\"\n#~ msgstr \"Old\"\n");

    const std::vector<CatalogueEntry> expected = {
        {"TFUSBASP.lBaudRate.Caption", "Baudrate", "Baud rate"},
        {"uintfstrconsts.strlines", "Zeile 1\nZeile \"2\"", "Line 1\nLine \"2\""},
        {"a.b", "Zweimal", "Twice"},
        {"c.d", "Zweimal", "Twice"},
    };
    EXPECT_EQ(ReadCatalogue(dir.path() / "all.de.po"), expected);
}

// A reference of the form file:line is not split at the colon; the whole text becomes the id.
TEST(ReadCatalogue, AReferenceWithALineNumberKeepsItsWholeText) {
    guitest::TempDir dir;
    dir.write("x.po", pofixture::entry("unit.pas:12", "Quelle", "Source"));
    const std::vector<CatalogueEntry> expected = {{"unit.pas:12", "Quelle", "Source"}};
    EXPECT_EQ(ReadCatalogue(dir.path() / "x.po"), expected);
}

// One character set with a source and translation as raw bytes, and the UTF-8 each should become.
struct CharsetCase {
    const char* charset;
    std::string source;       // as stored in the file
    std::string translation;  // as stored in the file
    std::string sourceUtf8;
    std::string translationUtf8;
};
void PrintTo(const CharsetCase& c, std::ostream* out) { *out << c.charset; }

class CatalogueCharset : public testing::TestWithParam<CharsetCase> {};

// Whatever the case of the set's name, both texts arrive in UTF-8, and the template's CHARSET
// placeholder leaves UTF-8 bytes as they are.
TEST_P(CatalogueCharset, TextsArriveInUtf8) {
    const CharsetCase& c = GetParam();
    guitest::TempDir dir;
    dir.write("x.de.po",
              pofixture::header(c.charset) +
                  pofixture::entry("ugeneralstrconsts.strsize", c.source, c.translation));
    const std::vector<CatalogueEntry> entries = ReadCatalogue(dir.path() / "x.de.po");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, "ugeneralstrconsts.strsize");
    EXPECT_EQ(entries[0].source, c.sourceUtf8);
    EXPECT_EQ(entries[0].translation, c.translationUtf8);
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, CatalogueCharset,
    testing::Values(CharsetCase{"ISO-8859-1",
                                "Gr\xf6\xdf"
                                "e",
                                "\xc4nderung", "Größe", "Änderung"},
                    CharsetCase{"iso-8859-1",
                                "\xfc"
                                "ber",
                                "\xd6"
                                "l",
                                "über", "Öl"},
                    CharsetCase{"CP1252", "Preis", "\x80 5", "Preis", "€ 5"},
                    CharsetCase{"UTF-8", "Größe", "Änderung", "Größe", "Änderung"},
                    // The placeholder of an unfilled template names no character set.
                    CharsetCase{"CHARSET", "Größe", "Änderung", "Größe", "Änderung"}));

// The first translation converts to an empty string and is dropped like an empty msgstr, leaving
// only the second entry.
TEST(ReadCatalogue, ATranslationThatConvertsToNothingIsNoEntry) {
    guitest::TempDir dir;
    // ISO-2022-JP: a shift into JIS X 0208 and straight back, no character.
    dir.write("x.ja.po", pofixture::header("ISO-2022-JP") +
                             pofixture::entry("uintfstrconsts.strnohelp", "Keine Hilfe",
                                              "\x1b$B\x1b(B") +
                             pofixture::entry("uintfstrconsts.strhelp", "Hilfe",
                                              "\x1b$B%X%k%W\x1b(B"));
    const std::vector<CatalogueEntry> entries = ReadCatalogue(dir.path() / "x.ja.po");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, "uintfstrconsts.strhelp");
    EXPECT_EQ(entries[0].translation, "ヘルプ");
}

// Text of a file that must be refused, with a fragment its error must contain.
struct BrokenCase {
    const char* name;
    std::string text;  // empty: the path is a folder
    const char* mentions;
};
void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }

class BrokenCatalogue : public testing::TestWithParam<BrokenCase> {};

// Each failure must name the file's path and the given detail, and reading a good file afterwards
// must still succeed.
TEST_P(BrokenCatalogue, FailsNamingTheFileAndLaterReadsStillWork) {
    const BrokenCase& c = GetParam();
    guitest::TempDir dir;
    const auto broken = dir.path() / "broken.de.po";
    if (c.text.empty()) {
        std::filesystem::create_directories(broken);
    } else {
        dir.write("broken.de.po", c.text);
    }
    try {
        ReadCatalogue(broken);
        FAIL() << "no error for " << c.name;
    } catch (const CatalogueError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(broken.string()), std::string::npos) << message;
        EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
    }

    dir.write("good.de.po", pofixture::entry("a.b", "Ja", "Yes"));
    const std::vector<CatalogueEntry> expected = {{"a.b", "Ja", "Yes"}};
    EXPECT_EQ(ReadCatalogue(dir.path() / "good.de.po"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenCatalogue,
    testing::Values(
        BrokenCase{"syntax", "#: a.b\nmsgid \"x\"\nmsgstr \"unterminated\n\n", "line "},
        BrokenCase{"unknown keyword", "#: a.b\nmsgid \"x\"\nmsgtext \"y\"\n", "line 3"},
        BrokenCase{"duplicate msgid",
                   pofixture::entry("a.b", "OK", "OK") + pofixture::entry("a.c", "OK", "Okay"),
                   "line 6"},
        BrokenCase{"unknown charset",
                   pofixture::header("NO-SUCH-SET") + pofixture::entry("a.b", "x", "y"),
                   "NO-SUCH-SET"},
        BrokenCase{"no ASCII",
                   pofixture::header("ASCII") + pofixture::entry("a.b",
                                                                 "Gr\xf6\xdf"
                                                                 "e",
                                                                 "y"),
                   "line 6"},
        // A byte that this character set leaves undefined.
        BrokenCase{"undefined byte",
                   pofixture::header("CP1252") + pofixture::entry("a.b", "x\x81", "y"), "line 6"},
        BrokenCase{"folder", "", "not a file"}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            if (c == ' ') c = '_';
        }
        return name;
    });

// A path that does not exist also throws CatalogueError with the path in its text.
TEST(ReadCatalogue, AMissingFileFailsNamingIt) {
    guitest::TempDir dir;
    const auto missing = dir.path() / "missing.de.po";
    try {
        ReadCatalogue(missing);
        FAIL() << "no error";
    } catch (const CatalogueError& error) {
        EXPECT_NE(std::string(error.what()).find(missing.string()), std::string::npos);
    }
}

}  // namespace
