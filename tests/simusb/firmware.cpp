#include "firmware.h"

#include <algorithm>
#include <cstring>

#include "worldfile.h"

namespace simusb {
namespace {

// Request numbers as the firmwares know them.
enum : std::uint8_t {
    kLeaveBoot = 1,
    kWritePage = 2,
    kGetPageSize = 3,
    kWriteEeprom = 4,
    kGetController = 5,
    kStartBootloader = 30,
    kSetDebugPortMode = 31,
    kReadDebugPort = 32,
    kSetIspSpeed = 34,
    kGetVoltage = 36,
    kType = 254,

    kI2cReadSamples = 1,
    kSetPortBits = 1,

    kUsbaspConnect = 1,
    kUsbaspDisconnect = 2,
    kUsbaspTransmit = 3,
    kUsbaspReadFlash = 4,
    kUsbaspEnableProg = 5,
    kUsbaspWriteFlash = 6,
    kUsbaspReadEeprom = 7,
    kUsbaspWriteEeprom = 8,
    kUsbaspSetLongAddress = 9,
    kUsbaspSetIspSck = 10,
    kUsbaspGetCapabilities = 127,
};

constexpr std::uint8_t kBootloader = 1;
constexpr std::uint8_t kProgrammer = 2;
constexpr std::uint8_t kI2cAdapter = 3;
constexpr std::uint8_t kBitBanging = 4;

constexpr std::uint8_t kVendorMask = 0x60;
constexpr std::uint8_t kVendor = 0x40;
constexpr std::uint8_t kDirIn = 0x80;

// The lowest supply at which the target's ISP port works.
constexpr std::uint8_t kMinIspVoltage = 18;

bool isIn(const Setup& s) { return (s.requestType & kDirIn) != 0; }

// Copies an answer into the IN data stage; the host gets at most what it asked for.
int reply(std::uint8_t* data, int length, const std::uint8_t* answer, int n) {
    int count = std::min(length, n);
    if (count > 0) std::memcpy(data, answer, static_cast<std::size_t>(count));
    return std::max(count, 0);
}

int replyByte(std::uint8_t* data, int length, std::uint8_t byte) {
    return reply(data, length, &byte, 1);
}

// What a firmware hands out per read at most.
constexpr int kDebugPortReadMax = 100;
constexpr int kI2cReadMax = 254;

// A full answer from a buffer that never runs dry: `length` bytes from
// `pos` on, wrapping round; nothing when the buffer is empty.
int cycle(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& pos, std::uint8_t* data,
          int length) {
    if (count == 0 || length <= 0) return 0;
    for (int i = 0; i < length; ++i) {
        pos %= count;
        data[i] = buffer[pos++];
    }
    return length;
}

// ---- target chip -------------------------------------------------------

bool targetAnswers(const Board& b) {
    const Target& t = b.target;
    return t.present && t.voltage >= kMinIspVoltage && b.ispSpeed >= 1 && b.ispSpeed <= 7 &&
           (t.speedMask & (1u << b.ispSpeed)) != 0;
}

void chipErase(Target& t) {
    std::memset(t.flash, 0xFF, std::min<std::size_t>(t.flashSize, sizeof t.flash));
    std::memset(t.eeprom, 0xFF, std::min<std::size_t>(t.eepromSize, sizeof t.eeprom));
    t.lock = 0xFF;
}

std::uint32_t flashByteAddress(const Target& t, std::uint8_t high, std::uint8_t low, bool oddByte) {
    std::uint32_t word = (static_cast<std::uint32_t>(t.extendedAddress) << 16) | (high << 8) | low;
    return word * 2 + (oddByte ? 1 : 0);
}

// One four-byte serial programming instruction. The reply echoes the
// instruction shifted by one byte, as the chip clocks it back; the last
// byte carries the answer.
void ispInstruction(Board& b, const std::uint8_t cmd[4], std::uint8_t out[4]) {
    Target& t = b.target;
    if (!t.connected || !t.programming || !targetAnswers(b)) {
        std::memset(out, 0xFF, 4);
        return;
    }
    out[0] = 0x00;
    out[1] = cmd[0];
    out[2] = cmd[1];
    out[3] = cmd[2];
    std::uint8_t& answer = out[3];

    switch (cmd[0]) {
        case 0xAC:
            switch (cmd[1]) {
                case 0x53: out[2] = 0x53; break;   // programming enable
                case 0x80: chipErase(t); break;
                case 0xA0: t.lfuse = cmd[3]; break;
                case 0xA8: t.hfuse = cmd[3]; break;
                case 0xA4: t.efuse = cmd[3]; break;
                case 0xE0: t.lock &= cmd[3]; break;  // lock bits only go from 1 to 0
                default: break;
            }
            break;
        case 0x30: answer = cmd[2] < 3 ? t.signature[cmd[2]] : 0xFF; break;
        case 0x38: answer = t.calibration; break;
        case 0x50: answer = cmd[1] == 0x08 ? t.efuse : t.lfuse; break;
        case 0x58:
            answer = cmd[1] == 0x08 ? t.hfuse : static_cast<std::uint8_t>(t.lock | t.lockUnusedBits);
            break;
        case 0x4D: t.extendedAddress = cmd[2]; break;
        case 0x20:
        case 0x28: {
            std::uint32_t a = flashByteAddress(t, cmd[1], cmd[2], cmd[0] == 0x28);
            answer = a < t.flashSize ? t.flash[a] : 0xFF;
            break;
        }
        case 0xA0: {
            std::uint32_t a = (cmd[1] << 8) | cmd[2];
            answer = a < t.eepromSize ? t.eeprom[a] : 0xFF;
            break;
        }
        case 0xC0: {
            std::uint32_t a = (cmd[1] << 8) | cmd[2];
            if (a < t.eepromSize) t.eeprom[a] = cmd[3];
            break;
        }
        default: answer = 0x00; break;
    }
}

// Block transfers of the USBasp protocol: the address comes from the value
// field, or from SETLONGADDRESS once that has been sent, and moves on with
// every block.
std::uint32_t blockAddress(Target& t, const Setup& s) {
    return t.longMode ? t.address : s.value;
}

int readBlock(Board& b, const Setup& s, std::uint8_t* data, int length, bool eeprom) {
    Target& t = b.target;
    std::uint32_t a = blockAddress(t, s);
    const std::uint8_t* mem = eeprom ? t.eeprom : t.flash;
    std::uint32_t size = eeprom ? t.eepromSize : t.flashSize;
    bool answers = t.programming && targetAnswers(b);
    for (int i = 0; i < length; ++i) {
        data[i] = answers && a + i < size ? mem[a + i] : 0xFF;
    }
    t.address = a + static_cast<std::uint32_t>(std::max(length, 0));
    return std::max(length, 0);
}

int writeBlock(Board& b, const Setup& s, const std::uint8_t* data, int length, bool eeprom) {
    Target& t = b.target;
    std::uint32_t a = blockAddress(t, s);
    std::uint8_t* mem = eeprom ? t.eeprom : t.flash;
    std::uint32_t size = eeprom ? t.eepromSize : t.flashSize;
    if (t.programming && targetAnswers(b)) {
        for (int i = 0; i < length && a + i < size; ++i) {
            // Flash cells only go from 1 to 0 until the next erase; EEPROM
            // bytes are erased by every write.
            mem[a + i] = eeprom ? data[i] : static_cast<std::uint8_t>(mem[a + i] & data[i]);
        }
    }
    t.address = a + static_cast<std::uint32_t>(std::max(length, 0));
    return std::max(length, 0);
}

// The USBasp requests, answered by the programmer firmware and a plain USBasp.
bool usbaspRequest(Board& b, const Setup& s, std::uint8_t* data, int length, int& result) {
    Target& t = b.target;
    switch (s.request) {
        case kUsbaspConnect:
            t.connected = 1;
            t.programming = 0;
            t.longMode = 0;
            result = 0;
            return true;
        case kUsbaspDisconnect:
            t.connected = 0;
            t.programming = 0;
            result = 0;
            return true;
        case kUsbaspEnableProg:
            t.programming = t.connected && targetAnswers(b);
            result = replyByte(data, length, t.programming ? 0 : 1);
            return true;
        case kUsbaspTransmit: {
            const std::uint8_t cmd[4] = {static_cast<std::uint8_t>(s.value & 0xFF),
                                         static_cast<std::uint8_t>(s.value >> 8),
                                         static_cast<std::uint8_t>(s.index & 0xFF),
                                         static_cast<std::uint8_t>(s.index >> 8)};
            std::uint8_t out[4];
            ispInstruction(b, cmd, out);
            result = reply(data, length, out, 4);
            return true;
        }
        case kUsbaspReadFlash: result = readBlock(b, s, data, length, false); return true;
        case kUsbaspReadEeprom: result = readBlock(b, s, data, length, true); return true;
        case kUsbaspWriteFlash:
        case kUsbaspWriteEeprom:
            if (isIn(s)) {
                result = kErrPipe;
            } else {
                result = writeBlock(b, s, data, length, s.request == kUsbaspWriteEeprom);
            }
            return true;
        case kUsbaspSetLongAddress:
            t.address = s.value | (static_cast<std::uint32_t>(s.index) << 16);
            t.longMode = 1;
            result = 0;
            return true;
        case kUsbaspSetIspSck:
            b.sckOption = static_cast<std::uint8_t>(s.value);
            result = replyByte(data, length, 0);
            return true;
        case kUsbaspGetCapabilities: {
            const std::uint8_t none[4] = {0, 0, 0, 0};
            result = reply(data, length, none, 4);
            return true;
        }
        default:
            return false;
    }
}

// ---- firmwares ---------------------------------------------------------

int bootloader(WorldState& w, Board& b, const Setup& s, std::uint8_t* data, int length) {
    switch (s.request) {
        case kLeaveBoot:
            restart(w, b, applicationType(b));
            return 0;
        case kWritePage: {
            bool fits = !isIn(s) && b.pageSize > 0 && length == b.pageSize &&
                        s.value % b.pageSize == 0 &&
                        static_cast<std::uint32_t>(s.value) + length <= b.appFlashSize;
            if (!fits) return kErrPipe;
            std::memcpy(b.flash + s.value, data, static_cast<std::size_t>(length));
            ++b.pagesWritten;
            return length;
        }
        case kGetPageSize: {
            const std::uint8_t size[2] = {static_cast<std::uint8_t>(b.pageSize >> 8),
                                          static_cast<std::uint8_t>(b.pageSize & 0xFF)};
            return reply(data, length, size, 2);
        }
        case kWriteEeprom:
            b.eeprom[(s.value & 0xFF) % kBoardEepromSize] = static_cast<std::uint8_t>(s.value >> 8);
            return 0;
        case kGetController:
            return replyByte(data, length, b.controller);
        default:
            return kErrPipe;
    }
}

int programmer(Board& b, const Setup& s, std::uint8_t* data, int length) {
    switch (s.request) {
        case kSetDebugPortMode:
            if (isIn(s) || length != 7) return kErrPipe;
            std::memcpy(b.debugPortMode, data, 7);
            b.debugPortModeSet = 1;
            return 7;
        case kReadDebugPort: {
            if (b.debugRxEndless) return cycle(b.debugRx, b.debugRxCount, b.debugRxPos, data,
                                               std::min(length, kDebugPortReadMax));
            int n = std::min({length, kDebugPortReadMax, static_cast<int>(b.debugRxCount)});
            n = std::max(n, 0);
            std::memcpy(data, b.debugRx, static_cast<std::size_t>(n));
            std::memmove(b.debugRx, b.debugRx + n, b.debugRxCount - n);
            b.debugRxCount -= n;
            return n;
        }
        case kSetIspSpeed:
            b.ispSpeed = static_cast<std::uint8_t>(s.value);
            return 0;
        case kGetVoltage:
            return replyByte(data, length, b.target.present ? b.target.voltage : 0);
        default: {
            int result = kErrPipe;
            usbaspRequest(b, s, data, length, result);
            return result;
        }
    }
}

int i2cAdapter(Board& b, const Setup& s, std::uint8_t* data, int length) {
    if (s.request != kI2cReadSamples) return kErrPipe;
    if (b.i2cEndless) {
        return cycle(b.i2cSamples, b.i2cCount, b.i2cPos, data, std::min(length, kI2cReadMax));
    }
    int n = std::max(std::min({length, kI2cReadMax, static_cast<int>(b.i2cCount)}), 0);
    std::memcpy(data, b.i2cSamples, static_cast<std::size_t>(n));
    std::memmove(b.i2cSamples, b.i2cSamples + n, b.i2cCount - n);
    b.i2cCount -= n;
    return n;
}

int bitBanging(Board& b, const Setup& s) {
    if (s.request != kSetPortBits) return kErrPipe;
    if (b.portBitsCount < kPortBitsLog) b.portBits[b.portBitsCount] = s.value;
    ++b.portBitsCount;
    b.portValue = s.value;
    return 0;
}

}  // namespace

bool onBus(const Board& b, std::int64_t nowMs) {
    return b.used && b.plugged && nowMs >= b.absentUntilMs;
}

void restart(WorldState& w, Board& b, std::uint8_t firmware) {
    b.firmware = firmware;
    b.instance = w.nextInstance++;
    b.absentUntilMs = monotonicMs() + b.restartDelayMs;
    b.target.connected = 0;
    b.target.programming = 0;
}

std::uint8_t applicationType(const Board& b) {
    for (int i = 0; i < b.flashRuleCount && i < kMaxFlashRules; ++i) {
        const FlashRule& r = b.flashRules[i];
        std::size_t len = std::min<std::size_t>(r.length, sizeof r.bytes);
        if (r.address + len <= sizeof b.flash && std::memcmp(b.flash + r.address, r.bytes, len) == 0) {
            return r.type;
        }
    }
    return b.defaultAppType;
}

int handleRequest(WorldState& w, Board& b, const Setup& s, std::uint8_t* data, int length) {
    if ((s.requestType & kVendorMask) != kVendor) return kErrPipe;
    if (length < 0) return kErrInvalid;

    if (s.request == kType) {
        switch (b.typeReply) {
            case TypeReply::Byte: return replyByte(data, length, b.firmware);
            case TypeReply::NoData: return 0;
            case TypeReply::Error: return kErrPipe;
        }
    }
    if (b.firmware == kBootloader) return bootloader(w, b, s, data, length);
    if (s.request == kStartBootloader) {
        restart(w, b, kBootloader);
        return 0;
    }
    switch (b.firmware) {
        case kProgrammer: return programmer(b, s, data, length);
        case kI2cAdapter: return i2cAdapter(b, s, data, length);
        case kBitBanging: return bitBanging(b, s);
        default: return kErrPipe;
    }
}

}  // namespace simusb
