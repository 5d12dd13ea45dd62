// An installed copy of both programs, started from its prefix against the
// simulated world.
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "board/boardprotocol.h"
#include "guitest.h"
#include "world.h"

namespace {

namespace fs = std::filesystem;

// The installation runs once for the suite. SetUpTestSuite installs the build into a temporary
// prefix and records whether it worked. Each test's SetUp then fails with the installer's output,
// so a broken install shows up in every test instead of only in the setup.
class InstalledPrograms : public testing::Test {
protected:
    static void SetUpTestSuite() {
        guitest::app();
        // This is kept on the heap so that one folder lasts across all tests of the suite.
        // TearDownTestSuite deletes it.
        prefix_ = new guitest::TempDir;
        QProcess install;
        install.start(QStringLiteral("cmake"),
                      {QStringLiteral("--install"), QStringLiteral(KORVALIS_BUILD_DIR),
                       QStringLiteral("--prefix"), prefix_->qpath()});
        // The install may take up to 120000 ms. If it times out, the assert only leaves this
        // function: installed_ stays false, and each test reports it.
        ASSERT_TRUE(install.waitForFinished(120000));
        // Standard output and standard error are joined so that the failure message shows both.
        installOutput_ = install.readAllStandardOutput().toStdString() +
                         install.readAllStandardError().toStdString();
        // The exit code only counts for a normal exit, which is why both the exit status and the
        // code are checked.
        installed_ = install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0;
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(installed_) << installOutput_; }

    static fs::path prefix() { return prefix_->path(); }
    // The programs and their data folders are installed here, while bin holds the launchers.
    static fs::path programDir() { return prefix() / "lib" / "korvalis"; }

    // Starts an installed launcher with a settings folder of the test's own.
    void start(QProcess& program, const char* launcher) {
        // The copied environment changes only XDG_CONFIG_HOME, so whatever settings the program
        // writes go into this fixture's own folder and not the user's.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.qpath());
        program.setProcessEnvironment(env);
        program.setProgram(QString::fromStdString((prefix() / "bin" / launcher).string()));
        program.start();
        ASSERT_TRUE(program.waitForStarted());
    }
    static void stop(QProcess& program) {
        // The wait makes sure the process has ended before the QProcess object goes out of scope.
        program.kill();
        program.waitForFinished();
    }

    // A new settings folder is made for each test, since each test builds its own fixture object.
    guitest::TempDir home_;

private:
    // This is shared by all tests of the suite and lives from SetUpTestSuite to TearDownTestSuite.
    static guitest::TempDir* prefix_;
    // Stays false until an install has finished with a normal exit and code 0.
    static bool installed_;
    static std::string installOutput_;
};

guitest::TempDir* InstalledPrograms::prefix_ = nullptr;
bool InstalledPrograms::installed_ = false;
std::string InstalledPrograms::installOutput_;

TEST_F(InstalledPrograms, HaveTheirFoldersBesideThemAndLaunchersOnThePath) {
    for (const char* name : {"tessaro", "varnholt"}) {
        EXPECT_TRUE(fs::is_regular_file(programDir() / name)) << name;
        // canonical follows the links, so each launcher in bin must lead to the same file as the
        // program in lib/korvalis.
        EXPECT_EQ(fs::canonical(prefix() / "bin" / name), fs::canonical(programDir() / name));
    }
    for (const char* folder : {"data", "help", "languages", "progdata", "tools"}) {
        EXPECT_TRUE(fs::is_directory(programDir() / folder)) << folder;
    }
    EXPECT_TRUE(fs::is_regular_file(programDir() / "Changes.txt"));
    EXPECT_TRUE(fs::is_regular_file(programDir() / "progdata" / "m8.xml"));
    // The link resolves to an avrdude that runs.
    QProcess avrdude;
    avrdude.start(QString::fromStdString((programDir() / "tools" / "avrdude").string()),
                  {QStringLiteral("-?")});
    ASSERT_TRUE(avrdude.waitForFinished(20000));
    // avrdude prints its usage text on standard error, so finding that text shows the tool really
    // ran.
    EXPECT_NE(avrdude.readAllStandardError().indexOf("Usage: avrdude"), -1);
}

TEST_F(InstalledPrograms, CarryValidDesktopEntriesAndIcons) {
    for (const char* name : {"korvalis-tessaro", "korvalis-varnholt"}) {
        const fs::path entry = prefix() / "share" / "applications" / (std::string(name) + ".desktop");
        QProcess validate;
        // The validator exits with 0 for a valid entry and prints its complaints on standard
        // output, which the check shows on failure.
        validate.start(QStringLiteral("desktop-file-validate"),
                       {QString::fromStdString(entry.string())});
        ASSERT_TRUE(validate.waitForFinished(20000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
        EXPECT_TRUE(fs::is_regular_file(prefix() / "share" / "icons" / "hicolor" / "scalable" /
                                        "apps" / (std::string(name) + ".svg")));
    }
}

TEST_F(InstalledPrograms, TessaroListsTheBoardsOfTheWorld) {
    simusb::World world;
    // The id selects this device's transfers in the world's record.
    const int id = world.addBootloader(13, 128);
    QProcess program;
    start(program, "tessaro");
    // Polls for up to 20000 ms until the device has received a FUNC_TYPE request, which shows that
    // the program found the board and queried it.
    const bool asked = guitest::waitUntil([&] {
        for (const auto& t : world.transfers(id)) {
            if (t.request == board::FUNC_TYPE) return true;
        }
        return false;
    }, 20000);
    // The program is stopped before the check, so it is ended whether the check passes or not.
    stop(program);
    EXPECT_TRUE(asked);
}

TEST_F(InstalledPrograms, VarnholtProbesTheTargetThroughTheProgrammer) {
    simusb::World world;
    // The probe is looked for among this programmer's recorded transfers.
    const int id = world.addProgrammer();
    QProcess program;
    start(program, "varnholt");
    // The third signature byte is read once a speed was found that the
    // target answers at.
    const bool probed = guitest::waitUntil([&] {
        for (const auto& t : world.transfers(id)) {
            // Index 2 counts from zero, so it asks for the third signature byte.
            if (t.request == 3 && t.value == 0x30 && t.index == 2) return true;
        }
        return false;
    }, 20000);
    stop(program);
    EXPECT_TRUE(probed);
}

}  // namespace
