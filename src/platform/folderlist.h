// The files of a folder whose names match a wildcard pattern.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvalis {

// Whether `name` matches `pattern`, in which '*' stands for any run of
// characters (none too) and '?' for exactly one; every other character
// stands for itself, case counting. Both are UTF-8; characters, not bytes,
// are matched.
bool matchesWildcard(std::string_view pattern, std::string_view name);

// The names (without folder) of the regular files in `folder`, or links to
// one, that match `pattern`; hidden files count, folders and other kinds of
// entry do not. Sorted as the programs' home platform lists a folder: by
// name without regard to case, names equal so by their characters. A folder
// that cannot be read has no files.
std::vector<std::string> listFiles(const std::filesystem::path& folder, std::string_view pattern);

}  // namespace korvalis
