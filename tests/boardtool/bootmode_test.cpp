// The COM-port boot-mode dialog over a pseudo-terminal standing in for the
// board's virtual serial port.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <QComboBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "boardtoolenvironment.h"
#include "boardtoolforms.h"
#include "guitest.h"
#include "libusb.h"
#include "world.h"

namespace {

// The far end of a pseudo-terminal: what the dialog writes arrives here.
class Pty {
public:
    // Opens a fresh pseudo-terminal pair; the master end is kept here, and the slave's path is
    // what the dialog is given as a port.
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master_);
        unlockpt(master_);
        slave_ = ptsname(master_);
        // Hold the slave open so the line keeps its settings between opens.
        keep_ = open(slave_.c_str(), O_RDWR | O_NOCTTY);
    }
    // Closes the held slave descriptor and then the master, which ends the pseudo-terminal.
    ~Pty() {
        close(keep_);
        close(master_);
    }
    const std::string& slave() const { return slave_; }

    // Reads until no byte arrives for 100 ms, so a command written in several pieces, such as
    // "boot\r\r", comes back joined as one string; it returns empty if nothing was written.
    std::string received() {
        std::string out;
        char buffer[64];
        while (poll(std::array<pollfd, 1>{{{master_, POLLIN, 0}}}.data(), 1, 100) > 0) {
            const ssize_t n = read(master_, buffer, sizeof buffer);
            // A read error or end of file ends the drain, keeping what was read so far.
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    int master_;
    int keep_;
    std::string slave_;
};

class BootModeDialog : public ::testing::Test {
protected:
    // Points the dialog at a temporary device directory where ttyS0 links to the pty and ttyS3
    // links to a missing path, and records each requested sleep instead of sleeping.
    void SetUp() override {
        guitest::app();
        libusb::LoadDLL();
        forms = createBoardToolForms();
        dialog().deviceDir = devices.path().string();
        dialog().sleepFor = [this](int ms) { waits.push_back(ms); };
        std::filesystem::create_symlink(pty.slave(), devices.path() / "ttyS0");
        std::filesystem::create_symlink("/nonexistent", devices.path() / "ttyS3");
    }

    TfBringDeviceToBootmode& dialog() { return forms->bringDeviceToBootmode; }
    // Counts how often the simulated USB world was asked to find devices.
    std::uint32_t scans() { return world.apiCalls(simusb::Api::FindDevices); }

    BoardToolEnvironment environment;
    simusb::World world;
    guitest::TempDir devices;
    Pty pty;
    std::unique_ptr<BoardToolForms> forms;
    std::vector<int> waits;
};

// Only ttyS0 is listed, because the ttyS3 link leads nowhere; the refresh also clears the typed
// text.
TEST_F(BootModeDialog, RefreshListsThePortsThatOpenAndClearsTheText) {
    dialog().cbPort->setEditText("typed");
    dialog().bRefreshListClick();
    ASSERT_EQ(dialog().cbPort->count(), 1);
    EXPECT_EQ(dialog().cbPort->itemText(0).toStdString(), (devices.path() / "ttyS0").string());
    EXPECT_EQ(dialog().cbPort->currentText(), "");
    const std::uint32_t before = scans();
    dialog().bOKClick();
    EXPECT_EQ(pty.received(), "") << "OK right after a refresh names no port";
    EXPECT_EQ(scans(), before + 1);
}

TEST_F(BootModeDialog, OkSendsTheCommandWaitsAndScans) {
    // COM1 reaches the pty through the ttyS0 link, so COM numbers count from one against ttyS from
    // zero.
    for (const QString& name : {QString("COM1"), QString::fromStdString(pty.slave())}) {
        SCOPED_TRACE(name.toStdString());
        waits.clear();
        const std::uint32_t before = scans();
        dialog().cbPort->setEditText(name);
        dialog().bOKClick();
        EXPECT_EQ(pty.received(), std::string("boot\r\r"));
        // One wait of 2500 ms is expected between sending the command and scanning.
        EXPECT_EQ(waits, (std::vector<int>{2500}));
        EXPECT_EQ(scans(), before + 1);
        EXPECT_EQ(dialog().result(), QDialog::Accepted);
    }
}

TEST_F(BootModeDialog, APortThatDoesNotOpenStillWaitsAndScans) {
    // COM4 maps onto the broken ttyS3 link; the empty name and the missing path do not open
    // either.
    for (const QString& name : {QString("COM4"), QString(""), QString("/nonexistent/tty")}) {
        SCOPED_TRACE(name.toStdString());
        waits.clear();
        const std::uint32_t before = scans();
        dialog().cbPort->setEditText(name);
        dialog().bOKClick();
        EXPECT_EQ(waits, (std::vector<int>{2500}));
        EXPECT_EQ(scans(), before + 1);
    }
    EXPECT_EQ(pty.received(), "");
}

// Abort must leave the port, the waits and the scan count untouched.
TEST_F(BootModeDialog, AbortSendsNothingAndDoesNotScan) {
    const std::uint32_t before = scans();
    dialog().cbPort->setEditText("COM1");
    dialog().bAbortClick();
    EXPECT_EQ(pty.received(), "");
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(scans(), before);
    EXPECT_EQ(dialog().result(), QDialog::Rejected);
}

}  // namespace
