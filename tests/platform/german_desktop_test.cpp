// Runs as "german_desktop_tests" in a German locale, on a desktop without a
// browser.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "test_support.h"
#include "messages.h"
#include "platform/utils.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// Registering at static initialization makes SetUp set LC_ALL to de_DE.UTF-8 before any test runs.
const ::testing::Environment* const kLocale =
    ::testing::AddGlobalTestEnvironment(new testsupport::LocaleEnvironment("de_DE.UTF-8"));

TEST(GermanDesktopTest, SizesUseTheDecimalComma) {
    // 1025 is the smallest size shown in Kb and rounds to 1,00. 1048576 stays in Kb, 5 Gb plus a
    // quarter gives 5,25 Gb, and 1024 stays in bytes.
    EXPECT_EQ(korvalis::SizeToText(1025), "1,00 Kb");
    EXPECT_EQ(korvalis::SizeToText(1048576), "1024,00 Kb");
    EXPECT_EQ(korvalis::SizeToText((std::int64_t{5} << 30) + (std::int64_t{1} << 28)), "5,25 Gb");
    EXPECT_EQ(korvalis::SizeToText(1024), "1024 byte");
}

TEST(GermanDesktopTest, MessageNumbersUseTheDecimalComma) {
    // A bare %f gives two decimals, so 4.986 becomes 4,99, and %s of 0.5 also takes the comma.
    EXPECT_EQ(korvalis::FormatMessage("%f V, %.1f V, %s", {4.986, 3.25, 0.5}), "4,99 V, 3,2 V, 0,5");
    EXPECT_EQ(korvalis::FormatMessage("%d Bytes", {6140}), "6140 Bytes");
}

TEST(GermanDesktopTest, LanguageIsNamedInGerman) {
    EXPECT_EQ(korvalis::GetSystemLang(), "Deutsch (Deutschland)");
}

TEST(GermanDesktopTest, AnotherExecutableNameGivesAnotherFolder) {
    TempDir config;
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().string()};
    // Under german_desktop_tests the folder starts with 'g'.
    EXPECT_EQ(korvalis::GetConfigDir("korvalis"), config.path().string() + "/gkorvalis/");
}

// The file type is known, but no program is registered for it.
TEST(GermanDesktopTest, WithoutABrowserNothingStarts) {
    TempDir desktop;
    // Only the system data dir, through its mime link, has file type data. The other XDG folders
    // are never created, so no program is registered for html.
    fs::create_directories(desktop.path() / "system");
    fs::create_directory_symlink("/usr/share/mime", desktop.path() / "system" / "mime");
    ScopedEnv data{"XDG_DATA_HOME", (desktop.path() / "data").string()};
    ScopedEnv dataDirs{"XDG_DATA_DIRS", (desktop.path() / "system").string()};
    ScopedEnv configHome{"XDG_CONFIG_HOME", (desktop.path() / "config").string()};
    ScopedEnv configDirs{"XDG_CONFIG_DIRS", (desktop.path() / "no-config").string()};
    int starts = 0;
    korvalis::SetProcessStarter([&](const korvalis::ProcessStart&) { ++starts; });

    EXPECT_EQ(korvalis::GetProcessForExtension(korvalis::piOpen, "html"), "");
    EXPECT_FALSE(korvalis::OpenBrowser(desktop.path().string() + "/index.html"));
    EXPECT_EQ(starts, 0);
    // Resetting the starter drops the lambda that refers to the local counter.
    korvalis::SetProcessStarter(nullptr);
}

}  // namespace
