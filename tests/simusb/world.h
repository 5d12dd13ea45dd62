// The simulated board world.
//
// The world is one file, mapped into every process that takes part in a
// test: the test itself (through World below), the simulated libusb that the
// product loads in place of the real one, and child processes such as
// avrdude that load the same library. The file is named by the environment
// variable SIMUSB_WORLD; every operation on it holds an exclusive flock, so
// each transfer sees and leaves a consistent world.
//
// The state is plain data of fixed size, so the mapping needs no
// serialisation and all processes share it byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace simusb {

inline constexpr const char* kWorldEnv = "SIMUSB_WORLD";

inline constexpr std::uint32_t kMagic = 0x4B53494D;  // "MISK"
inline constexpr std::uint32_t kLayoutVersion = 4;

inline constexpr int kMaxBoards = 16;
inline constexpr int kMaxBusses = 4;
inline constexpr int kMaxTransfers = 16384;
inline constexpr int kMaxTransferData = 256;
inline constexpr int kMaxFaults = 8;
inline constexpr int kMaxFlashRules = 8;
inline constexpr int kBoardFlashSize = 16384;
inline constexpr int kBoardEepromSize = 512;
inline constexpr int kTargetFlashMax = 256 * 1024;
inline constexpr int kTargetEepromMax = 4096;
inline constexpr int kDebugPortBuffer = 4096;
inline constexpr int kI2cSampleBuffer = 8192;
inline constexpr int kPortBitsLog = 1024;
inline constexpr int kTextMax = 64;
inline constexpr int kMessageMax = 512;
inline constexpr int kTargetPageMax = 256;
inline constexpr int kTargetEepromPageMax = 16;

// Error results, as libusb 0.1 on Linux gives them: the negative errno.
inline constexpr int kErrNoDevice = -19;   // ENODEV
inline constexpr int kErrInvalid = -22;    // EINVAL
inline constexpr int kErrPipe = -32;       // EPIPE: the firmware stalled the request
inline constexpr int kErrTimedOut = -110;  // ETIMEDOUT

// How a firmware answers the programmer-type request.
enum class TypeReply : std::uint8_t {
    Byte,    // one byte: the programmer type of the running firmware
    NoData,  // no data stage: a plain USBasp
    Error,   // a stall: the board cannot be reached
};

// The `firmware` of a plain USBasp, a programmer of its own that is no
// Korvalis board: it has the board's ids and the strings "www.fischl.de" and
// "USBasp", answers the USBasp requests and takes every other request,
// the programmer-type request included, without a data stage.
inline constexpr std::uint8_t kPlainUsbasp = 0;

enum class FaultKind : std::uint8_t {
    Fail,   // the transfer fails with `error`; the firmware does nothing
    Short,  // the firmware acts, but `shortBy` fewer bytes come back
    Hang,   // no answer: the transfer times out after the request's own time-out
    // Layout 4: the request reaches the firmware, which acts on it, but its
    // answer is lost on the way back and the transfer fails with `error`.
    // A USBasp-like firmware acts in the setup stage, so a transfer that
    // fails in its data or status stage has done its work all the same.
    Lost,
};

// A fault applied to the transfers of one board that carry `request`
// (-1: every request): the first `skip` of them pass, the next `count`
// (-1: all) are hit.
struct Fault {
    std::uint8_t active;
    FaultKind kind;
    std::int16_t request;
    std::int32_t skip;
    std::int32_t count;
    std::int32_t error;    // result of a failing transfer, negative
    std::int32_t shortBy;  // bytes missing from a short answer
    char message[kMessageMax];  // usb_strerror text; empty: a libusb-like text
};

// What the bootloader's LEAVE request starts: the application whose flash
// holds `bytes` at `address` answers with `type`.
struct FlashRule {
    std::uint16_t address;
    std::uint8_t length;
    std::uint8_t bytes[16];
    std::uint8_t type;
};

// The AVR chip on a programmer board's ISP connector.
struct Target {
    std::uint8_t present;
    std::uint8_t voltage;       // tenths of a volt, as the voltage request reports it
    std::uint8_t signature[3];
    std::uint8_t speedMask;     // bit i set: answers at ISP clock step i (1 to 7)
    std::uint8_t lfuse, hfuse, efuse, lock, calibration;
    std::uint8_t lockUnusedBits;  // lock bits the chip lacks: they read back as 1
    std::uint32_t flashSize;
    std::uint32_t eepromSize;

    // ISP state.
    std::uint8_t connected;    // ISP lines driven (CONNECT .. DISCONNECT)
    std::uint8_t programming;  // programming mode entered
    std::uint8_t longMode;     // an address was set with SETLONGADDRESS
    std::uint8_t extendedAddress;
    std::uint32_t address;     // next byte address of block reads and writes

    std::uint8_t flash[kTargetFlashMax];
    std::uint8_t eeprom[kTargetEepromMax];

