/*
 * Tests the registry of translatable messages and the printf-like formatter. Each ResourceString
 * registers a message under a group and a name while statics are initialised. translate looks a
 * message up by its id in any letter case and replaces the text that every later text() call
 * returns. resetAll brings back the built-in texts, and TearDown calls it after each test so that
 * no translation carries into the next one. The FormatMessage tests are tables of pattern,
 * arguments and expected result, which format() spreads into the call's initializer list.
 */
#include "messages.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// "%f" follows the user's decimal separator; these tests run where it is a point.
class PointLocale : public ::testing::Environment {
public:
    // The last argument, 1, replaces any LC_ALL value the shell already set.
    void SetUp() override { setenv("LC_ALL", "en_US.UTF-8", 1); }
};
// The variable exists only so that this call runs during static initialisation, before the tests
// start. gtest owns the environment object and deletes it.
const ::testing::Environment* const kLocale = ::testing::AddGlobalTestEnvironment(new PointLocale);

// These are the only two messages in utestgroup, which is why the group test expects exactly two
// of them.
const korvalis::ResourceString strSample{"utestgroup", "strSample", "Eingebaut"};
const korvalis::ResourceString strOther{"utestgroup", "strOther", "Zweiter"};

class MessagesTest : public ::testing::Test {
protected:
    // The registry is global, so without this a translation made in one test would still show in
    // the next.
    void TearDown() override { korvalis::Messages::resetAll(); }
};

TEST_F(MessagesTest, IdIsGroupAndNameInLowerCase) {
    // The id joins group and name with a dot and lowercases both, so "strSample" becomes
    // "strsample".
    EXPECT_EQ(strSample.message().id(), "utestgroup.strsample");
    EXPECT_EQ(strSample.text(), "Eingebaut");
}

TEST_F(MessagesTest, TranslateByIdInAnyCaseChangesEveryLaterUse) {
    // The id is given in mixed case and still finds the message. strOther shows that only the
    // named message changes.
    ASSERT_TRUE(korvalis::Messages::translate("UTestGroup.StrSample", "Built in"));
    EXPECT_EQ(strSample.text(), "Built in");
    EXPECT_EQ(strOther.text(), "Zweiter");
}

TEST_F(MessagesTest, EmptyTranslationChangesNothing) {
    // A known id makes the call succeed even with empty text, yet the built-in text is still shown
    // afterwards.
    ASSERT_TRUE(korvalis::Messages::translate("utestgroup.strsample", ""));
    EXPECT_EQ(strSample.text(), "Eingebaut");
}

TEST_F(MessagesTest, UnknownIdIsReported) {
    EXPECT_FALSE(korvalis::Messages::translate("utestgroup.strmissing", "x"));
    // An id that was never registered fails to translate, and find gives nullptr for it.
    EXPECT_EQ(korvalis::Messages::find("utestgroup.strmissing"), nullptr);
}

TEST_F(MessagesTest, ResetRestoresBuiltInText) {
    korvalis::Messages::translate("utestgroup.strother", "Second");
    korvalis::Messages::resetAll();
    EXPECT_EQ(strOther.text(), "Zweiter");
}

TEST_F(MessagesTest, SecondRegistrationReturnsTheFirstMessage) {
    // Registering the same group and name again, in any case, returns the existing message and
    // keeps its first built-in text, not "Anders".
    korvalis::Message& again = korvalis::Messages::add("UTESTGROUP", "STRSAMPLE", "Anders");
    EXPECT_EQ(&again, &strSample.message());
    EXPECT_EQ(again.builtin, "Eingebaut");
}

TEST_F(MessagesTest, GroupListsOnlyItsOwnMessages) {
    // "utestgroupx" starts with "utestgroup", so this checks that groups match as a whole and not
    // by prefix. The results come sorted by name: strOther before strSample.
    korvalis::Messages::add("utestgroupx", "strFar", "x");
    auto group = korvalis::Messages::group("UTestGroup");
    ASSERT_EQ(group.size(), 2u);
    EXPECT_EQ(group[0]->name, "strOther");
    EXPECT_EQ(group[1]->name, "strSample");
}

struct FormatCase {
    const char* pattern;
    std::vector<korvalis::FormatArg> args;
    const char* expected;
};

std::string format(const FormatCase& c) {
    // The cases keep their arguments in a vector; the call takes a list.
    switch (c.args.size()) {
        // Every case has at most five arguments. A case with more would pass only the first five
        // through the default branch.
        case 0: return korvalis::FormatMessage(c.pattern, {});
        case 1: return korvalis::FormatMessage(c.pattern, {c.args[0]});
        case 2: return korvalis::FormatMessage(c.pattern, {c.args[0], c.args[1]});
        case 3: return korvalis::FormatMessage(c.pattern, {c.args[0], c.args[1], c.args[2]});
        case 4:
            return korvalis::FormatMessage(c.pattern, {c.args[0], c.args[1], c.args[2], c.args[3]});
        default:
            return korvalis::FormatMessage(c.pattern,
                                           {c.args[0], c.args[1], c.args[2], c.args[3], c.args[4]});
    }
}

void expectCases(const std::vector<FormatCase>& cases) {
    // Streaming the pattern names the failing case in the report.
    for (const FormatCase& c : cases) EXPECT_EQ(format(c), c.expected) << c.pattern;
}

