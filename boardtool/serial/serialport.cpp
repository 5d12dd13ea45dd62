/*
 * Opens serial devices raw at 9600 baud, writes bytes with bounded waits, and lists which tty
 * devices open. SerialPort owns one descriptor: open() sets the line up with setUpLine, send()
 * loops over write and waits for room on a full buffer, then drain bounds the wait for the line to
 * empty. report() stores errno in lastError_. DevicePath turns a COM name into a ttyS path, and
 * ProbePorts and SendBootCommand each use short-lived ports.
 */
#include "serial/serialport.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <thread>

namespace serial {

namespace {

// COM1 to COM255 map onto ttyS0 to ttyS254.
constexpr int kLowestComNumber = 1;
constexpr int kHighestComNumber = 255;

// Probe order; a board's virtual COM port usually is a ttyACM device.
constexpr std::array<std::string_view, 3> kDeviceGroups{"ttyS", "ttyUSB", "ttyACM"};

// Clears the size, parity, two-stop-bit and hardware-flow flags before setting CS8, so the line
// ends up 8N1 with no flow control, and CLOCAL ignores the modem lines. A descriptor that is no
// terminal fails at tcgetattr.
bool setUpLine(int fd) {
    termios line{};
    if (tcgetattr(fd, &line) != 0) return false;
    cfmakeraw(&line);
    line.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    line.c_iflag &= ~(IXON | IXOFF | IXANY);
    return cfsetispeed(&line, B9600) == 0 && cfsetospeed(&line, B9600) == 0 &&
           tcsetattr(fd, TCSANOW, &line) == 0;
}

bool waitWritable(int fd) {
    pollfd entry{fd, POLLOUT, 0};
    int ready;
    do {
        ready = poll(&entry, 1, kWriteTimeoutMs);
    } while (ready < 0 && errno == EINTR);
    // A timeout leaves errno untouched, so ETIMEDOUT is set here for report() to record instead of
    // a stale value.
    if (ready == 0) errno = ETIMEDOUT;
    return ready > 0;
}

// Waits until the line has sent what was written, but no longer than a
// write may wait: a virtual port whose firmware stops reading must not
// hold the window for good. What is left is then dropped.
bool drain(int fd) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    for (;;) {
        int pending = 0;
        // Where the queue size cannot be asked, this falls back to tcdrain, which has no deadline.
        if (ioctl(fd, TIOCOUTQ, &pending) != 0) {
            int result;
            do {
                result = tcdrain(fd);
            } while (result != 0 && errno == EINTR);
            return result == 0;
        }
        if (pending == 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) {
            // Discards the unsent bytes before reporting the timeout.
            tcflush(fd, TCOFLUSH);
            errno = ETIMEDOUT;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::optional<std::uint64_t> decimal(std::string_view digits) {
    std::uint64_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto result = std::from_chars(digits.data(), end, value);
    // Empty text, a value beyond uint64 or any trailing non-digit gives nullopt; for example "12a"
    // fails because ptr stops before end.
    if (digits.empty() || result.ec != std::errc{} || result.ptr != end) return std::nullopt;
    return value;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

struct Candidate {
    std::size_t group;
    std::uint64_t number;
    std::string path;

    // Groups sort in kDeviceGroups order, then by number, so ttyUSB10 comes after ttyUSB2.
    bool operator<(const Candidate& other) const {
        return group != other.group ? group < other.group : number < other.number;
    }
};

// A device named group prefix and a number, such as ttyUSB3.
std::optional<Candidate> candidate(const std::filesystem::path& entry) {
    const std::string name = entry.filename().string();
    for (std::size_t group = 0; group < kDeviceGroups.size(); ++group) {
        const std::string_view prefix = kDeviceGroups[group];
        // A bare prefix such as ttyS, or a suffix with letters, fails decimal and is skipped.
        if (!name.starts_with(prefix)) continue;
        if (const auto number = decimal(std::string_view(name).substr(prefix.size())))
            return Candidate{group, *number, entry.string()};
    }
    return std::nullopt;
}

std::vector<Candidate> candidates(const std::string& deviceDir) {
    std::vector<Candidate> found;
    std::error_code error;
    // An unreadable directory or a failing step ends the scan with what was found so far, without
    // throwing.
    for (std::filesystem::directory_iterator entry(deviceDir, error), end; !error && entry != end;
         entry.increment(error)) {
        if (auto device = candidate(entry->path())) found.push_back(std::move(*device));
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

SerialPort::~SerialPort() { close(); }

// Opened without blocking, so that a device waiting for its carrier or
// hanging in its driver cannot stall the caller, and without becoming our
// controlling terminal.
bool SerialPort::open(const std::string& device) {
    close();
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // report runs before close, so lastError keeps the errno of the failing open or setup step.
    const bool opened = report(fd_ >= 0 && setUpLine(fd_));
    if (!opened) close();
    return opened;
}

bool SerialPort::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        // A full buffer on the non-blocking descriptor waits up to kWriteTimeoutMs for room, then
        // retries; a zero-byte write or any other error fails.
        if (written < 0 && errno == EAGAIN && waitWritable(fd_)) continue;
        return report(false);
    }
    return report(drain(fd_));
}

void SerialPort::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool SerialPort::report(bool succeeded) {
    // A failure with errno at 0 is recorded as EIO, so lastError is never 0 after a failure.
    lastError_ = succeeded ? 0 : (errno != 0 ? errno : EIO);
    return succeeded;
}

std::string DevicePath(std::string_view portName, const std::string& deviceDir) {
    constexpr std::string_view kComPrefix = "COM";
    if (!startsWithIgnoringCase(portName, kComPrefix)) return std::string(portName);
    const auto number = decimal(portName.substr(kComPrefix.size()));
    if (!number || *number < kLowestComNumber || *number > kHighestComNumber)
        return std::string(portName);
    // COM numbers count from 1 and ttyS from 0, so com3 becomes /dev/ttyS2.
    return (std::filesystem::path(deviceDir) / ("ttyS" + std::to_string(*number - 1))).string();
}

std::vector<std::string> ProbePorts(const std::string& deviceDir) {
    std::vector<std::string> ports;
    for (const Candidate& device : candidates(deviceDir)) {
        SerialPort port;
        // Each port closes as it leaves scope at the end of its iteration.
        if (port.open(device.path)) ports.push_back(device.path);
    }
    return ports;
}

bool SendBootCommand(std::string_view portName, const std::string& deviceDir) {
    SerialPort port;
    return port.open(DevicePath(portName, deviceDir)) && port.send(BOOT_COMMAND);
}

}  // namespace serial
