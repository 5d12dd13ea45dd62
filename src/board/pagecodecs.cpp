#include "board/pagecodecs.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace board {
namespace {

// Digits 0-9, A-F, a-f only, not empty, at most 32 bits of value (leading
// zeros do not count against it).
std::optional<std::uint32_t> parseHexPart(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// The board is open for the length of one action.
class OpenBoard {
public:
    explicit OpenBoard(libusb::PUSBDevice device)
        : handle_(device != nullptr ? libusb::usb_open(device) : nullptr) {}
    ~OpenBoard() {
        if (handle_ != nullptr) libusb::usb_close(handle_);
    }
    OpenBoard(const OpenBoard&) = delete;
    OpenBoard& operator=(const OpenBoard&) = delete;

    explicit operator bool() const { return handle_ != nullptr; }

    int in(int request, int value, void* buffer, int length) {
        return libusb::usb_control_msg(handle_, REQUEST_TYPE_IN, request, value, 0, buffer, length,
                                       kTransferTimeoutMs);
    }
    int out(int request, void* buffer, int length) {
        return libusb::usb_control_msg(handle_, REQUEST_TYPE_OUT, request, 0, 0, buffer, length,
                                       kTransferTimeoutMs);
    }

private:
    libusb::PUSBDevHandle handle_;
};

// A received NUL would show as nothing at all; every font has these.
// The control characters by their names: no font shows them, so a byte
// that stands for one is shown as its name in angle brackets.
constexpr std::array<std::string_view, 32> kControlNames = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

std::string controlMark(std::uint8_t byte) {
    if (byte < kControlNames.size()) return "<" + std::string(kControlNames[byte]) + ">";
    if (byte == 0x7F) return "<DEL>";
    // The C1 controls of Latin-1 have no names in common use.
    constexpr char kDigits[] = "0123456789ABCDEF";
    return {'<', kDigits[byte >> 4], kDigits[byte & 0x0F], '>'};
}

bool isControl(std::uint8_t byte) { return byte < 0x20 || (byte >= 0x7F && byte < 0xA0); }

std::string latin1ToUtf8(std::uint8_t byte) {
    if (byte < 0x80) return std::string(1, static_cast<char>(byte));
    return {static_cast<char>(0xC0 | (byte >> 6)), static_cast<char>(0x80 | (byte & 0x3F))};
}

// The ninth clock of a byte carries the acknowledge bit.
constexpr int kAckBit = 8;
constexpr int kLastDataBit = 7;

// Whether a tick that has made `reads` reads may make another: the first
// always, then while the tick has time and reads left.
class TickLimit {
public:
    explicit TickLimit(const PollClock& clock) : clock_(clock), end_(clock() + kPollTickTime) {}
    bool anotherRead(int reads) const {
        return reads == 0 || (reads < kMaxReadsPerTick && clock_() < end_);
    }

private:
    const PollClock& clock_;
    std::chrono::steady_clock::time_point end_;
};

// Collects the lines of a whole tick.
struct AllLines {
    std::vector<std::string> lines;
    LineSink sink() {
        return [this](const std::vector<std::string>& got) {
            lines.insert(lines.end(), got.begin(), got.end());
        };
    }
};

}  // namespace

std::optional<SoftwareVersion> parseSoftwareVersion(std::string_view text) {
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos) return std::nullopt;
    const std::optional<std::uint32_t> major = parseHexPart(text.substr(0, point));
    const std::optional<std::uint32_t> minor = parseHexPart(text.substr(point + 1));
    if (!major || !minor) return std::nullopt;
    return SoftwareVersion{*major, *minor};
}

std::optional<ProgrammerOptionWrites> programmerOptionWrites(std::string_view versionText,
                                                             int protocolIndex,
                                                             int ispSpeedIndex) {
    const std::optional<SoftwareVersion> version = parseSoftwareVersion(versionText);
    if (!version) return std::nullopt;
    return ProgrammerOptionWrites{{
        {OPTION_VERSION_MAJOR, static_cast<std::uint8_t>(version->major)},
        {OPTION_VERSION_MINOR, static_cast<std::uint8_t>(version->minor)},
        {OPTION_PROTOCOL, static_cast<std::uint8_t>(protocolIndex)},
        {OPTION_ISP_SPEED, ispSpeedStep(ispSpeedIndex)},
    }};
}

OptionWriteResult writeProgrammerOptions(libusb::PUSBDevice device,
                                         const ProgrammerOptionWrites& writes) {
    OptionWriteResult outcome;
    OpenBoard board(device);
    if (!board) {
        outcome.errorText = libusb::usb_strerror();
        return outcome;
    }
    outcome.opened = true;
    for (const EepromWrite& write : writes) {
        const int result = board.in(FUNC_WRITE_EEP, write.value(), nullptr, 0);
        if (result != 0) {
            // Read at once: closing the board puts its own text there.
            outcome.result = result;
            outcome.errorText = libusb::usb_strerror();
            return outcome;
        }
        ++outcome.taken;
    }
    return outcome;
}

ProgrammerOption optionAt(std::uint8_t eepromAddress) {
    switch (eepromAddress) {
        case OPTION_VERSION_MAJOR:
        case OPTION_VERSION_MINOR: return ProgrammerOption::FirmwareVersion;
        case OPTION_PROTOCOL: return ProgrammerOption::Protocol;
        case OPTION_ISP_SPEED:
        default: return ProgrammerOption::IspSpeed;
    }
}

