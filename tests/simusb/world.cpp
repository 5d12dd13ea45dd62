/*
 * Builds and changes the shared world that the simulated libusb reads. Target presets fill a
 * board's target, and initBoard sets up a board slot as a plugged-in device that reports itself as
 * a USBasp. World either creates a world file in a private temporary folder and points
 * SIMUSB_WORLD at it for this process, or opens a file that already exists. Its changes go through
 * edit and its queries through read. slot rejects board indices that are out of range or unused by
 * throwing, so no call can touch a free slot. Plugging a board back in gives it a new instance
 * number, which is what makes older handles and device records see it as gone.
 */
#include "world.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "worldfile.h"

namespace simusb {
namespace {

// mkdtemp fills in the X's of the pattern in place and creates the folder, so the string ends up
// holding the folder's real name.
std::string makePrivateFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "simusb-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("simusb: mkdtemp failed");
    return pattern;
}

Board& slot(WorldState& s, int board) {
    if (board < 0 || board >= kMaxBoards || !s.boards[board].used) {
        throw std::out_of_range("simusb: no board " + std::to_string(board));
    }
    return s.boards[board];
}

}  // namespace

// Built once on the first call; findTargetPreset hands out pointers into this vector, which stay
// valid for the life of the program.
const std::vector<TargetPreset>& targetPresets() {
    // Factory fuses; unused bits from the part files' bit fields (they read
    // back as 1); EESAVE where the part files put it.
    static const std::vector<TargetPreset> presets = {
        {"m8", {0x1E, 0x93, 0x07}, 8192, 64, 512, 4, 0xE1, 0xD9, 0xFF, 0x00, 0x00, 0xFF, 0xC0, 2, 0x08},
        {"m168", {0x1E, 0x94, 0x06}, 16384, 128, 512, 4, 0x62, 0xDF, 0xF9, 0x00, 0x00, 0xF8, 0xC0, 2, 0x08},
        {"m328p", {0x1E, 0x95, 0x0F}, 32768, 128, 1024, 4, 0x62, 0xD9, 0xFF, 0x00, 0x00, 0xF8, 0xC0, 2, 0x08},
        {"m2560", {0x1E, 0x98, 0x01}, 262144, 256, 4096, 8, 0x62, 0x99, 0xFF, 0x00, 0x00, 0xF8, 0xC0, 2, 0x08},
        {"t13", {0x1E, 0x90, 0x07}, 1024, 32, 64, 4, 0x6A, 0xFF, 0xFF, 0x00, 0xE0, 0xFF, 0xFC, 1, 0x40},
    };
    return presets;
}

// An exact, case-sensitive match on the id; an unknown part gives null, which callers turn into an
// error.
const TargetPreset* findTargetPreset(std::string_view id) {
    for (const TargetPreset& p : targetPresets()) {
        if (id == p.id) return &p;
    }
    return nullptr;
}

void applyTargetPreset(Target& t, const TargetPreset& p) {
    // The whole target is cleared first, so nothing from a previous part survives, such as
    // answersLeft, worn flash or half-filled pages. Memory then reads as erased (0xFF), and
    // answersLeft -1 means the target never stops answering.
    std::memset(&t, 0, sizeof t);
    t.present = 1;
    t.voltage = 50;
    std::memcpy(t.signature, p.signature, 3);
    t.speedMask = 0xFE;  // steps 1 to 7
    t.lfuse = p.lfuse;
    t.hfuse = p.hfuse;
    t.efuse = p.efuse;
    t.lock = 0xFF;
    t.lfuseUnusedBits = p.lfuseUnusedBits;
    t.hfuseUnusedBits = p.hfuseUnusedBits;
    t.efuseUnusedBits = p.efuseUnusedBits;
    t.lockUnusedBits = p.lockUnusedBits;
    t.eesaveFuse = p.eesaveFuse;
    t.eesaveMask = p.eesaveMask;
    t.calibration = 0xA5;
    t.flashSize = p.flashSize;
    t.flashPageSize = p.flashPageSize;
    t.eepromSize = p.eepromSize;
    t.eepromPageSize = p.eepromPageSize;
    t.answersLeft = -1;
    std::memset(t.flash, 0xFF, sizeof t.flash);
    std::memset(t.eeprom, 0xFF, sizeof t.eeprom);
    std::memset(t.flashPage, 0xFF, sizeof t.flashPage);
    std::memset(t.eepromPage, 0xFF, sizeof t.eepromPage);
}

