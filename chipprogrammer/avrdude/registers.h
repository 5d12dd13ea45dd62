// The fuse and lock-bit registers that avrdude can write, by the names the
// part files give them: the one table that says to which module of a part
// file each belongs and which memory of avrdude it is.
#pragma once

#include <optional>
#include <string_view>

namespace korvalis {

// The two modules of a part file that the editor shows and a run writes.
enum class BitsModule { Fuses, LockBits };

struct AvrdudeRegister {
    std::string_view name;    // as the part files write it, exact case: "LOW"
    BitsModule module;        // the module whose text may name it
    std::string_view memory;  // avrdude's memory: "lfuse"
};

// The register of that name (exact case): LOW, HIGH and EXTENDED are the
// fuses lfuse, hfuse and efuse, LOCKBIT the lock byte; null for any other.
const AvrdudeRegister* avrdudeRegister(std::string_view name);

// Its avrdude memory, for whichever module; nothing for another name.
std::optional<std::string_view> registerMemory(std::string_view registerName);

}  // namespace korvalis
