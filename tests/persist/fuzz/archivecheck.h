// Loads arbitrary bytes as an object list archive, the way the fuzzer and
// the corpus test both drive the framework.
#pragma once

#include <string_view>

namespace persisttest {

enum class LoadOutcome {
    Loaded,    // the archive loaded, and saving it is stable
    Refused,   // the framework raised one of its exceptions
    Unstable,  // a loaded archive saved, loaded and saved again gave other bytes
};

LoadOutcome LoadArchive(std::string_view Data);

}  // namespace persisttest
