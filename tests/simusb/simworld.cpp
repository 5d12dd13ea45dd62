// simworld: a simulated world for scripts that run peers such as avrdude
// by hand (capturing transcripts, benchmarks).
//
//   simworld create FILE [PART]     a world with one programmer board and a PART target (m8)
//   simworld set FILE KEY VALUE     transferDelayUs, pageWriteUs, unplugAfter, stopAfter,
//                                   stallRequest (that request stalls from now on),
//                                   hangAfter (every transfer after VALUE more times out),
//                                   faultSkip, faultCount (of the stall or hang),
//                                   lock (the target's lock byte),
//                                   wornFlashAddress, wornFlashBits (bits no erase restores)
//   simworld fault FILE REQUEST KIND [SKIP [COUNT]]
//                                   one more fault on REQUEST (-1: every one), KIND fail,
//                                   short (by one byte), hang or lost; the first SKIP of
//                                   those transfers pass, the next COUNT (-1: all) are hit
//   simworld show FILE              the target's fuses, lock and checksums
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "world.h"
#include "worldfile.h"

using namespace simusb;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: simworld create FILE [PART] | set FILE KEY VALUE |\n"
                 "       fault FILE REQUEST fail|short|hang|lost [SKIP [COUNT]] | show FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    const std::string path = argv[2];
    try {
        if (command == "create") {
            const TargetPreset* preset = findTargetPreset(argc > 3 ? argv[3] : "m8");
            if (preset == nullptr) {
                std::fprintf(stderr, "simworld: no preset %s\n", argv[3]);
                return 1;
            }
            WorldFile file = WorldFile::create(path);
            file.lock();
            initBoard(file.state(), file.state().boards[0], 2);
            applyTargetPreset(file.state().boards[0].target, *preset);
            file.unlock();
            return 0;
        }
        WorldFile file = WorldFile::open(path);
        file.lock();
        WorldState& s = file.state();
        Board& b = s.boards[0];
        int rc = 0;
        if (command == "set" && argc == 5) {
            const std::string key = argv[3];
            const long value = std::strtol(argv[4], nullptr, 0);
            if (key == "transferDelayUs") {
                s.transferDelayUs = static_cast<std::uint32_t>(value);
            } else if (key == "pageWriteUs") {
                b.target.flashPageWriteUs = static_cast<std::uint32_t>(value);
                b.target.eepromWriteUs = static_cast<std::uint32_t>(value);
            } else if (key == "unplugAfter") {
                b.unplugAfterTransfers = static_cast<std::int32_t>(value);
            } else if (key == "stopAfter") {
                b.target.answersLeft = static_cast<std::int32_t>(value);
            } else if (key == "stallRequest") {
                Fault& f = b.faults[0];
                f = Fault{};
                f.active = 1;
                f.kind = FaultKind::Fail;
                f.request = static_cast<std::int16_t>(value);
                f.count = -1;
                f.error = kErrPipe;
            } else if (key == "hangAfter") {
                Fault& f = b.faults[0];
                f = Fault{};
                f.active = 1;
                f.kind = FaultKind::Hang;
                f.request = -1;
                f.skip = static_cast<std::int32_t>(value);
                f.count = -1;
            } else if (key == "faultSkip") {
                b.faults[0].skip = static_cast<std::int32_t>(value);
            } else if (key == "faultCount") {
                b.faults[0].count = static_cast<std::int32_t>(value);
            } else if (key == "wornFlashAddress") {
                b.target.wornFlashAddress = static_cast<std::uint32_t>(value);
            } else if (key == "wornFlashBits") {
                b.target.wornFlashBits = static_cast<std::uint8_t>(value);
            } else if (key == "lock") {
                b.target.lock = static_cast<std::uint8_t>(value);
            } else {
                rc = usage();
            }
        } else if (command == "fault" && argc >= 5 && argc <= 7) {
            const std::string kind = argv[4];
            Fault* free = nullptr;
            for (Fault& f : b.faults) {
                if (!f.active && free == nullptr) free = &f;
            }
            if (free == nullptr) {
                std::fprintf(stderr, "simworld: no free fault slot\n");
                rc = 1;
            } else if (kind != "fail" && kind != "short" && kind != "hang" && kind != "lost") {
                rc = usage();
            } else {
                *free = Fault{};
                free->active = 1;
                free->request = static_cast<std::int16_t>(std::strtol(argv[3], nullptr, 0));
                free->kind = kind == "fail"    ? FaultKind::Fail
                             : kind == "short" ? FaultKind::Short
                             : kind == "hang"  ? FaultKind::Hang
                                               : FaultKind::Lost;
                free->shortBy = 1;
                free->error = kErrPipe;
                free->skip = argc > 5 ? static_cast<std::int32_t>(std::strtol(argv[5], nullptr, 0)) : 0;
                free->count = argc > 6 ? static_cast<std::int32_t>(std::strtol(argv[6], nullptr, 0)) : -1;
            }
        } else if (command == "show") {
            const Target& t = b.target;
            std::uint32_t flashSum = 0, eepromSum = 0;
            for (std::uint32_t i = 0; i < t.flashSize; ++i) flashSum += t.flash[i];
            for (std::uint32_t i = 0; i < t.eepromSize; ++i) eepromSum += t.eeprom[i];
            std::printf("lfuse 0x%02X hfuse 0x%02X efuse 0x%02X lock 0x%02X flash %u eeprom %u\n",
                        t.lfuse, t.hfuse, t.efuse, t.lock, flashSum, eepromSum);
        } else {
            rc = usage();
        }
        file.unlock();
        return rc;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "simworld: %s\n", e.what());
        return 1;
    }
}
