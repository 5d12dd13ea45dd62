// A desktop of its own for the tests of the browser start.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "test_support.h"

namespace testsupport {

// A desktop of its own: a fake browser in a folder whose name holds a blank,
// registered as the default program for three content types, and the shared
// MIME database so that file endings map to those types. GIO reads the
// setting once per process, so it is made once, before the first test; the
// Exec line for ".html" files is the test program's, "{browser}" standing
// for the fake browser's path.
class FakeDesktop : public ::testing::Environment {
public:
    explicit FakeDesktop(std::string htmlExec) : htmlExec_(std::move(htmlExec)) {}

    void SetUp() override {
        root_ = std::make_unique<TempDir>();
        const std::filesystem::path data = root_->path() / "data";
        const std::filesystem::path config = root_->path() / "config";
        const std::filesystem::path system = root_->path() / "system";
        std::filesystem::create_directories(system);
        std::filesystem::create_directory_symlink("/usr/share/mime", system / "mime");
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_DATA_DIRS", system.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root_->path() / "no-system-config").c_str(), 1);
        unsetenv("XDG_CURRENT_DESKTOP");

        writeBrowser("/bin/sh");
        const std::string browser = "\"" + browserPath().string() + "\"";
        std::string htmlExec = htmlExec_;
        htmlExec.replace(htmlExec.find("{browser}"), 9, browserPath().string());
        addApplication(data, "fake-html", "text/html", htmlExec);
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

    const std::filesystem::path& root() const { return root_->path(); }
    std::filesystem::path browserPath() const { return root() / "Fake Browser" / "browse"; }
    std::filesystem::path argumentsFile() const { return root() / "Fake Browser" / "arguments"; }

    // Records its arguments, each ended by a zero byte, and renames the file
    // into place only when it is complete.
    void writeBrowser(const std::string& interpreter) const {
        writeFile(browserPath(), "#!" + interpreter +
                                     "\n"
                                     "out=\"$(dirname \"$0\")/arguments\"\n"
                                     "printf '%s\\0' \"$@\" > \"$out.part\" && mv \"$out.part\" "
                                     "\"$out\"\n");
        std::filesystem::permissions(browserPath(), std::filesystem::perms::owner_all);
    }

private:
    static void addApplication(const std::filesystem::path& data, const std::string& id, const std::string& type,
                               const std::string& exec) {
        writeFile(data / "applications" / (id + ".desktop"),
                  "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" + exec +
                      "\nMimeType=" + type + ";\n");
    }

    std::string htmlExec_;
    std::unique_ptr<TempDir> root_;
};

}  // namespace testsupport
