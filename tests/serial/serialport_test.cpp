#include "serial/serialport.h"
#include "tempdir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A pseudo-terminal standing in for a board's serial port. The test keeps
// the device side open too, so its line settings outlive the port under test.
class Pty {
public:
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master_, 0);
        EXPECT_EQ(grantpt(master_), 0);
        EXPECT_EQ(unlockpt(master_), 0);
        char name[128] = {};
        EXPECT_EQ(ptsname_r(master_, name, sizeof name), 0);
        path_ = name;
        device_ = ::open(name, O_RDWR | O_NOCTTY);
        EXPECT_GE(device_, 0);
    }
    ~Pty() {
        ::close(device_);
        ::close(master_);
    }

    const std::string& path() const { return path_; }
    int device() const { return device_; }

    // Everything the port wrote, up to the first quiet half second.
    std::string received() const {
        std::string bytes;
        pollfd entry{master_, POLLIN, 0};
        while (poll(&entry, 1, 500) > 0) {
            char buffer[64];
            const ssize_t count = ::read(master_, buffer, sizeof buffer);
            if (count <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(count));
        }
        return bytes;
    }

private:
    int master_ = -1;
    int device_ = -1;
    std::string path_;
};

using testsupport::TempDir;

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t openDescriptors() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

// Settings far from the wanted ones: cooked, 38400 7O2, both flow controls,
// and output processing that would turn a carriage return into a line feed.
void spoilLine(int fd) {
    termios line{};
    ASSERT_EQ(tcgetattr(fd, &line), 0);
    line.c_cflag = (line.c_cflag & ~CSIZE) | CS7 | PARENB | PARODD | CSTOPB | CRTSCTS;
    line.c_iflag |= IXON | IXOFF | IXANY | ICRNL;
    line.c_oflag |= OPOST | OCRNL | ONLCR;
    line.c_lflag |= ICANON | ECHO | ISIG;
    cfsetispeed(&line, B38400);
    cfsetospeed(&line, B38400);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &line), 0);
}

TEST(SerialPortTest, OpenSetsRaw9600EightNoneOneWithoutFlowControl) {
    Pty pty;
    spoilLine(pty.device());

    serial::SerialPort port;
    ASSERT_TRUE(port.open(pty.path()));
    EXPECT_EQ(port.lastError(), 0);

    termios line{};
    ASSERT_EQ(tcgetattr(pty.device(), &line), 0);
    EXPECT_EQ(cfgetospeed(&line), speed_t{B9600});
    EXPECT_EQ(cfgetispeed(&line), speed_t{B9600});
    EXPECT_EQ(line.c_cflag & CSIZE, tcflag_t{CS8});
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY | ICRNL), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);
}

TEST(SerialPortTest, BootCommandArrivesAsExactlySixBytes) {
    Pty pty;
    spoilLine(pty.device());

    ASSERT_TRUE(serial::SendBootCommand(pty.path()));
    EXPECT_EQ(pty.received(), std::string("boot\r\r"));
}

TEST(SerialPortTest, ComNameReachesTheMappedDevice) {
    Pty pty;
    TempDir dir;
    fs::create_symlink(pty.path(), dir.path() / "ttyS2");

    ASSERT_TRUE(serial::SendBootCommand("COM3", dir.str()));
    EXPECT_EQ(pty.received(), "boot\r\r");
}

TEST(SerialPortTest, NothingIsWrittenToAPortThatIsNoTerminal) {
    TempDir dir;
    const fs::path file = dir.path() / "ttyS0";
    writeFile(file, "");

    serial::SerialPort port;
    EXPECT_FALSE(port.open(file.string()));
    EXPECT_EQ(port.lastError(), ENOTTY);
    EXPECT_FALSE(port.isOpen());

    EXPECT_FALSE(serial::SendBootCommand(file.string()));
    EXPECT_FALSE(serial::SendBootCommand("COM1", dir.str()));
    EXPECT_EQ(readFile(file), "");
}

TEST(SerialPortTest, EmptyOrMissingPortNameSendsNothing) {
    EXPECT_FALSE(serial::SendBootCommand(""));
    serial::SerialPort port;
    EXPECT_FALSE(port.open("/nonexistent/ttyACM0"));
    EXPECT_EQ(port.lastError(), ENOENT);
}

TEST(SerialPortTest, NoDescriptorStaysOpen) {
    Pty pty;
    TempDir dir;
    fs::create_symlink(pty.path(), dir.path() / "ttyACM0");
    writeFile(dir.path() / "ttyS0", "");
    const std::size_t before = openDescriptors();

    serial::ProbePorts(dir.str());
    serial::SendBootCommand(pty.path());
    serial::SendBootCommand("COM1", dir.str());
    pty.received();

    EXPECT_EQ(openDescriptors(), before);
}

TEST(SerialProbeTest, ListsOnlyTheSerialDevicesThatOpenInGroupAndNumberOrder) {
    Pty first, second, third, unnamed;
    TempDir dir;
    fs::create_symlink(third.path(), dir.path() / "ttyACM0");
    fs::create_symlink(second.path(), dir.path() / "ttyS10");
    fs::create_symlink(first.path(), dir.path() / "ttyS2");
    fs::create_symlink(unnamed.path(), dir.path() / "console");
    fs::create_symlink(dir.path() / "gone", dir.path() / "ttyUSB1");
    fs::create_symlink(first.path(), dir.path() / "ttySx");
    writeFile(dir.path() / "ttyUSB0", "not a device");
    ASSERT_EQ(mkfifo((dir.path() / "ttyS3").c_str(), 0600), 0);

    const std::vector<std::string> expected{
        (dir.path() / "ttyS2").string(),
        (dir.path() / "ttyS10").string(),
        (dir.path() / "ttyACM0").string(),
    };
    EXPECT_EQ(serial::ProbePorts(dir.str()), expected);
}

TEST(SerialProbeTest, FolderWithoutDevicesGivesAnEmptyList) {
    TempDir dir;
    writeFile(dir.path() / "ttyS0", "");
    EXPECT_TRUE(serial::ProbePorts(dir.str()).empty());
    EXPECT_TRUE(serial::ProbePorts((dir.path() / "missing").string()).empty());
}

struct PortNameCase {
    const char* typed;
    const char* device;
};

void PrintTo(const PortNameCase& c, std::ostream* out) { *out << '"' << c.typed << '"'; }

class PortNameTest : public ::testing::TestWithParam<PortNameCase> {};

TEST_P(PortNameTest, MapsComNamesAndKeepsEverythingElse) {
    EXPECT_EQ(serial::DevicePath(GetParam().typed, "/devices"), GetParam().device);
}

INSTANTIATE_TEST_SUITE_P(
    Names, PortNameTest,
    ::testing::Values(PortNameCase{"COM1", "/devices/ttyS0"},
                      PortNameCase{"com4", "/devices/ttyS3"},
                      PortNameCase{"Com12", "/devices/ttyS11"},
                      PortNameCase{"COM255", "/devices/ttyS254"}, PortNameCase{"COM0", "COM0"},
                      PortNameCase{"COM256", "COM256"}, PortNameCase{"COM", "COM"},
                      PortNameCase{"COM1a", "COM1a"}, PortNameCase{"COM 1", "COM 1"},
                      PortNameCase{"COM-1", "COM-1"}, PortNameCase{"COM+1", "COM+1"},
                      PortNameCase{"/dev/ttyACM0", "/dev/ttyACM0"},
                      PortNameCase{"ttyUSB0", "ttyUSB0"}, PortNameCase{"", ""}));

}  // namespace