// The default target is "m8", which is always in the preset list.
void initTarget(Target& t) { applyTargetPreset(t, *findTargetPreset("m8")); }

// Steps 1 to 7 only, and any other step gives 0: step 4 gives 375000 Hz.
std::uint32_t speedStepHz(int step) {
    static constexpr std::uint32_t hz[] = {1000, 93750, 187500, 375000, 750000, 1500000, 3000000};
    return step >= 1 && step <= 7 ? hz[step - 1] : 0;
}

// Options 0 to 13 only, and any other option gives 0; options 0 and 10 give the same 375 kHz.
std::uint32_t sckOptionHz(int option) {
    // Option 0 lets the USBasp firmware choose: it runs at 375 kHz then.
    static constexpr std::uint32_t hz[] = {375000, 500,   1000,   2000,   4000,   8000,    16000,
                                           32000,  93750, 187500, 375000, 750000, 1500000, 3000000};
    return option >= 0 && option <= 13 ? hz[option] : 0;
}

void initBoard(WorldState& s, Board& b, std::uint8_t firmware) {
    // The slot is cleared in full, so nothing from a board that used it before survives. The board
    // takes the next instance number, and an unplugAfterTransfers of -1 switches off the unplug
    // countdown in the transfer path.
    std::memset(&b, 0, sizeof b);
    b.used = 1;
    b.plugged = 1;
    b.instance = s.nextInstance++;
    b.vendorId = 0x16C0;
    b.productId = 0x05DC;
    b.firmware = firmware;
    b.typeReply = TypeReply::Byte;
    // The programmer firmware identifies itself as a USBasp, as avrdude's
    // usbasp profile expects.
    setText(b.manufacturer, "www.fischl.de");
    setText(b.product, "USBasp");
    b.controller = 3;
    b.pageSize = 128;
    b.appFlashSize = 14336;
    std::memset(b.flash, 0xFF, sizeof b.flash);
    std::memset(b.eeprom, 0xFF, sizeof b.eeprom);
    b.defaultAppType = 2;
    b.unplugAfterTransfers = -1;
    b.ispSpeed = 1;  // the slowest clock step, until a host sets another
    b.ispClockHz = speedStepHz(1);
    initTarget(b.target);
}

// The variable is overwritten, so libusb calls in this process connect to the new world from now
// on.
World::World() : folder_(makePrivateFolder()) {
    file_ = std::make_unique<WorldFile>(WorldFile::create(folder_ + "/world"));
    setenv(kWorldEnv, file_->path().c_str(), 1);
}

// folder_ stays empty, so the destructor leaves the file and the variable alone.
World::World(const std::string& path)
    : file_(std::make_unique<WorldFile>(WorldFile::open(path))) {}

