/*
 * Tests the browser start against a fake desktop. They check how the registered commands per file
 * ending appear, that OpenBrowser hands the site to the browser as one argument, and that a
 * browser which cannot start raises. The global FakeDesktop sets the environment once; each test's
 * TearDown restores the default process starter and the runnable fake browser.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "fakedesktop.h"
#include "test_support.h"
#include "platform/utils.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FakeDesktop;

// The environment is registered during static initialization, so it is set up before the first
// test, with this Exec line for HTML.
FakeDesktop* const desktop = static_cast<FakeDesktop*>(
    ::testing::AddGlobalTestEnvironment(new FakeDesktop("\"{browser}\" --new-window %u")));

class BrowserTest : public ::testing::Test {
protected:
    void TearDown() override {
        korvalis::SetProcessStarter(nullptr);
        // The fake browser is rewritten because the start-failure test points it at an interpreter
        // that does not exist.
        desktop->writeBrowser("/bin/sh");
    }

    // A help file whose name a shell would read as several commands.
    static std::string awkwardSite() {
        return (desktop->root() / "help pages" / "it's \"quoted\"; rm -rf x; $(id) `id` %s.html")
            .string();
    }
};

// The polling waits up to 1000 × 10 ms = 10 s; the browser script moves a finished ".part" file
// into place, so the file existing means it is complete.
std::vector<std::string> waitForArguments(const fs::path& file) {
    // Generous: the browser runs detached, so its end cannot be waited for.
    for (int attempt = 0; attempt < 1000 && !fs::exists(file); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(in, argument, '\0');) arguments.push_back(argument);
    return arguments;
}

struct CommandCase {
    const char* extension;
    const char* arguments;  // after the quoted browser path
};

// Failure output names a case by its extension.
void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.extension; }

class RegisteredCommandTest : public BrowserTest,
                              public ::testing::WithParamInterface<CommandCase> {};

TEST_P(RegisteredCommandTest, FileCodesBecomePercentS) {
    EXPECT_EQ(korvalis::GetProcessForExtension(korvalis::piOpen, GetParam().extension),
              "\"" + desktop->browserPath().string() + "\"" + GetParam().arguments);
}

// The expected texts follow from the fake entries. The xhtml Exec "--profile 100%% %U %i" becomes
// " --profile 100% %s", and svg's Exec, which has no code, gains " %s".
INSTANTIATE_TEST_SUITE_P(Types, RegisteredCommandTest,
                         ::testing::Values(CommandCase{"html", " --new-window %s"},
                                           CommandCase{"htm", " --new-window %s"},
                                           CommandCase{"xhtml", " --profile 100% %s"},
                                           CommandCase{"svg", " %s"}));

TEST_F(BrowserTest, UnknownEndingOrPrintGivesNoCommand) {
    EXPECT_EQ(korvalis::GetProcessForExtension(korvalis::piOpen, "qqzz"), "");
    EXPECT_EQ(korvalis::GetProcessForExtension(korvalis::piOpen, ""), "");
    // Printing has no command even for an ending that has an open command.
    EXPECT_EQ(korvalis::GetProcessForExtension(korvalis::piPrint, "html"), "");
}

TEST_F(BrowserTest, SiteIsOneArgumentWhateverItsCharacters) {
    std::vector<korvalis::ProcessStart> started;
    korvalis::SetProcessStarter(
        [&](const korvalis::ProcessStart& start) { started.push_back(start); });

    EXPECT_TRUE(korvalis::OpenBrowser(awkwardSite()));

    // One start is expected: the browser path as the program, with "--new-window" and the whole
    // site as separate arguments.
    const std::vector<korvalis::ProcessStart> expected{
        {desktop->browserPath().string(), {"--new-window", awkwardSite()}}};
    EXPECT_EQ(started, expected);
}

TEST_F(BrowserTest, BrowserReallyStartsWithTheSiteAsOneArgument) {
    fs::remove(desktop->argumentsFile());
    EXPECT_TRUE(korvalis::OpenBrowser(awkwardSite()));
    EXPECT_EQ(waitForArguments(desktop->argumentsFile()),
              (std::vector<std::string>{"--new-window", awkwardSite()}));
}

TEST_F(BrowserTest, BrowserThatCannotStartIsReportedToTheCaller) {
    desktop->writeBrowser("/nonexistent/interpreter");
    // An unrunnable interpreter surfaces to the caller as std::runtime_error instead of a false
    // return.
    EXPECT_THROW(korvalis::OpenBrowser(awkwardSite()), std::runtime_error);
}

}  // namespace
