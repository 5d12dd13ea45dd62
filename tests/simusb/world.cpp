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

void initTarget(Target& t) {
    std::memset(&t, 0, sizeof t);
    t.present = 1;
    t.voltage = 50;
    t.signature[0] = 0x1E;
    t.signature[1] = 0x93;
    t.signature[2] = 0x07;
    t.speedMask = 0xFE;  // steps 1 to 7
    t.lfuse = 0xE1;
    t.hfuse = 0xD9;
    t.efuse = 0xFF;
    t.lock = 0xFF;
    t.lockUnusedBits = 0xC0;  // an ATmega8 has six lock bits
    t.calibration = 0xA5;
    t.flashSize = 8192;
    t.eepromSize = 512;
    std::memset(t.flash, 0xFF, sizeof t.flash);
    std::memset(t.eeprom, 0xFF, sizeof t.eeprom);
}

void initBoard(WorldState& s, Board& b, std::uint8_t firmware) {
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
    initTarget(b.target);
}

World::World() : folder_(makePrivateFolder()) {
    file_ = std::make_unique<WorldFile>(WorldFile::create(folder_ + "/world"));
    setenv(kWorldEnv, file_->path().c_str(), 1);
}

World::World(const std::string& path)
    : file_(std::make_unique<WorldFile>(WorldFile::open(path))) {}

World::~World() {
    if (folder_.empty()) return;
    const char* current = getenv(kWorldEnv);
    if (current != nullptr && file_->path() == current) unsetenv(kWorldEnv);
    std::string path = file_->path();
    file_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

const std::string& World::path() const { return file_->path(); }

WorldState& World::state() const { return file_->state(); }

World::Lock::Lock(const World& world) : world_(world) { world_.file_->lock(); }
World::Lock::~Lock() { world_.file_->unlock(); }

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
    int id = addBoard(1);
    edit([&](WorldState& s) {
        s.boards[id].controller = controller;
        s.boards[id].pageSize = pageSize;
    });
    return id;
}

int World::addProgrammer() { return addBoard(2); }

void World::unplug(int board) {
    edit([&](WorldState& s) { slot(s, board).plugged = 0; });
}

void World::plug(int board) {
    edit([&](WorldState& s) {
        Board& b = slot(s, board);
        if (!b.plugged) {
            b.plugged = 1;
            b.instance = s.nextInstance++;
        }
    });
}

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
        std::uint32_t kept = s.transferCount < kMaxTransfers ? s.transferCount : kMaxTransfers;
        for (std::uint32_t i = 0; i < kept; ++i) {
            if (board < 0 || s.transfers[i].board == board) out.push_back(s.transfers[i]);
        }
        return out;
    });
}

void World::clearTransfers() {
    edit([](WorldState& s) { s.transferCount = 0; });
}

std::uint32_t World::apiCalls(Api api) const {
    return read([&](const WorldState& s) { return s.apiCalls[static_cast<int>(api)]; });
}

void World::receiveOnDebugPort(int board, const std::string& bytes) {
    edit([&](WorldState& s) {
        Board& b = slot(s, board);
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
        const std::uint32_t kept = b.portBitsCount < kPortBitsLog ? b.portBitsCount : kPortBitsLog;
        return std::vector<std::uint16_t>(b.portBits, b.portBits + kept);
    });
}

std::unique_ptr<Board> World::board(int board) const {
    return read([&](const WorldState& s) {
        const Board& b = slot(const_cast<WorldState&>(s), board);
        return std::make_unique<Board>(b);
    });
}

}  // namespace simusb
