// A browser entry that wraps its program in a shell: whatever the site holds,
// the browser gets it as one argument and the shell runs nothing else.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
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

// Decodes every "%XX"; other characters stay.
std::string percentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The site as an address of characters that no shell reads as anything but
// part of a word, and that decodes to the site itself.
::testing::AssertionResult isInertFormOf(const std::string& argument, const std::string& address) {
    const auto inert = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
               std::string_view("._/:-=,+@?#%").find(c) != std::string_view::npos;
    };
    if (!std::all_of(argument.begin(), argument.end(), inert))
        return ::testing::AssertionFailure() << argument << " holds a character a shell reads";
    if (percentDecoded(argument) != address)
        return ::testing::AssertionFailure() << argument << " is not " << address;
    return ::testing::AssertionSuccess();
}

class ShellBrowserEntry : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { fs::remove(marker()); }
};

// Every way a shell reads its line, once or again, leaves the site one word
// that the browser gets, and runs nothing of it.
TEST_P(ShellBrowserEntry, GetsEachSiteAsOneAddressAndRunsNothingElse) {
    const std::string command = withBrowser(GetParam());
    for (const std::string& site : hostileSites()) {
        SCOPED_TRACE(site);
        fs::remove(desktop->argumentsFile());
        runToItsEnd(korvalis::BrowserProcess(command, site));
        const std::vector<std::string> arguments = recordedArguments();
        ASSERT_EQ(arguments.size(), 2u);
        EXPECT_EQ(arguments[0], "--new-window");
        EXPECT_TRUE(isInertFormOf(arguments[1], site));
        EXPECT_FALSE(fs::exists(marker()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    ShellLines, ShellBrowserEntry,
    ::testing::Values(
        "sh -c \"'{browser}' --new-window %s\"",
        "sh -c '\"{browser}\" --new-window %s'",
        "sh -c \"exec \\\"{browser}\\\" --new-window \\\"%s\\\"\"",
        "sh -c \"'{browser}' --new-window '%s'\"",
        "sh -c \"'{browser}' --new-window %s #%s\"",
        // Lines that read the site a second time.
        "sh -c \"eval \\\"'{browser}'\\\" --new-window %s\"",
        "sh -c \"sh -c \\\"'{browser}' --new-window %s\\\"\"",
        "sh -c \"'{browser}' --new-window \\\"$(echo %s)\\\"\"",
        "bash -c \"'{browser}' --new-window $'%s'\"",
        "bash -c \"x=%s; (( 1 )) && '{browser}' --new-window \\\"$x\\\"\"",
        // A here-document and a continued line before the browser.
        "sh -c \"cat <<EOF >/dev/null\nit's %s\nEOF\n'{browser}' --new-window %s\"",
        "sh -c \"true \\\\\n# it's a note\n'{browser}' --new-window %s\""));

class PlainBrowserEntry : public ::testing::TestWithParam<const char*> {};

// A code that is an argument of its own, outside any quotes, as the desktop
// wants it: the site arrives as it is; a comment in the line drops its code.
TEST_P(PlainBrowserEntry, GetsEachSiteWhole) {
    for (const std::string& site : hostileSites()) {
        SCOPED_TRACE(site);
        fs::remove(desktop->argumentsFile());
        runToItsEnd(korvalis::BrowserProcess(withBrowser(GetParam()), site));
        EXPECT_EQ(recordedArguments(), (std::vector<std::string>{"--new-window", site}));
    }
}

INSTANTIATE_TEST_SUITE_P(CodeOfItsOwn, PlainBrowserEntry,
                         ::testing::Values("'{browser}' --new-window %s",
                                           "'{browser}' --new-window %s #%s"));

TEST(ShellBrowser, AnOptionThatHoldsTheCodeGetsTheAddress) {
    const std::string path = (desktop->root() / "help pages" / "it's; $(id) 100%.html").string();
    for (const auto& [site, address] : {std::pair{hostileSites().front(), hostileSites().front()},
                                        std::pair{path, "file://" + path}}) {
        SCOPED_TRACE(site);
        fs::remove(desktop->argumentsFile());
        runToItsEnd(korvalis::BrowserProcess(withBrowser("'{browser}' --site=%s"), site));
        const std::vector<std::string> arguments = recordedArguments();
        ASSERT_EQ(arguments.size(), 1u);
        ASSERT_TRUE(arguments[0].starts_with("--site="));
        EXPECT_TRUE(isInertFormOf(arguments[0].substr(7), address));
    }
}

// The code alone as a shell's line: the shell gets the address, which runs
// nothing of the site.
TEST(ShellBrowser, ACodeThatIsTheShellsWholeLineGetsTheAddress) {
    for (const char* command : {"sh -c %s", "bash -lc %s"}) {
        for (const std::string& site : hostileSites()) {
            SCOPED_TRACE(std::string(command) + " " + site);
            fs::remove(marker());
            const korvalis::ProcessStart start = korvalis::BrowserProcess(command, site);
            ASSERT_EQ(start.arguments.size(), 2u);
            EXPECT_TRUE(isInertFormOf(start.arguments[1], site));
            runToItsEnd(start);
            EXPECT_FALSE(fs::exists(marker()));
        }
    }
}

// A site read as an option, or started as the program, is refused.
TEST(ShellBrowser, ASiteThatWouldBeAnOptionOrTheProgramIsRefused) {
    EXPECT_THROW(korvalis::BrowserProcess(withBrowser("'{browser}' --new-window %s"),
                                          "--proxy-server=evil:1"),
                 std::runtime_error);
    EXPECT_THROW(korvalis::BrowserProcess("%s --new-window", "http://x/"), std::runtime_error);
    EXPECT_NO_THROW(korvalis::BrowserProcess(withBrowser("'{browser}' %s"), "http://x/-y"));
}

TEST(ShellBrowser, TheRegisteredShellEntryGetsTheSiteAsOneAddress) {
    fs::remove(marker());
    fs::remove(desktop->argumentsFile());
    korvalis::SetProcessStarter(runToItsEnd);
    const std::string site = "http://x/a;echo INJECTED > '" + marker().string() + "'";

    EXPECT_TRUE(korvalis::OpenBrowser(site));
    korvalis::SetProcessStarter(nullptr);

    const std::vector<std::string> arguments = recordedArguments();
    ASSERT_EQ(arguments.size(), 2u);
    EXPECT_EQ(arguments[0], "--new-window");
    EXPECT_TRUE(isInertFormOf(arguments[1], site));
    EXPECT_FALSE(fs::exists(marker()));
}

}  // namespace
