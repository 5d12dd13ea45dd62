#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "test_support.h"
#include "platform/utils.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::writeFile;

// A desktop of its own: a fake browser in a folder whose name holds a blank,
// registered as the default program for three content types, and the shared
// MIME database so that file endings map to those types. GIO reads the
// setting once per process, so it is made once, before the first test.
class FakeDesktop : public ::testing::Environment {
public:
    void SetUp() override {
        root_ = std::make_unique<TempDir>();
        const fs::path data = root_->path() / "data";
        const fs::path config = root_->path() / "config";
        const fs::path system = root_->path() / "system";
        fs::create_directories(system);
        fs::create_directory_symlink("/usr/share/mime", system / "mime");
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_DATA_DIRS", system.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root_->path() / "no-system-config").c_str(), 1);
        unsetenv("XDG_CURRENT_DESKTOP");

        writeBrowser("/bin/sh");
        const std::string browser = "\"" + browserPath().string() + "\"";
        addApplication(data, "fake-html", "text/html", browser + " --new-window %u");
        addApplication(data, "fake-xhtml", "application/xhtml+xml",
                       browser + " --profile 100%% %U %i");
        addApplication(data, "fake-svg", "image/svg+xml", browser);
        writeFile(config / "mimeapps.list",
                  "[Default Applications]\n"
                  "text/html=fake-html.desktop\n"
                  "application/xhtml+xml=fake-xhtml.desktop\n"
                  "image/svg+xml=fake-svg.desktop\n");
    }

    void TearDown() override { root_.reset(); }

    const fs::path& root() const { return root_->path(); }
    fs::path browserPath() const { return root() / "Fake Browser" / "browse"; }
    fs::path argumentsFile() const { return root() / "Fake Browser" / "arguments"; }

    // Records its arguments, each ended by a zero byte, and renames the file
    // into place only when it is complete.
    void writeBrowser(const std::string& interpreter) const {
        writeFile(browserPath(), "#!" + interpreter +
                                     "\n"
                                     "out=\"$(dirname \"$0\")/arguments\"\n"
                                     "printf '%s\\0' \"$@\" > \"$out.part\" && mv \"$out.part\" "
                                     "\"$out\"\n");
        fs::permissions(browserPath(), fs::perms::owner_all);
    }

private:
    static void addApplication(const fs::path& data, const std::string& id, const std::string& type,
                               const std::string& exec) {
        writeFile(data / "applications" / (id + ".desktop"),
                  "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" + exec +
                      "\nMimeType=" + type + ";\n");
    }

    std::unique_ptr<TempDir> root_;
};

FakeDesktop* const desktop =
    static_cast<FakeDesktop*>(::testing::AddGlobalTestEnvironment(new FakeDesktop));

class BrowserTest : public ::testing::Test {
protected:
    void TearDown() override {
        korvalis::SetProcessStarter(nullptr);
        desktop->writeBrowser("/bin/sh");
    }

    // A help file whose name a shell would read as several commands.
    static std::string awkwardSite() {
        return (desktop->root() / "help pages" / "it's \"quoted\"; rm -rf x; $(id) `id` %s.html")
            .string();
    }
};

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

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.extension; }

class RegisteredCommandTest : public BrowserTest,
                              public ::testing::WithParamInterface<CommandCase> {};

TEST_P(RegisteredCommandTest, FileCodesBecomePercentS) {
    EXPECT_EQ(korvalis::GetProcessForExtension(korvalis::piOpen, GetParam().extension),
              "\"" + desktop->browserPath().string() + "\"" + GetParam().arguments);
}

INSTANTIATE_TEST_SUITE_P(Types, RegisteredCommandTest,
                         ::testing::Values(CommandCase{"html", " --new-window %s"},
                                           CommandCase{"htm", " --new-window %s"},
                                           CommandCase{"xhtml", " --profile 100% %s"},
                                           CommandCase{"svg", " %s"}));

TEST_F(BrowserTest, UnknownEndingOrPrintGivesNoCommand) {
    EXPECT_EQ(korvalis::GetProcessForExtension(korvalis::piOpen, "qqzz"), "");
    EXPECT_EQ(korvalis::GetProcessForExtension(korvalis::piOpen, ""), "");
    EXPECT_EQ(korvalis::GetProcessForExtension(korvalis::piPrint, "html"), "");
}

TEST_F(BrowserTest, SiteIsOneArgumentWhateverItsCharacters) {
    std::vector<korvalis::ProcessStart> started;
    korvalis::SetProcessStarter(
        [&](const korvalis::ProcessStart& start) { started.push_back(start); });

    EXPECT_TRUE(korvalis::OpenBrowser(awkwardSite()));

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
    EXPECT_THROW(korvalis::OpenBrowser(awkwardSite()), std::runtime_error);
}

}  // namespace
