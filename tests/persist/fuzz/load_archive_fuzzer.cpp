// libFuzzer target: arbitrary bytes as an object list archive. Crashes,
// leaks and sanitizer reports are findings, and so is a load whose save is
// not stable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "archivecheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string_view bytes(reinterpret_cast<const char*>(Data), Size);
    if (persisttest::LoadArchive(bytes) == persisttest::LoadOutcome::Unstable) std::abort();
    return 0;
}
