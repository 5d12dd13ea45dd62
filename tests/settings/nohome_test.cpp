// A user without a home folder: no absolute $XDG_CONFIG_HOME or $HOME, and
// the user database knows no entry (this executable links getpwuid to the
// stand-in below).
#include <pwd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "settings/settingsstore.h"
#include "test_support.h"
#include "platform/utils.h"

extern "C" passwd* __wrap_getpwuid(uid_t) { return nullptr; }

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;

class NoHomeTest : public ::testing::Test {
protected:
    testsupport::TempDir temp_;
    ScopedEnv tmp_{"TMPDIR", temp_.str()};
    ScopedEnv xdg_{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnv home_{"HOME", std::nullopt};
};

TEST_F(NoHomeTest, ThereIsNoSettingsFolderAndNoneInTheTemporaryFolder) {
    for (const std::optional<std::string>& home :
         {std::optional<std::string>{}, std::optional<std::string>{""},
          std::optional<std::string>{"relative/home"}}) {
        ScopedEnv setting{"HOME", home};
        for (const std::optional<std::string>& xdg :
             {std::optional<std::string>{}, std::optional<std::string>{"relative/config"}}) {
            ScopedEnv xdgSetting{"XDG_CONFIG_HOME", xdg};
            EXPECT_EQ(korvalis::GetConfigDir("korvalis"), "")
                << home.value_or("(unset)") << ", " << xdg.value_or("(unset)");
        }
    }
    // An absolute XDG_CONFIG_HOME still counts without a home.
    ScopedEnv xdg{"XDG_CONFIG_HOME", temp_.str()};
    EXPECT_EQ(korvalis::GetConfigDir("korvalis"), temp_.str() + "/nkorvalis/");
}

TEST_F(NoHomeTest, TheSettingsAreKeptInMemoryOnly) {
    korvalis::SettingsStore settings(korvalis::GetConfigDir("ostrand/programmer"), "config.xml",
                                     {"CONFIG", "config"}, {{"TYPE", ""}});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(settings.restore(), korvalis::SettingsStore::RestoreResult::MemoryOnly);
    settings.setValue("TYPE", "m8");
    EXPECT_FALSE(settings.save());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("no settings folder"), std::string::npos) << said;
    EXPECT_EQ(settings.value("TYPE"), "m8");
    EXPECT_TRUE(fs::is_empty(temp_.path())) << "nothing in the temporary folder";
}

}  // namespace
