// What the board tool's pages for the application firmwares send and how
// they read the answers: the programmer firmware's option bytes, the
// USBasp mode's ISP clock and debug port, the I2C adapter's samples and the
// bit-banging adapter's outputs. Plain code; the pages only show the results.
//
// Every board action opens the board, sends its requests and closes it
// again; without a handle nothing is sent.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/boardprotocol.h"
#include "libusb.h"

namespace board {

// ---- Options of the programmer firmware, written through the bootloader

// EEPROM addresses of the option bytes.
inline constexpr std::uint8_t OPTION_ISP_SPEED = 0;
inline constexpr std::uint8_t OPTION_VERSION_MAJOR = 1;
inline constexpr std::uint8_t OPTION_VERSION_MINOR = 2;
inline constexpr std::uint8_t OPTION_PROTOCOL = 3;

// The firmware version the programmer reports: "major.minor", both parts
// non-empty hexadecimal digits of at most 32 bits, exactly one point.
struct SoftwareVersion {
    std::uint32_t major;
    std::uint32_t minor;
    friend bool operator==(const SoftwareVersion&, const SoftwareVersion&) = default;
};
std::optional<SoftwareVersion> parseSoftwareVersion(std::string_view text);

// One FUNC_WRITE_EEP request.
struct EepromWrite {
    std::uint8_t address;
    std::uint8_t data;
    constexpr std::uint16_t value() const { return eepromWriteValue(address, data); }
    friend bool operator==(const EepromWrite&, const EepromWrite&) = default;
};

// The four option writes in the order they go out: addresses 1, 2, 3, 0.
using ProgrammerOptionWrites = std::array<EepromWrite, 4>;

// The writes for a version text, the index of the chosen protocol (0
// STK500, 1 AVR910) and of the chosen ISP clock step (0 to 6); -1 is
// "nothing chosen". Every byte is the low 8 bits of its value, so nothing
// chosen sends 255 as the protocol and 1 as the clock. None when the version
// text is not valid (the page shows strInvalidSoftwareVersion and sends nothing).
std::optional<ProgrammerOptionWrites> programmerOptionWrites(std::string_view versionText,
                                                             int protocolIndex,
                                                             int ispSpeedIndex);

// What became of the four writes.
struct OptionWriteResult {
    bool opened = false;    // false: the board could not be opened, nothing was sent
    int result = 0;         // what usb_control_msg returned for the write that failed; 0: none failed
    std::string errorText;  // usb_strerror right after the failed open or write
    int taken = 0;          // the writes the board took, from the first on
    // Every write was taken.
    explicit operator bool() const { return opened && result == 0; }
};

// The options as the user sets them; the version is two of the bytes.
enum class ProgrammerOption { FirmwareVersion, Protocol, IspSpeed };
ProgrammerOption optionAt(std::uint8_t eepromAddress);

// Which options the board holds as they were sent, and which not, after
// the first `taken` of `writes` went in: an option counts as saved only
// once every byte of it was taken, since half a version is no version the
// user asked for. Each list in the order the writes go out.
struct SavedOptions {
    std::vector<ProgrammerOption> saved;
    std::vector<ProgrammerOption> notSaved;
};
SavedOptions savedOptions(const ProgrammerOptionWrites& writes, int taken);

// Opens the board and sends the four writes in order. A write the board
// does not take (any result but 0: a stall, a time-out, a board gone) ends
// the sequence there, as the bytes after it would land beside a byte that
// is missing; the caller shows the library's text and the result.
OptionWriteResult writeProgrammerOptions(libusb::PUSBDevice device,
                                         const ProgrammerOptionWrites& writes);

// ---- USBasp mode

// The seven ISP clock steps are offered as a list; the board tool numbers
// them from 2 ("1 khz") to 8 ("3 Mhz"), for FUNC_SET_ISP_SPEED and the
// clock option byte alike.
inline constexpr int kIspSpeedSteps = 7;
constexpr std::uint8_t ispSpeedStep(int index) { return static_cast<std::uint8_t>(index + 2); }

// Sends FUNC_SET_ISP_SPEED; true when the board set the step (result 0).
bool setIspSpeed(libusb::PUSBDevice device, std::uint8_t step);

// The debug port's rate from the text of the rate box: a decimal integer,
// optionally signed, of 32 bits; anything else is 9600. Only the low 16
// bits travel in the mode block.
inline constexpr std::uint16_t kDefaultDebugPortRate = 9600;
std::uint16_t debugPortRate(std::string_view text);
inline DebugPortBlock debugPortModeBlockFor(std::string_view rateText) {
    return debugPortModeBlock(debugPortRate(rateText));
}

// Sends FUNC_SET_DEBUGPORT_MODE; true when all seven bytes went out.
bool setDebugPortMode(libusb::PUSBDevice device, const DebugPortBlock& block);

// ---- The polls of the debug-port monitor and the I2C logger

// A tick of a poll reads while the board hands out full buffers, but at
// most this many of them, and no further read begins once the tick has
// run this long: the reads, and the showing of what they bring, run on the
// window's thread, and a board that never runs dry must not hold it. What
// is left waits for the next tick, which goes on where this one stopped.
// The last read may begin just before the limit; with it and the showing
// of what came, a tick holds the window for a few milliseconds more.
inline constexpr int kMaxReadsPerTick = 64;
inline constexpr std::chrono::milliseconds kPollTickTime{10};

// Where a tick takes its time from; tests hand in a clock of their own.
using PollClock = std::function<std::chrono::steady_clock::time_point()>;
inline std::chrono::steady_clock::time_point steadyNow() {
    return std::chrono::steady_clock::now();
}

// Takes the log lines of each read as soon as they are there, so that the
// time the window needs to show them counts against the tick as well.
using LineSink = std::function<void(const std::vector<std::string>&)>;

// The board hands out at most this many received bytes per read; a full
// read is followed by another at once.
inline constexpr int kDebugPortReadSize = 100;

// The lines the debug-port monitor adds for received bytes: one line per
// byte, holding the character with that byte's code (Latin-1), in UTF-8.
// A line feed is the end of its own line, so its line is empty; any other
// control character, which no font shows, is its name in angle brackets
// ("<NUL>", "<CR>", "<DEL>"; one of Latin-1's C1 controls its code, "<85>").
std::vector<std::string> debugPortLines(const std::uint8_t* bytes, std::size_t count);

// One tick of the debug-port monitor: reads until a read returns fewer
// than kDebugPortReadSize bytes (or fails) or the tick's limit is reached,
// and gives the lines to add, read by read to `add` or all at the end.
// True when the tick stopped at its limit after a full read: the board has
// more waiting.
bool readDebugPort(libusb::PUSBDevice device, const LineSink& add,
                   const PollClock& clock = steadyNow);
std::vector<std::string> readDebugPort(libusb::PUSBDevice device,
                                       const PollClock& clock = steadyNow);

// ---- I2C adapter

// Masks of the two bus lines in a sample byte; set means the line is high.
inline constexpr std::uint8_t SCL = 1;
inline constexpr std::uint8_t SDA = 2;
// Both lines high: the bus at rest, as the decoder takes it before its
// first sample.
inline constexpr std::uint8_t kI2cIdleSample = SCL | SDA;

// Samples per read: a full read is followed by another at once.
inline constexpr int kI2cReadSize = 254;

// Turns bus samples into the log's tokens: "s" start, "p" and a line feed
// stop, two upper-case hex digits a byte, "a" acknowledge, "n" none. Each
// sample is the state of the lines after a change. The decoder starts from
// both lines high with no bit counted; the samples of each read go on from
// the last one of the read before, bit count and byte included, so a byte
// split across reads is joined wherever the split falls.
class I2cDecoder {
public:
    // The text of one read.
    std::string decode(const std::uint8_t* samples, std::size_t count);
    // Back to both lines high with no bit counted.
    void restart();

private:
    int bitCounter_ = -1;
    std::uint8_t byte_ = 0;
    std::uint8_t previous_ = kI2cIdleSample;
};

// The I2C logger's reading, tick after tick. A tick reads until a read
// returns fewer than kI2cReadSize samples (or fails) or the tick's limit is
// reached, and gives one log line for every read that returned samples
// (empty when they held no token), read by read to `add` or all at the
// end. The decoder goes on from read to read and from tick to tick, short
// reads included: on a live bus a short read only means that the board
// has handed out all it held, and the bus goes on where it was. A read
// that fails, or a board that cannot be opened, may have lost samples:
// the next read starts afresh.
class I2cPoll {
public:
    // True when the tick stopped at its limit after a full read: the board
    // has more waiting.
    bool tick(libusb::PUSBDevice device, const LineSink& add, const PollClock& clock = steadyNow);
    std::vector<std::string> tick(libusb::PUSBDevice device, const PollClock& clock = steadyNow);
    // Another board: the next read starts afresh.
    void restart() { decoder_.restart(); }

private:
    I2cDecoder decoder_;
};

// ---- Bit-banging adapter

// The seven boxes "Bit 0" to "Bit 6"; box i drives output i. Bit 7 is 0.
using PortBitBoxes = std::array<bool, 7>;
std::uint8_t portBitsValue(const PortBitBoxes& boxes);

// Sends FUNC_SET_PORT_BITS; the adapter gives no result to examine.
// False when the board could not be opened: nothing was sent.
bool setPortBits(libusb::PUSBDevice device, std::uint8_t value);

}  // namespace board
