// Loads arbitrary bytes as a firmware file in every way the programs do,
// the way the fuzzer and the corpus test both drive the loader.
#pragma once

#include <string>
#include <string_view>

namespace firmwaretest {

// Loads `data` plainly and coded, as it stands and with its lines coded
// first, against both bootloaders' size limits. Empty when every load kept
// its promises: an image never above its limit and empty after every
// failure; a failure told in exactly one message, readable in a box (UTF-8,
// nothing in it that does not show, a few short lines); a success told in
// none, and only for a file whose every line is a record, the end record
// last: the old line reader makes the same image of it, and the file
// without its last line, or with a line after it, is refused. Otherwise
// what broke.
std::string CheckLoads(std::string_view data);

}  // namespace firmwaretest
