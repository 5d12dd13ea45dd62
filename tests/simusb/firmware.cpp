/*
 * Simulates the firmwares of a USB test board and the chip it programs, answering each vendor
 * control request by changing the board's state in place. handleRequest filters the request type,
 * answers the type query the same way for every firmware and then hands the request to the
 * firmware the board is running. The bootloader, programmer, I2C adapter, bit-banging firmware and
 * plain USBasp firmware each keep their own buffers in the Board. The programmer and the plain
 * USBasp share the USBasp handler, which drives a modelled target through four-byte ISP
 * instructions and block transfers. Starting the bootloader or leaving it goes through restart,
 * which hides the board from the bus for its restart delay.
 */
#include "firmware.h"

#include <algorithm>
#include <cstring>

#include "worldfile.h"

namespace simusb {
namespace {

// Request numbers as the firmwares know them.
enum : std::uint8_t {
    // The same number means different requests in different firmwares, so a request's meaning
    // depends on which firmware the board runs.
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

    // These share the value 1 with kLeaveBoot and kUsbaspConnect; each firmware's handler reads
    // them only in its own switch.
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

// Firmware type numbers, returned as the reply to a kType request and compared against
// Board::firmware when dispatching.
constexpr std::uint8_t kBootloader = 1;
constexpr std::uint8_t kProgrammer = 2;
constexpr std::uint8_t kI2cAdapter = 3;
constexpr std::uint8_t kBitBanging = 4;

// Flags in the high byte of a block write's index.
constexpr std::uint8_t kBlockFlagLast = 0x02;

// Bits 5 and 6 of the USB bmRequestType give the request type, and 0x40 in them marks a vendor
// request; bit 7 set means the data stage goes to the host.
constexpr std::uint8_t kVendorMask = 0x60;
constexpr std::uint8_t kVendor = 0x40;
constexpr std::uint8_t kDirIn = 0x80;

// The lowest supply at which the target's ISP port works.
constexpr std::uint8_t kMinIspVoltage = 18;

bool isIn(const Setup& s) { return (s.requestType & kDirIn) != 0; }

// Copies an answer into the IN data stage; the host gets at most what it asked for.
int reply(std::uint8_t* data, int length, const std::uint8_t* answer, int n) {
    // A negative length gives a negative count, so nothing is copied and 0 is returned.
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
    // Zero is returned when the buffer is empty, so the host gets no data rather than a buffer of
    // unfilled bytes.
    if (count == 0 || length <= 0) return 0;
    for (int i = 0; i < length; ++i) {
        // The position is reduced on each byte, so it stays in range even if count has shrunk
        // since the last call; for example count 3, pos 2 and length 4 give bytes 2, 0, 1, 2 and
        // leave pos at 3.
        pos %= count;
        data[i] = buffer[pos++];
    }
    return length;
}

// ---- target chip -------------------------------------------------------

// The speed step whose clock is the lowest at or above `hz`: the steps of
// the speed mask stand for every clock up to theirs.
int clockStep(std::uint32_t hz) {
    // A clock of 0 Hz, or one above step 7's clock, gives step 0, which no speed mask bit accepts.
    for (int step = 1; step <= 7; ++step) {
        if (hz > 0 && hz <= speedStepHz(step)) return step;
    }
    return 0;
}

// The chip answers only when it is present, has enough supply, has answers left and the ISP clock
// falls in a step its speed mask allows.
bool targetAnswers(const Board& b) {
    const Target& t = b.target;
    const int step = clockStep(b.ispClockHz);
    return t.present && t.voltage >= kMinIspVoltage && t.answersLeft != 0 && step != 0 &&
           (t.speedMask & (1u << step)) != 0;
}

// One exchange with the chip; a target that has a number of answers left
// stops answering when they are used up.
bool takeAnswer(Board& b) {
    if (!targetAnswers(b)) return false;
    // Only a positive count is decremented, so any other nonzero count leaves the target answering
    // without limit.
    if (b.target.answersLeft > 0) --b.target.answersLeft;
    return true;
}

// Lock bits LB1 and LB2: LB1 programmed forbids programming flash, EEPROM
// and fuses; both programmed forbid reading them back too.
bool writeLocked(const Target& t) { return ((t.lock | t.lockUnusedBits) & 0x01) == 0; }
// A bit reads as programmed only when it is 0 in the lock byte and not forced to 1 by
// lockUnusedBits; for example lock 0xFC with no unused bits is both write- and read-locked.
bool readLocked(const Target& t) { return ((t.lock | t.lockUnusedBits) & 0x03) == 0; }

// A read-locked chip answers a flash or EEPROM read with the low byte of the
// address the instruction carries (for flash the word address), not with
// the memory, as Atmel's notes on the lock bits describe.
std::uint8_t lockedFlashRead(std::uint32_t byteAddress) {
    // The argument is a byte address, so the word address is half of it; byte address 0x1235 reads
    // back as 0x1A.
    return static_cast<std::uint8_t>(byteAddress >> 1);
}
std::uint8_t lockedEepromRead(std::uint32_t address) { return static_cast<std::uint8_t>(address); }

bool eepromSaved(const Target& t) {
    // eesaveFuse chooses the fuse holding the preserve-EEPROM bit: 1 the low fuse, 2 the high
    // fuse, any other value none; the bit is programmed when it is 0 under eesaveMask.
    const std::uint8_t fuse = t.eesaveFuse == 1 ? t.lfuse : t.eesaveFuse == 2 ? t.hfuse : 0xFF;
    return t.eesaveFuse != 0 && (fuse & t.eesaveMask) == 0;
}

void chipErase(Target& t) {
    // Clamped to the array so that a flashSize larger than the storage does not overrun it.
    std::memset(t.flash, 0xFF, std::min<std::size_t>(t.flashSize, sizeof t.flash));
    if (!eepromSaved(t)) {
        std::memset(t.eeprom, 0xFF, std::min<std::size_t>(t.eepromSize, sizeof t.eeprom));
    }
    // An erase clears the lock bits, which is the only way they return to 1.
    t.lock = 0xFF;
    // A worn cell keeps its cleared bits after the erase, so a later verify of that byte can fail.
    if (t.wornFlashAddress < t.flashSize && t.wornFlashAddress < sizeof t.flash) {
        t.flash[t.wornFlashAddress] &= static_cast<std::uint8_t>(~t.wornFlashBits);
    }
}

std::uint32_t flashByteAddress(const Target& t, std::uint8_t high, std::uint8_t low, bool oddByte) {
    // The extended address byte selects the 64K-word segment; ext 0, high 0x01 and low 0x02 give
    // word 0x102, byte 0x204 for the low byte and 0x205 for the high byte.
    std::uint32_t word = (static_cast<std::uint32_t>(t.extendedAddress) << 16) | (high << 8) | low;
    return word * 2 + (oddByte ? 1 : 0);
}

std::uint32_t pageSizeOf(const Target& t) {
    // Out-of-range page sizes fall back to 2 for flash and 1 for EEPROM, so the modulo in the
    // callers never divides by zero.
    return t.flashPageSize > 0 && t.flashPageSize <= kTargetPageMax ? t.flashPageSize : 2;
}

std::uint32_t eepromPageSizeOf(const Target& t) {
    return t.eepromPageSize > 0 && t.eepromPageSize <= kTargetEepromPageMax ? t.eepromPageSize : 1;
}

// Commits the flash page buffer to the page holding `address`.
void writeFlashPage(Board& b, std::uint32_t address) {
    Target& t = b.target;
    const std::uint32_t size = pageSizeOf(t);
    const std::uint32_t base = address - address % size;
    if (!writeLocked(t)) {
        for (std::uint32_t i = 0; i < size && base + i < t.flashSize; ++i) {
            // AND models flash cells that only go from 1 to 0, so writing over unerased data
            // leaves the bits of both.
            t.flash[base + i] &= t.flashPage[i];
        }
        ++t.pagesWritten;
    }
    // The page buffer is reset and the write time charged even when the chip is locked and nothing
    // is written.
    std::memset(t.flashPage, 0xFF, sizeof t.flashPage);
    b.busyUs += t.flashPageWriteUs;
}

void writeEepromPage(Board& b, std::uint32_t address) {
    Target& t = b.target;
    const std::uint32_t size = eepromPageSizeOf(t);
    const std::uint32_t base = address - address % size;
    for (std::uint32_t i = 0; i < size; ++i) {
        // Only bytes loaded since the last page write are written; the others keep their EEPROM
        // content.
        if (t.eepromPageLoaded[i] && !writeLocked(t) && base + i < t.eepromSize) {
            t.eeprom[base + i] = t.eepromPage[i];
        }
    }
    std::memset(t.eepromPageLoaded, 0, sizeof t.eepromPageLoaded);
    b.busyUs += t.eepromWriteUs;
}

std::uint8_t readFuse(std::uint8_t value, std::uint8_t unused) {
    return static_cast<std::uint8_t>(value | unused);
}

// One four-byte serial programming instruction. The reply echoes the
// instruction shifted by one byte, as the chip clocks it back; the last
// byte carries the answer.
void ispInstruction(Board& b, const std::uint8_t cmd[4], std::uint8_t out[4]) {
    Target& t = b.target;
    // A target that is not connected, not in programming mode or not answering returns all 0xFF,
    // like a floating line.
    if (!t.connected || !t.programming || !takeAnswer(b)) {
        std::memset(out, 0xFF, 4);
        return;
    }
    out[0] = 0x00;
    out[1] = cmd[0];
    out[2] = cmd[1];
    out[3] = cmd[2];
    std::uint8_t& answer = out[3];
    // The EEPROM address takes its high byte from the second instruction byte and its low byte
    // from the third.
    const std::uint32_t eepromAddress = (cmd[1] << 8) | cmd[2];

    switch (cmd[0]) {
        case 0xAC:
            switch (cmd[1]) {
                case 0x53: out[2] = 0x53; break;   // programming enable
                case 0x80: chipErase(t); break;
                case 0xA0: if (!writeLocked(t)) t.lfuse = cmd[3]; break;
                case 0xA8: if (!writeLocked(t)) t.hfuse = cmd[3]; break;
                case 0xA4: if (!writeLocked(t)) t.efuse = cmd[3]; break;
                case 0xE0: t.lock &= cmd[3]; break;  // lock bits only go from 1 to 0
                default: break;
            }
            break;
        // Only signature indices 0 to 2 exist; higher ones read 0xFF.
        case 0x30: answer = cmd[2] < 3 ? t.signature[cmd[2]] : 0xFF; break;
        case 0x38: answer = t.calibration; break;
        case 0x50:
            answer = cmd[1] == 0x08 ? readFuse(t.efuse, t.efuseUnusedBits)
                                    : readFuse(t.lfuse, t.lfuseUnusedBits);
            break;
        case 0x58:
            answer = cmd[1] == 0x08 ? readFuse(t.hfuse, t.hfuseUnusedBits)
                                    : readFuse(t.lock, t.lockUnusedBits);
            break;
        case 0x4D: t.extendedAddress = cmd[2]; break;
        case 0x20:
        case 0x28: {
            std::uint32_t a = flashByteAddress(t, cmd[1], cmd[2], cmd[0] == 0x28);
            // Addresses past the flash size read 0xFF; a read-locked chip returns the address
            // pattern instead of the content.
            answer = a >= t.flashSize ? 0xFF : readLocked(t) ? lockedFlashRead(a) : t.flash[a];
            break;
        }
        case 0x40:
        case 0x48: {
            // Load program memory page, low or high byte of a word.
            std::uint32_t a = flashByteAddress(t, 0, cmd[2], cmd[0] == 0x48) % pageSizeOf(t);
            t.flashPage[a] = cmd[3];
            break;
        }
        // The page to commit is chosen from the full address, while the page buffer was filled by
        // in-page offsets only.
        case 0x4C: writeFlashPage(b, flashByteAddress(t, cmd[1], cmd[2], false)); break;
        case 0xA0:
            answer = eepromAddress >= t.eepromSize ? 0xFF
                     : readLocked(t)               ? lockedEepromRead(eepromAddress)
                                                   : t.eeprom[eepromAddress];
            break;
        case 0xC0:
            if (eepromAddress < t.eepromSize && !writeLocked(t)) t.eeprom[eepromAddress] = cmd[3];
            // The write time is charged even when the address is out of range or the chip is
            // locked.
            b.busyUs += t.eepromWriteUs;
            break;
        case 0xC1: {
            const std::uint32_t i = cmd[2] % eepromPageSizeOf(t);
            t.eepromPage[i] = cmd[3];
            t.eepromPageLoaded[i] = 1;
            break;
        }
        case 0xC2: writeEepromPage(b, eepromAddress); break;
        case 0xF0: answer = 0x00; break;  // never busy: the writes' time is modelled instead
        default: answer = 0x00; break;
    }
}

// Block transfers of the USBasp protocol: the address comes from the value
// field, or from SETLONGADDRESS once that has been sent, and moves on with
// every block.
std::uint32_t blockAddress(Target& t, const Setup& s) {
    // Long mode is turned on by kUsbaspSetLongAddress and off again by kUsbaspConnect.
    return t.longMode ? t.address : s.value;
}

int readBlock(Board& b, const Setup& s, std::uint8_t* data, int length, bool eeprom) {
    Target& t = b.target;
    std::uint32_t a = blockAddress(t, s);
    const std::uint8_t* mem = eeprom ? t.eeprom : t.flash;
    std::uint32_t size = eeprom ? t.eepromSize : t.flashSize;
    // One block costs a single answer from the target, however many bytes it carries.
    const bool answers = t.programming && takeAnswer(b);
    const bool locked = readLocked(t);
    for (int i = 0; i < length; ++i) {
        const std::uint32_t at = a + static_cast<std::uint32_t>(i);
        if (!answers || at >= size) {
            data[i] = 0xFF;
        } else if (locked) {
            data[i] = eeprom ? lockedEepromRead(at) : lockedFlashRead(at);
        } else {
            data[i] = mem[at];
        }
    }
    // The address moves on even when the target did not answer, so the next block in long mode
    // follows this one.
    t.address = a + static_cast<std::uint32_t>(std::max(length, 0));
    return std::max(length, 0);
}

int writeBlock(Board& b, const Setup& s, const std::uint8_t* data, int length, bool eeprom) {
    Target& t = b.target;
    std::uint32_t a = blockAddress(t, s);
    std::uint8_t* mem = eeprom ? t.eeprom : t.flash;
    std::uint32_t size = eeprom ? t.eepromSize : t.flashSize;
    if (t.programming && takeAnswer(b) && !writeLocked(t)) {
        // Bytes past the memory size are dropped, but the reported length and the address still
        // cover the whole block.
        for (int i = 0; i < length && a + i < size; ++i) {
            // Flash cells only go from 1 to 0 until the next erase; EEPROM
            // bytes are erased by every write.
            mem[a + i] = eeprom ? data[i] : static_cast<std::uint8_t>(mem[a + i] & data[i]);
        }
        // The firmware writes each page, or each EEPROM byte, that the
        // block completes before it answers.
        if (eeprom) {
            b.busyUs += t.eepromWriteUs * static_cast<std::uint32_t>(std::max(length, 0));
        } else {
            const std::uint32_t page = pageSizeOf(t);
            const std::uint32_t end = a + static_cast<std::uint32_t>(std::max(length, 0));
            const bool last = ((s.index >> 8) & kBlockFlagLast) != 0;
            // Pages ended inside the block are counted, plus a partial last page when the
            // last-block flag is set; page 64, address 100, 50 bytes and the flag give 2 - 1 + 1 =
            // 2 pages.
            const std::uint32_t pages = end / page - a / page + (last && end % page != 0 ? 1 : 0);
            t.pagesWritten += pages;
            b.busyUs += t.flashPageWriteUs * pages;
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
            // Connecting leaves programming mode off and drops long addressing, so each session
            // starts from the value field.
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
            // The reply byte is 0 on success and 1 when the target did not enter programming mode.
            result = replyByte(data, length, t.programming ? 0 : 1);
            return true;
        case kUsbaspTransmit: {
            // The four instruction bytes come from the low and high bytes of value and then of
            // index, in that order.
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
                // These requests must carry data from the host; an IN request is refused.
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
            // An option that maps to no clock is stored but leaves the ISP clock unchanged.
            if (sckOptionHz(s.value) != 0) b.ispClockHz = sckOptionHz(s.value);
            result = replyByte(data, length, 0);
            return true;
        case kUsbaspGetCapabilities: {
            const std::uint8_t none[4] = {0, 0, 0, 0};
            result = reply(data, length, none, 4);
            return true;
        }
        default:
            // Returning false leaves result untouched, so each caller chooses its own answer for
            // an unknown request.
            return false;
    }
}

// ---- firmwares ---------------------------------------------------------

int bootloader(WorldState& w, Board& b, const Setup& s, std::uint8_t* data, int length) {
    switch (s.request) {
        case kLeaveBoot:
            // The application started is chosen from the flash content by applicationType, so what
            // was just written decides the firmware.
            restart(w, b, applicationType(b));
            return 0;
        case kWritePage: {
            // A page must come from the host, be exactly one page long, start on a page boundary
            // and end inside the application flash; page size 128, value 256 and appFlashSize 1024
            // fit, ending at 384.
            bool fits = !isIn(s) && b.pageSize > 0 && length == b.pageSize &&
                        s.value % b.pageSize == 0 &&
                        static_cast<std::uint32_t>(s.value) + length <= b.appFlashSize;
            if (!fits) return kErrPipe;
            std::memcpy(b.flash + s.value, data, static_cast<std::size_t>(length));
            ++b.pagesWritten;
            return length;
        }
        case kGetPageSize: {
            // The page size is sent high byte first.
            const std::uint8_t size[2] = {static_cast<std::uint8_t>(b.pageSize >> 8),
                                          static_cast<std::uint8_t>(b.pageSize & 0xFF)};
            return reply(data, length, size, 2);
        }
        case kWriteEeprom:
            // The low byte of value is the EEPROM address, wrapped to the board's EEPROM size, and
            // the high byte is the data.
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
            // Only a host-to-device request with exactly seven bytes is taken.
            if (isIn(s) || length != 7) return kErrPipe;
            std::memcpy(b.debugPortMode, data, 7);
            b.debugPortModeSet = 1;
            return 7;
        case kReadDebugPort: {
            // In endless mode the buffer is replayed and never drained; otherwise up to 100 bytes
            // are taken from the front and the rest moved down.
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
            b.ispClockHz = speedStepHz(s.value);
            return 0;
        case kGetVoltage:
            // With no target the reported voltage is 0.
            return replyByte(data, length, b.target.present ? b.target.voltage : 0);
        default: {
            // Initialised to kErrPipe so that a request the USBasp handler does not know stalls.
            int result = kErrPipe;
            usbaspRequest(b, s, data, length, result);
            return result;
        }
    }
}

// Fischl's firmware answers a request it does not know with no data stage.
int plainUsbasp(Board& b, const Setup& s, std::uint8_t* data, int length) {
    int result = 0;
    // An unknown request gets an empty data stage instead of a stall, unlike the programmer
    // firmware.
    if (!usbaspRequest(b, s, data, length, result)) return 0;
    return result;
}

int i2cAdapter(Board& b, const Setup& s, std::uint8_t* data, int length) {
    if (s.request != kI2cReadSamples) return kErrPipe;
    if (b.i2cEndless) {
        return cycle(b.i2cSamples, b.i2cCount, b.i2cPos, data, std::min(length, kI2cReadMax));
    }
    // At most 254 samples per read; those returned are removed from the front of the queue.
    int n = std::max(std::min({length, kI2cReadMax, static_cast<int>(b.i2cCount)}), 0);
    std::memcpy(data, b.i2cSamples, static_cast<std::size_t>(n));
    std::memmove(b.i2cSamples, b.i2cSamples + n, b.i2cCount - n);
    b.i2cCount -= n;
    return n;
}

int bitBanging(Board& b, const Setup& s) {
    if (s.request != kSetPortBits) return kErrPipe;
    // The log keeps only the first kPortBitsLog values, but the count goes on, so it tells how
    // many requests arrived in all.
    if (b.portBitsCount < kPortBitsLog) b.portBits[b.portBitsCount] = s.value;
    ++b.portBitsCount;
    b.portValue = s.value;
    return 0;
}

}  // namespace

bool onBus(const Board& b, std::int64_t nowMs) {
    // A restarted board stays off the bus until its restart delay has passed.
    return b.used && b.plugged && nowMs >= b.absentUntilMs;
}

void restart(WorldState& w, Board& b, std::uint8_t firmware) {
    b.firmware = firmware;
    // Each restart gives a new instance number, so a host can tell a reconnected board from the
    // old one.
    b.instance = w.nextInstance++;
    b.absentUntilMs = monotonicMs() + b.restartDelayMs;
    // A restart drops the target out of the connected and programming states.
    b.target.connected = 0;
    b.target.programming = 0;
}

std::uint8_t applicationType(const Board& b) {
    // The first matching rule wins; a rule whose bytes would reach past the flash is skipped, and
    // with no match the default type is used.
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
    // Any request that is not a vendor request stalls, whatever the firmware.
    if ((s.requestType & kVendorMask) != kVendor) return kErrPipe;
    if (length < 0) return kErrInvalid;

    // The type query is answered before dispatch, so it behaves the same in every firmware, as
    // typeReply chooses.
    if (s.request == kType) {
        switch (b.typeReply) {
            case TypeReply::Byte: return replyByte(data, length, b.firmware);
            case TypeReply::NoData: return 0;
            case TypeReply::Error: return kErrPipe;
        }
    }
    // The plain USBasp and the bootloader take every other request themselves, so only the
    // remaining firmwares honour kStartBootloader.
    if (b.firmware == kPlainUsbasp) return plainUsbasp(b, s, data, length);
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