TEST(FormatMessage, FillsTheFormsATranslatorWrites) {
    // Some traced results: "%.2x" of 10 pads the digits to "0a", and "%f" alone gives two
    // decimals, "2.50". "%.0f" turns 2.5 into "2", and "%.1f" turns 2.25 into "2.2". "%05d" of -42
    // puts the sign before the zeros, "-0042". "[%3s]" counts characters and not bytes, so "äö"
    // gets a single space of padding.
    expectCases({
        {"Programming Page %d", {95}, "Programming Page 95"},
        {"%s is %d", {"x", 3}, "x is 3"},
        {"Firmware loaded, %d Bytes", {std::size_t{6140}}, "Firmware loaded, 6140 Bytes"},
        {"%i and %u", {-4, 4u}, "-4 and 4"},
        {"%x %X", {255, 255}, "ff FF"},
        {"0x%.2x 0x%.2X", {10, 171}, "0x0a 0xAB"},
        {"%#x", {255}, "0xff"},
        {"%5d|%-5d|%05d|%+d|% d", {42, 42, -42, 42, 42}, "   42|42   |-0042|+42| 42"},
        {"%.3d|%8.3d", {7, -7}, "007|    -007"},
        {"%ld %lld %hd", {1L, 2LL, short{3}}, "1 2 3"},
        {"%f|%.1f|%.0f|%.3f", {2.5, 2.25, 2.5, -1.0}, "2.50|2.2|2|-1.000"},
        {"%8.2f|%-8.2f|%08.2f", {3.14159, 3.14159, -3.14159}, "    3.14|3.14    |-0003.14"},
        {"%s", {"text"}, "text"},
        {"[%6s][%-6s][%.2s]", {"ab", "ab", "abcdef"}, "[    ab][ab    ][ab]"},
        {"[%3s][%.2s]", {"äö", "äöü"}, "[ äö][äö]"},
        {"100%% sure", {}, "100% sure"},
        {"%%d", {5}, "%d"},
        {"", {"x"}, ""},
    });
}

TEST(FormatMessage, NegativeHexShowsTheBitsOfItsOwnType) {
    // The hex digits follow the width of the argument's own type. An int of -1 gives eight f's, an
    // int8_t of -2 gives "FE", and an int64_t of -1 gives sixteen f's.
    expectCases({
        {"%x", {-1}, "ffffffff"},
        {"%X", {std::int8_t{-2}}, "FE"},
        {"%x", {std::int64_t{-1}}, "ffffffffffffffff"},
        {"%d", {std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808"},
        {"%u", {std::numeric_limits<std::uint64_t>::max()}, "18446744073709551615"},
    });
}

TEST(FormatMessage, NeverReadsPastItsArgumentsAndKeepsWhatItDoesNotKnow) {
    // A directive with no argument left is copied as written, and so are conversions the formatter
    // does not know (%n, %p, %*d) and directives without a conversion letter. None of these uses
    // up an argument, so the 7 goes to the last %d. Widths and precisions this large are also left
    // as written, and "%q" stays as text.
    expectCases({
        {"%s and %s", {"one"}, "one and %s"},
        {"%d %d %d", {}, "%d %d %d"},
        {"100%", {"x"}, "100%"},
        {"%n %p %*d %d", {7}, "%n %p %*d 7"},
        {"%5", {1}, "%5"},
        {"%.", {1}, "%."},
        {"%-", {1}, "%-"},
        {"%99999999d", {1}, "%99999999d"},
        {"%.99999f", {1.0}, "%.99999f"},
        {"%q%d", {1}, "%q1"},
    });
}

TEST(FormatMessage, ArgumentsOfAnotherKindAreConverted) {
    // Numbers under %s print in their shortest form. Numeric text under %d, %x or %f is parsed,
    // while other text prints as it is and keeps its width. A double under %d or %x is rounded
    // half away from zero: 2.5 gives 3, -2.4 gives -2, and 15.9 gives 16, which is "10" in hex.
    // 1e300, too large for an integer, prints as a double. A bool gives 1 and 'A' gives 65.
    expectCases({
        {"%s/%s/%s", {12, -3, 1.5}, "12/-3/1.5"},
        {"%d|%x|%f", {"12", "255", "0.5"}, "12|ff|0.50"},
        {"%d|%5d|%f", {"zwölf", "ab", "x"}, "zwölf|   ab|x"},
        {"%d|%d|%x", {2.5, -2.4, 15.9}, "3|-2|10"},
        {"%d", {1e300}, "1e+300"},
        {"%f", {7}, "7.00"},
        {"%d %d", {true, 'A'}, "1 65"},
    });
}

TEST(FormatMessage, OldTextArgumentsStillFillText) {
    // Both std::string and std::string_view convert to a FormatArg.
    const std::string file = "/tmp/a.po";
    const std::string_view reason = "gone";
    EXPECT_EQ(korvalis::FormatMessage("Cannot read \"%s\": %s", {file, reason}),
              "Cannot read \"/tmp/a.po\": gone");
    // The temporary string lives until the end of the full expression, which covers the whole
    // call.
    EXPECT_EQ(korvalis::FormatMessage("%s", {std::string("temporary")}), "temporary");
}

}  // namespace
