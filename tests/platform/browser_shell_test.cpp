// A browser entry that wraps its program in a shell: whatever the site holds,
// the browser gets it as one argument and the shell runs nothing else.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <stdexcept>
#include <fstream>
#include <string>
#include <vector>

#include "fakedesktop.h"
#include "platform/utils.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::FakeDesktop;

FakeDesktop* const desktop = static_cast<FakeDesktop*>(::testing::AddGlobalTestEnvironment(
    new FakeDesktop("sh -c \"'{browser}' --new-window %u\"")));

// Runs the process and waits for its end, so that whatever its shell would
// run after the browser has run too when the test looks.
void runToItsEnd(const korvalis::ProcessStart& start) {
    std::vector<std::string> words{start.program};
    words.insert(words.end(), start.arguments.begin(), start.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
}

std::vector<std::string> recordedArguments() {
    std::ifstream in(desktop->argumentsFile(), std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(in, argument, '\0');) arguments.push_back(argument);
    return arguments;
}

fs::path marker() { return desktop->root() / "injected"; }

std::string withBrowser(std::string command) {
    command.replace(command.find("{browser}"), 9, desktop->browserPath().string());
    return command;
}

// Sites that a shell reading them unquoted would take for commands that
// create the marker file.
std::vector<std::string> hostileSites() {
    const std::string m = marker().string();
    return {
        "http://x/a;echo INJECTED > '" + m + "'",
        "http://x/$(touch '" + m + "')",
        "http://x/`touch '" + m + "'`",
        "http://x/a\" ; touch '" + m + "' ; \"",
        "http://x/it's'; touch " + m + "; '",
        "http://x/a\\\"; touch " + m + " #",
        "http://x/a\ntouch " + m,
        "http://x/a%s'\"%u\\$HOME",
    };
}

class ShellBrowserEntry : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { fs::remove(marker()); }
};

TEST_P(ShellBrowserEntry, GetsEachSiteAsOneArgumentAndRunsNothingElse) {
    const std::string command = withBrowser(GetParam());
    for (const std::string& site : hostileSites()) {
        SCOPED_TRACE(site);
        fs::remove(desktop->argumentsFile());
        runToItsEnd(korvalis::BrowserProcess(command, site));
        EXPECT_EQ(recordedArguments(), (std::vector<std::string>{"--new-window", site}));
        EXPECT_FALSE(fs::exists(marker()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    QuotedAndPlain, ShellBrowserEntry,
    ::testing::Values("sh -c \"'{browser}' --new-window %s\"",
                      "sh -c '\"{browser}\" --new-window %s'",
                      "sh -c \"exec \\\"{browser}\\\" --new-window %s\"",
                      // The code quoted once more inside the shell's line.
                      "sh -c \"exec \\\"{browser}\\\" --new-window \\\"%s\\\"\"",
                      "sh -c \"'{browser}' --new-window '%s'\"",
                      "sh -c '\"{browser}\" --new-window \"%s\"'",
                      // A code in a comment, of the line and of the shell's line.
                      "'{browser}' --new-window %s #%s",
                      "sh -c \"'{browser}' --new-window %s #%s\"",
                      "'{browser}' --new-window %s"));

TEST(ShellBrowser, AnOptionThatHoldsTheCodeGetsTheSiteAsItIs) {
    for (const std::string& site : hostileSites()) {
        SCOPED_TRACE(site);
        fs::remove(desktop->argumentsFile());
        runToItsEnd(korvalis::BrowserProcess(withBrowser("'{browser}' --site=%s"), site));
        EXPECT_EQ(recordedArguments(), (std::vector<std::string>{"--site=" + site}));
    }
}

// Where the shell would read the site in a command of its own, or escaped,
// no quoting keeps it whole there: such a line is refused, and nothing runs.
TEST(ShellBrowser, ALineThatWouldReadTheSiteInANestedCommandIsRefused) {
    const char* const lines[] = {
        "sh -c \"'{browser}' --new-window \\\"$(echo %s)\\\"\"",
        "sh -c \"'{browser}' --new-window `echo %s`\"",
        "sh -c \"'{browser}' --new-window ${X:-%s}\"",
        "bash -c \"'{browser}' --new-window $'%s'\"",
        "sh -c \"'{browser}' --new-window \\\\%s\"",
        "sh -c \"'{browser}' --new-window $%s\"",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        EXPECT_THROW(korvalis::BrowserProcess(withBrowser(line), hostileSites().front()),
                     std::runtime_error);
    }
}

TEST(ShellBrowser, TheRegisteredShellEntryGetsTheSiteWhole) {
    fs::remove(marker());
    fs::remove(desktop->argumentsFile());
    korvalis::SetProcessStarter(runToItsEnd);
    const std::string site = "http://x/a;echo INJECTED > '" + marker().string() + "'";

    EXPECT_TRUE(korvalis::OpenBrowser(site));
    korvalis::SetProcessStarter(nullptr);

    EXPECT_EQ(recordedArguments(), (std::vector<std::string>{"--new-window", site}));
    EXPECT_FALSE(fs::exists(marker()));
}

}  // namespace
