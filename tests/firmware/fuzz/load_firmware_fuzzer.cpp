// libFuzzer target: arbitrary bytes as a plain or coded firmware file.
// Crashes, sanitizer reports and any broken promise of the loader are
// findings.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "loadcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string broke =
        firmwaretest::CheckLoads({reinterpret_cast<const char*>(Data), Size});
    if (!broke.empty()) {
        std::fprintf(stderr, "firmware load: %s\n", broke.c_str());
        std::abort();
    }
    return 0;
}