    // Layout 2: what avrdude needs to program the chip as a real one.
    std::uint16_t flashPageSize;    // bytes
    std::uint8_t eepromPageSize;    // bytes
    std::uint8_t lfuseUnusedBits, hfuseUnusedBits, efuseUnusedBits;  // read back as 1
    std::uint8_t eesaveFuse;        // 0: no EESAVE; 1: in lfuse; 2: in hfuse
    std::uint8_t eesaveMask;        // its bit; programmed (0) keeps the EEPROM through an erase
    std::int32_t answersLeft;       // ISP instructions and blocks still answered; -1: no end
    std::uint32_t flashPageWriteUs;  // modelled time of one flash page write
    std::uint32_t eepromWriteUs;     // of one EEPROM byte or page write
    std::uint32_t pagesWritten;      // flash pages committed, by block or by instruction
    std::uint8_t flashPage[kTargetPageMax];        // page buffer of the byte-mode instructions
    std::uint8_t eepromPage[kTargetEepromPageMax];
    std::uint8_t eepromPageLoaded[kTargetEepromPageMax];

    // Layout 3: a worn-out flash cell. These bits of the byte at
    // wornFlashAddress stay programmed (0) through every erase, so what is
    // written there reads back otherwise than the image.
    std::uint32_t wornFlashAddress;
    std::uint8_t wornFlashBits;
};

// Sizes, signature and fuse layout of one AVR type, after /etc/avrdude.conf
// and the part files.
struct TargetPreset {
    const char* id;                 // avrdude's part id
    std::uint8_t signature[3];
    std::uint32_t flashSize;
    std::uint16_t flashPageSize;
    std::uint32_t eepromSize;
    std::uint8_t eepromPageSize;
    std::uint8_t lfuse, hfuse, efuse;  // factory values
    std::uint8_t lfuseUnusedBits, hfuseUnusedBits, efuseUnusedBits, lockUnusedBits;
    std::uint8_t eesaveFuse, eesaveMask;
};

struct Board {
    std::uint8_t used;
    std::uint8_t plugged;
    std::uint8_t bus;              // 0 .. busCount-1
    std::uint32_t instance;        // new after every restart: a new device on the bus
    std::int64_t absentUntilMs;    // restarting: off the bus until then (monotonic clock)
    std::uint32_t restartDelayMs;  // how long a firmware switch keeps it off the bus

    std::uint16_t vendorId, productId;
    std::uint8_t firmware;         // programmer type of the running firmware; 1 = bootloader
    TypeReply typeReply;
    char manufacturer[kTextMax], product[kTextMax], serial[kTextMax];

    // Bootloader.
    std::uint8_t controller;       // answer to GET_CONTROLLER, hardware version included
    std::uint16_t pageSize;
    std::uint32_t appFlashSize;    // bytes below the bootloader that pages may write
    std::uint8_t flash[kBoardFlashSize];
    std::uint8_t eeprom[kBoardEepromSize];
    std::uint32_t pagesWritten;
    std::uint8_t defaultAppType;   // what LEAVE_BOOT starts when no rule matches
    std::uint8_t flashRuleCount;
    FlashRule flashRules[kMaxFlashRules];

    // Faults.
    std::int32_t openFailures;           // opens still to fail; -1: every open fails
    std::int32_t unplugAfterTransfers;   // transfers still to pass before the board is pulled; -1: never
    Fault faults[kMaxFaults];

    // USBasp-mode firmware.
    std::uint8_t debugPortMode[7];
    std::uint8_t debugPortModeSet;
    std::uint8_t ispSpeed;               // last FUNC_SET_ISP_SPEED value
    std::uint8_t sckOption;              // last USBasp SETISPSCK value
    std::uint32_t debugRxCount;
    std::uint8_t debugRx[kDebugPortBuffer];  // received on the debug port, not yet read

    // I2C adapter: samples not yet read.
    std::uint32_t i2cCount;
    std::uint8_t i2cSamples[kI2cSampleBuffer];

    // Bit-banging adapter: every value written to the outputs.
    std::uint32_t portBitsCount;
    std::uint16_t portBits[kPortBitsLog];

    // Counters.
    std::uint32_t opens, closes, transfers;

    Target target;

    // Layout 2.
    std::uint32_t ispClockHz;   // SCK that the last SET_ISP_SPEED or SETISPSCK chose; 0: none
    std::uint32_t busyUs;       // modelled time the request under way adds to its transfer

    // A debug port or bus that never runs dry: every read hands out a full
    // buffer, cycling through debugRx[0, debugRxCount) or
    // i2cSamples[0, i2cCount) from the positions below.
    std::uint8_t debugRxEndless;
    std::uint8_t i2cEndless;
    std::uint32_t debugRxPos;
    std::uint32_t i2cPos;

    // Bit-banging adapter: the value its outputs hold now.
    std::uint16_t portValue;
};

struct Transfer {
    std::int32_t board;         // -1: no board (a stale or foreign handle)
    std::uint32_t instance;
    std::uint8_t requestType;
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
    std::int32_t length;
    std::int32_t timeout;
    std::int32_t result;
    std::uint16_t dataLength;   // bytes of `data` held: the data stage of an OUT transfer
    std::uint8_t data[kMaxTransferData];
    std::int64_t startUs;       // monotonic clock when the transfer began
    std::uint32_t modelledUs;   // modelled time it took (transfer, page writes, a hang)
};

