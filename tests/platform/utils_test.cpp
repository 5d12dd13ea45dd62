/*
 * Tests config folder, size text, reverse search and language helpers under en_US.UTF-8, set by a
 * global environment before any test. ConfigDirTest's members depend on declaration order:
 * configHome_ uses home_, and xdg_ uses configHome_, which is never created. Size and RPos run as
 * parameter tables, and PrintTo gives each failing case a readable label.
 */
#include "platform/utils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::TempDir;

const ::testing::Environment* const kLocale =
    ::testing::AddGlobalTestEnvironment(new testsupport::LocaleEnvironment("en_US.UTF-8"));

// This executable is "platform_tests", so its settings folders start with "p".
class ConfigDirTest : public ::testing::Test {
protected:
    TempDir home_;
    fs::path configHome_ = home_.path() / "xdg config";
    ScopedEnv xdg_{"XDG_CONFIG_HOME", configHome_.string()};
};

TEST_F(ConfigDirTest, FolderIsTheExecutablesInitialFollowedByApp) {
    EXPECT_EQ(korvalis::GetConfigDir("korvalis"), configHome_.string() + "/pkorvalis/");
}

TEST_F(ConfigDirTest, DelimiterInAppGivesANestedFolderAndNothingIsCreated) {
    // PathDelim in the app name adds one folder level. The checks after it show GetConfigDir only
    // builds a string and creates nothing.
    const std::string app = std::string("ostrand") + korvalis::PathDelim + "programmer";
    EXPECT_EQ(korvalis::GetConfigDir(app), configHome_.string() + "/postrand/programmer/");
    EXPECT_FALSE(fs::exists(configHome_));
    EXPECT_TRUE(fs::is_empty(home_.path()));
}

TEST_F(ConfigDirTest, DelimitersAreNotDoubled) {
    // A trailing '//' on the setting and '/' on the app still yield single slashes.
    ScopedEnv slashed{"XDG_CONFIG_HOME", configHome_.string() + "//"};
    EXPECT_EQ(korvalis::GetConfigDir("korvalis/"), configHome_.string() + "/pkorvalis/");
}

TEST_F(ConfigDirTest, WithoutAnAbsoluteXdgConfigHomeTheFolderIsUnderDotConfig) {
    ScopedEnv home{"HOME", home_.path().string()};
    const std::string expected = home_.path().string() + "/.config/pkorvalis/";
    // Unset, empty and relative settings all fall back to $HOME/.config, here inside the temp
    // folder.
    for (const std::optional<std::string>& xdg :
         {std::optional<std::string>{}, std::optional<std::string>{""},
          std::optional<std::string>{"relative/config"}}) {
        ScopedEnv setting{"XDG_CONFIG_HOME", xdg};
        EXPECT_EQ(korvalis::GetConfigDir("korvalis"), expected) << xdg.value_or("(unset)");
    }
}

struct SizeCase {
    std::int64_t size;
    const char* text;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.size; }

class SizeToTextTest : public ::testing::TestWithParam<SizeCase> {};

// Runs under en_US: a point, and no digit grouping even where the locale
// would group.
TEST_P(SizeToTextTest, UsesTheLargestUnitBelowTheSize) {
    EXPECT_EQ(korvalis::SizeToText(GetParam().size), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SizeToTextTest,
    ::testing::Values(SizeCase{-5, "-5 byte"}, SizeCase{0, "0 byte"}, SizeCase{1024, "1024 byte"},
                      SizeCase{1025, "1.00 Kb"}, SizeCase{1536, "1.50 Kb"},
                      SizeCase{1048576, "1024.00 Kb"}, SizeCase{1048577, "1.00 Mb"},
                      SizeCase{1073741824, "1024.00 Mb"}, SizeCase{1073741825, "1.00 Gb"},
                      SizeCase{std::int64_t{3} << 30, "3.00 Gb"},
                      SizeCase{std::int64_t{17} << 30 | std::int64_t{1} << 29, "17.50 Gb"},
                      SizeCase{std::int64_t{1} << 40, "1024.00 Gb"}));

struct RPosCase {
    const char* substr;
    const char* text;
    int position;
};

void PrintTo(const RPosCase& c, std::ostream* out) {
    *out << '"' << c.substr << "\" in \"" << c.text << '"';
}

class RPosTest : public ::testing::TestWithParam<RPosCase> {};

TEST_P(RPosTest, FindsTheLastOccurrence) {
    EXPECT_EQ(korvalis::RPos(GetParam().substr, GetParam().text), GetParam().position);
}

INSTANTIATE_TEST_SUITE_P(Texts, RPosTest,
                         ::testing::Values(RPosCase{".", "a.b.c", 4}, RPosCase{"ab", "abc", 1},
                                           RPosCase{"c", "abc", 3}, RPosCase{"_", "v1m88_", 6},
                                           RPosCase{".", "v1m88_boot.hex", 11},
                                           RPosCase{"aa", "aaaa", 3}, RPosCase{"xy", "abc", 0},
                                           RPosCase{"x", "abc", 0}, RPosCase{"B", "abc", 0},
                                           RPosCase{"", "abc", 0}, RPosCase{"a", "", 0},
                                           RPosCase{"abcd", "abc", 0}, RPosCase{"", "", 0}));

TEST(SystemLangTest, NamesLanguageAndTerritoryInTheirOwnLanguage) {
    // The language names itself as the locale data (CLDR) does.
    EXPECT_EQ(korvalis::GetSystemLang(), "American English (United States)");
}

}  // namespace