SavedOptions savedOptions(const ProgrammerOptionWrites& writes, int taken) {
    SavedOptions out;
    auto listed = [](const std::vector<ProgrammerOption>& list, ProgrammerOption option) {
        return std::find(list.begin(), list.end(), option) != list.end();
    };
    // An option with one byte missing is not saved, whatever its other bytes did.
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const ProgrammerOption option = optionAt(writes[i].address);
        if (static_cast<int>(i) >= taken && !listed(out.notSaved, option)) out.notSaved.push_back(option);
    }
    for (const EepromWrite& write : writes) {
        const ProgrammerOption option = optionAt(write.address);
        if (!listed(out.notSaved, option) && !listed(out.saved, option)) out.saved.push_back(option);
    }
    return out;
}

bool setIspSpeed(libusb::PUSBDevice device, std::uint8_t step) {
    OpenBoard board(device);
    return board && board.in(FUNC_SET_ISP_SPEED, step, nullptr, 0) == 0;
}

std::uint16_t debugPortRate(std::string_view text) {
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    if (text.empty() || (plus && text.front() == '-')) return kDefaultDebugPortRate;
    std::int32_t rate = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
    if (error != std::errc{} || end != text.data() + text.size()) return kDefaultDebugPortRate;
    return static_cast<std::uint16_t>(rate);
}

bool setDebugPortMode(libusb::PUSBDevice device, const DebugPortBlock& block) {
    OpenBoard board(device);
    DebugPortBlock sent = block;
    return board && board.out(FUNC_SET_DEBUGPORT_MODE, sent.data(), static_cast<int>(sent.size())) ==
                        static_cast<int>(sent.size());
}

std::vector<std::string> debugPortLines(const std::uint8_t* bytes, std::size_t count) {
    std::vector<std::string> lines;
    lines.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] == '\n') {
            lines.emplace_back();
        } else if (isControl(bytes[i])) {
            lines.push_back(controlMark(bytes[i]));
        } else {
            lines.push_back(latin1ToUtf8(bytes[i]));
        }
    }
    return lines;
}

bool readDebugPort(libusb::PUSBDevice device, const LineSink& add, const PollClock& clock) {
    OpenBoard board(device);
    if (!board) return false;
    std::array<std::uint8_t, kDebugPortReadSize> buffer{};
    const TickLimit limit(clock);
    for (int reads = 0; limit.anotherRead(reads); ++reads) {
        const int n = board.in(FUNC_READ_DEBUGPORT, 0, buffer.data(), kDebugPortReadSize);
        if (n <= 0) return false;
        add(debugPortLines(buffer.data(),
                           static_cast<std::size_t>(std::min(n, kDebugPortReadSize))));
        if (n != kDebugPortReadSize) return false;
    }
    return true;
}

std::vector<std::string> readDebugPort(libusb::PUSBDevice device, const PollClock& clock) {
    AllLines all;
    readDebugPort(device, all.sink(), clock);
    return std::move(all.lines);
}

std::string I2cDecoder::decode(const std::uint8_t* samples, std::size_t count) {
    std::string text;
    std::uint8_t previous = previous_;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t current = samples[i];
        if ((previous & SCL) && (current & SCL)) {
            // The data line changed while the clock was high.
            text += (current & SDA) ? "p\n" : "s";
            bitCounter_ = -1;
            byte_ = 0;
        } else if (!(previous & SCL) && (current & SCL)) {
            ++bitCounter_;
            if (bitCounter_ == kAckBit) {
                text += (current & SDA) ? 'n' : 'a';
                bitCounter_ = -1;
                byte_ = 0;
            } else {
                byte_ = static_cast<std::uint8_t>((byte_ << 1) | ((current & SDA) ? 1 : 0));
                if (bitCounter_ == kLastDataBit) {
                    char hex[3];
                    std::snprintf(hex, sizeof hex, "%02X", byte_);
                    text += hex;
                }
            }
        }
        previous = current;
    }
    previous_ = previous;
    return text;
}

void I2cDecoder::restart() {
    bitCounter_ = -1;
    byte_ = 0;
    previous_ = kI2cIdleSample;
}

bool I2cPoll::tick(libusb::PUSBDevice device, const LineSink& add, const PollClock& clock) {
    OpenBoard board(device);
    if (!board) {
        decoder_.restart();
        return false;
    }
    std::array<std::uint8_t, kI2cReadSize> buffer{};
    const TickLimit limit(clock);
    for (int reads = 0; limit.anotherRead(reads); ++reads) {
        const int n = board.in(FUNC_I2C_READ_SAMPLES, 0, buffer.data(), kI2cReadSize);
        if (n < 0) decoder_.restart();
        if (n <= 0) return false;
        add({decoder_.decode(buffer.data(), static_cast<std::size_t>(std::min(n, kI2cReadSize)))});
        if (n != kI2cReadSize) return false;
    }
    // Stopped at the limit after a full read: the board has more.
    return true;
}

std::vector<std::string> I2cPoll::tick(libusb::PUSBDevice device, const PollClock& clock) {
    AllLines all;
    tick(device, all.sink(), clock);
    return std::move(all.lines);
}

std::uint8_t portBitsValue(const PortBitBoxes& boxes) {
    std::uint8_t value = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i]) value = static_cast<std::uint8_t>(value | (1u << i));
    }
    return value;
}

bool setPortBits(libusb::PUSBDevice device, std::uint8_t value) {
    OpenBoard board(device);
    if (!board) return false;
    board.in(FUNC_SET_PORT_BITS, value, nullptr, 0);
    return true;
}

}  // namespace board
