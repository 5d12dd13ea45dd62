/*
 * A fixed table of four registers, searched by exact name; registerMemory returns the memory field
 * of the entry found.
 */
#include "avrdude/registers.h"

#include <array>

namespace korvalis {
namespace {

// The entries are string_views of literals, so the pointers that avrdudeRegister returns stay
// valid for the program's life.
constexpr std::array<AvrdudeRegister, 4> kRegisters{{
    {"LOW", BitsModule::Fuses, "lfuse"},
    {"HIGH", BitsModule::Fuses, "hfuse"},
    {"EXTENDED", BitsModule::Fuses, "efuse"},
    {"LOCKBIT", BitsModule::LockBits, "lock"},
}};

}  // namespace

const AvrdudeRegister* avrdudeRegister(std::string_view name) {
    for (const AvrdudeRegister& entry : kRegisters) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

std::optional<std::string_view> registerMemory(std::string_view registerName) {
    const AvrdudeRegister* entry = avrdudeRegister(registerName);
    if (entry == nullptr) return std::nullopt;
    return entry->memory;
}

}  // namespace korvalis
