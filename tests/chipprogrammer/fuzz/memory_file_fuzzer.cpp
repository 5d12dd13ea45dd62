// Any content read as a flash or EEPROM file of any size: the reader must
// neither crash nor read out of bounds, and a fault it names lies on a line
// of the content.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "avrdude/memoryfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    // The first bytes choose the memory and its size (or none).
    const avrdude::Memory memory =
        (data[0] & 1) != 0 ? avrdude::Memory::Eeprom : avrdude::Memory::Flash;
    std::optional<std::uint32_t> memorySize;
    if ((data[0] & 2) == 0) memorySize = std::uint32_t{data[1]} << 8 | data[2];
    const std::string_view content(reinterpret_cast<const char*>(data + 3), size - 3);
    const auto problem = avrdude::checkMemoryContent(content, memory, memorySize);
    if (problem && problem->line > 0) {
        const auto lines =
            static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n')) + 1;
        if (problem->line > lines) std::abort();
    }
    return 0;
}