// Calls of the library's interface, counted per world.
enum class Api : std::uint8_t {
    Init,
    SetDebug,
    FindBusses,
    FindDevices,
    GetBusses,
    Open,
    Close,
    ControlMsg,
    Strerror,
    GetString,
    Other,
    Count
};

struct WorldState {
    std::uint32_t magic;
    std::uint32_t layoutVersion;
    std::uint64_t size;
    std::uint64_t worldId;       // distinguishes worlds, so records of an old one are dropped
    std::uint32_t nextInstance;
    std::uint32_t transferDelayUs;  // modelled USB time of every transfer
    std::uint8_t busCount;
    std::int32_t lastDebugLevel;
    std::uint32_t apiCalls[static_cast<int>(Api::Count)];
    std::uint32_t nullHandleCalls;  // transfers or closes on a null handle
    std::uint32_t staleHandleTransfers;  // transfers on a handle whose board has gone

    Board boards[kMaxBoards];

    std::uint32_t transferCount;   // every transfer; the newest kMaxTransfers are kept
    Transfer transfers[kMaxTransfers];  // a ring: transfer n sits at n % kMaxTransfers
};

class WorldFile;

// A fault as tests describe it; see Fault.
struct FaultSpec {
    int request = -1;
    FaultKind kind = FaultKind::Fail;
    int error = kErrPipe;
    int shortBy = 0;
    int skip = 0;
    int count = -1;
    std::string message;
};

// The test side of the world.
class World {
public:
    // A fresh, empty world in a new private temporary folder. SIMUSB_WORLD
    // is set to it, so this process and every child it starts share it.
    World();
    // Joins an existing world file.
    explicit World(const std::string& path);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    const std::string& path() const;

    // Runs `change` on the state while holding the world's lock.
    template <typename F>
    decltype(auto) edit(F&& change) {
        Lock lock(*this);
        return change(state());
    }
    template <typename F>
    decltype(auto) read(F&& look) const {
        Lock lock(*this);
        return look(static_cast<const WorldState&>(state()));
    }

    // Adds a board on bus 0 with the board's ids, plugged in and running
    // `firmware`; returns its number.
    int addBoard(std::uint8_t firmware);
    // Adds a board in its bootloader.
    int addBootloader(std::uint8_t controller, std::uint16_t pageSize);
    // Adds a board with the programmer firmware and a 5.0 V ATmega8 target
    // that answers at every ISP clock step.
    int addProgrammer();
    // Adds a board with the programmer firmware and a target of the preset
    // `part` (see targetPresets()).
    int addProgrammer(std::string_view part);
    // Adds a plain USBasp (kPlainUsbasp) with a target of the preset `part`.
    int addPlainUsbasp(std::string_view part = "m8");
    // Replaces the board's target by a fresh chip of the preset `part`.
    void setTarget(int board, std::string_view part);

    void unplug(int board);
    void plug(int board);

    // Arms a fault on the board's transfers.
    void addFault(int board, const FaultSpec& fault);

    // The recorded transfers, all or those of one board.
    std::vector<Transfer> transfers(int board = -1) const;
    void clearTransfers();
    std::uint32_t apiCalls(Api api) const;

    // A copy of one board (for reading its flash, counters, log).
    std::unique_ptr<Board> board(int board) const;

    // Bytes arriving on the debug port of a board with the programmer firmware.
    void receiveOnDebugPort(int board, const std::string& bytes);
    // Samples of the bus lines for an I2C adapter, SCL in bit 0, SDA in bit 1.
    void addI2cSamples(int board, const std::vector<std::uint8_t>& samples);
    // Every value a bit-banging adapter was given, in order.
    std::vector<std::uint16_t> portBits(int board) const;

private:
    class Lock {
    public:
        explicit Lock(const World& world);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        const World& world_;
    };

    WorldState& state() const;

    std::unique_ptr<WorldFile> file_;
    std::string folder_;  // removed with the world when this object made it
};

// Sets up a board slot with defaults for a firmware; used by World and
// available to tests that edit the state directly.
void initBoard(WorldState& state, Board& board, std::uint8_t firmware);
// Sets up an ATmega8 target at 5.0 V answering at every speed.
void initTarget(Target& target);

// The target types the world knows: m8, m168, m328p, m2560, t13.
const std::vector<TargetPreset>& targetPresets();
// The preset of avrdude's part id, or null.
const TargetPreset* findTargetPreset(std::string_view id);
// A fresh, blank chip of the preset at 5.0 V answering at every speed.
void applyTargetPreset(Target& target, const TargetPreset& preset);

// The ISP clock of the programmer firmware's speed steps 1 to 7 (0 for
// any other value) and of USBasp's SETISPSCK clock ids 0 to 13.
std::uint32_t speedStepHz(int step);
std::uint32_t sckOptionHz(int option);

// A copy of a C string into a fixed field, cut to fit.
template <std::size_t N>
void setText(char (&field)[N], const std::string& text) {
    std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    text.copy(field, n);
    field[n] = '\0';
}

}  // namespace simusb
