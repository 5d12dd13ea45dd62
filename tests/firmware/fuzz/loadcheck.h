// Loads arbitrary bytes as a firmware file in every way the programs do,
// the way the fuzzer and the corpus test both drive the loader.
#pragma once

#include <string>
#include <string_view>

namespace firmwaretest {

// Loads `data` plainly and coded, as it stands and with its lines coded
// first, against both bootloaders' size limits. Empty when every load kept
// its promises: an image never above its limit, empty after every failure,
// every bad line up to kMaxBadHexLines shown and the rest counted in one
// message, at most two messages more. Otherwise what broke.
std::string CheckLoads(std::string_view data);

}  // namespace firmwaretest