World::~World() {
    if (folder_.empty()) return;
    const char* current = getenv(kWorldEnv);
    // The variable is cleared only while it still names this world, so a newer World's setting is
    // kept.
    if (current != nullptr && file_->path() == current) unsetenv(kWorldEnv);
    std::string path = file_->path();
    // The mapping is dropped before the folder it lives in is removed; any error during removal is
    // ignored.
    file_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

const std::string& World::path() const { return file_->path(); }

WorldState& World::state() const { return file_->state(); }

// Takes the world file's lock for the life of the object and releases it in the destructor.
World::Lock::Lock(const World& world) : world_(world) { world_.file_->lock(); }
World::Lock::~Lock() { world_.file_->unlock(); }

// Takes the first unused slot and throws once all kMaxBoards are in use.
int World::addBoard(std::uint8_t firmware) {
    return edit([&](WorldState& s) {
        for (int i = 0; i < kMaxBoards; ++i) {
            if (!s.boards[i].used) {
                initBoard(s, s.boards[i], firmware);
                return i;
            }
        }
        throw std::length_error("simusb: no free board slot");
    });
}

int World::addBootloader(std::uint8_t controller, std::uint16_t pageSize) {
    // The board is made with one edit and given its controller and page size with a second one.
    int id = addBoard(1);
    edit([&](WorldState& s) {
        s.boards[id].controller = controller;
        s.boards[id].pageSize = pageSize;
    });
    return id;
}

int World::addProgrammer() { return addBoard(2); }

int World::addProgrammer(std::string_view part) {
    const int id = addBoard(2);
    setTarget(id, part);
    return id;
}

int World::addPlainUsbasp(std::string_view part) {
    const int id = addBoard(kPlainUsbasp);
    // The board gets TypeReply::NoData in place of the Byte reply that initBoard sets.
    edit([&](WorldState& s) { s.boards[id].typeReply = TypeReply::NoData; });
    setTarget(id, part);
    return id;
}

void World::setTarget(int board, std::string_view part) {
    const TargetPreset* preset = findTargetPreset(part);
    if (preset == nullptr) throw std::invalid_argument("simusb: no target preset " + std::string(part));
    edit([&](WorldState& s) { applyTargetPreset(slot(s, board).target, *preset); });
}

void World::unplug(int board) {
    edit([&](WorldState& s) { slot(s, board).plugged = 0; });
}

// Only a board that was unplugged gets a new instance; plugging in a board that is already plugged
// in changes nothing.
void World::plug(int board) {
    edit([&](WorldState& s) {
        Board& b = slot(s, board);
        if (!b.plugged) {
            b.plugged = 1;
            b.instance = s.nextInstance++;
        }
    });
}

// Fills the first inactive fault slot and throws when none is free.
void World::addFault(int board, const FaultSpec& spec) {
    edit([&](WorldState& s) {
        for (Fault& f : slot(s, board).faults) {
            if (f.active) continue;
            f = Fault{};
            f.active = 1;
            f.kind = spec.kind;
            f.request = static_cast<std::int16_t>(spec.request);
            f.skip = spec.skip;
            f.count = spec.count;
            f.error = spec.error;
            f.shortBy = spec.shortBy;
            setText(f.message, spec.message);
            return;
        }
        throw std::length_error("simusb: no free fault slot");
    });
}

std::vector<Transfer> World::transfers(int board) const {
    return read([&](const WorldState& s) {
        std::vector<Transfer> out;
        // Only the newest kMaxTransfers entries are still held, and they are returned oldest
        // first: with kMaxTransfers + 3 logged, reading starts at entry 3. A negative board
        // returns every board's transfers.
        const std::uint32_t kept = s.transferCount < kMaxTransfers ? s.transferCount : kMaxTransfers;
        for (std::uint32_t n = s.transferCount - kept; n < s.transferCount; ++n) {
            const Transfer& t = s.transfers[n % kMaxTransfers];
            if (board < 0 || t.board == board) out.push_back(t);
        }
        return out;
    });
}

void World::clearTransfers() {
    // Only the count is reset; old records stay in place but lie past the count, so transfers
    // never returns them.
    edit([](WorldState& s) { s.transferCount = 0; });
}

std::uint32_t World::apiCalls(Api api) const {
    return read([&](const WorldState& s) { return s.apiCalls[static_cast<int>(api)]; });
}

void World::receiveOnDebugPort(int board, const std::string& bytes) {
    edit([&](WorldState& s) {
        Board& b = slot(s, board);
        // The bytes go in whole or not at all: if they would overflow the buffer, nothing is
        // copied and the call throws.
        if (b.debugRxCount + bytes.size() > kDebugPortBuffer) {
            throw std::length_error("simusb: debug port buffer full");
        }
        bytes.copy(reinterpret_cast<char*>(b.debugRx) + b.debugRxCount, bytes.size());
        b.debugRxCount += static_cast<std::uint32_t>(bytes.size());
    });
}

void World::addI2cSamples(int board, const std::vector<std::uint8_t>& samples) {
    edit([&](WorldState& s) {
        Board& b = slot(s, board);
        if (b.i2cCount + samples.size() > kI2cSampleBuffer) {
            throw std::length_error("simusb: I2C sample buffer full");
        }
        std::copy(samples.begin(), samples.end(), b.i2cSamples + b.i2cCount);
        b.i2cCount += static_cast<std::uint32_t>(samples.size());
    });
}

std::vector<std::uint16_t> World::portBits(int board) const {
    return read([&](const WorldState& s) {
        const Board& b = slot(const_cast<WorldState&>(s), board);
        // Returns at most kPortBitsLog values, taken from the start of the log.
        const std::uint32_t kept = b.portBitsCount < kPortBitsLog ? b.portBitsCount : kPortBitsLog;
        return std::vector<std::uint16_t>(b.portBits, b.portBits + kept);
    });
}

// A copy of the board taken under the lock, so later changes to the world do not show in it.
std::unique_ptr<Board> World::board(int board) const {
    return read([&](const WorldState& s) {
        const Board& b = slot(const_cast<WorldState&>(s), board);
        return std::make_unique<Board>(b);
    });
}

}  // namespace simusb
