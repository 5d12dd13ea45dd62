// The serial ports through which a board with a virtual COM port firmware
// is told to restart into its bootloader.
//
// Every port is driven raw at 9600 baud, 8 data bits, no parity, one stop
// bit, without software or hardware flow control. No port stays open longer
// than the call that opened it.
//
// Port names: a name is a device path and used as typed, except "COMn"
// (any case, n from 1 to 255), which names the n-th standard serial port,
// /dev/ttyS<n-1>, as COM1 is /dev/ttyS0 on Linux.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace serial {

inline constexpr const char* kDeviceDir = "/dev";

// "boot" and two carriage returns, without a line feed.
inline constexpr std::string_view BOOT_COMMAND{"boot\r\r", 6};

// How long the board may take to leave the bus and come back in its
// bootloader before the boards are scanned again.
inline constexpr int kBootModeRestartWaitMs = 2500;

// How long a write may wait for room in the driver's buffer.
inline constexpr int kWriteTimeoutMs = 2000;

// One serial port, open from open() until close() or destruction.
class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the device and sets the line up. Fails, leaving the port closed,
    // for a device that does not open or is no terminal.
    bool open(const std::string& device);

    // Writes every byte and waits until the line has sent them.
    bool send(std::string_view bytes);

    void close();
    bool isOpen() const { return fd_ >= 0; }

    // errno of the last step that failed; 0 after a successful one.
    int lastError() const { return lastError_; }

private:
    // Records the outcome in lastError() and passes it on.
    bool report(bool succeeded);

    int fd_ = -1;
    int lastError_ = 0;
};

// The device that a typed or picked port name stands for (see above);
// `deviceDir` is where the ttyS devices live.
std::string DevicePath(std::string_view portName, const std::string& deviceDir = kDeviceDir);

// The serial devices in `deviceDir` that open at this moment, as paths:
// ttyS*, then ttyUSB*, then ttyACM*, each group by number.
std::vector<std::string> ProbePorts(const std::string& deviceDir = kDeviceDir);

// Sends BOOT_COMMAND to the named port. False, with nothing sent, when the
// port does not open.
bool SendBootCommand(std::string_view portName, const std::string& deviceDir = kDeviceDir);

}  // namespace serial
