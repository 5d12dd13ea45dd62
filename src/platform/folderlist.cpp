#include "platform/folderlist.h"

#include <QString>

#include <algorithm>
#include <system_error>

namespace korvalis {

namespace {

// '*' can take any run, so on a mismatch the match goes back to the last
// star and lets it take one more character.
bool matches(const std::u32string& pattern, const std::u32string& name) {
    std::size_t p = 0, n = 0;
    std::size_t star = std::u32string::npos, afterStar = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            star = p++;
            afterStar = n;
        } else if (star != std::u32string::npos) {
            p = star + 1;
            n = ++afterStar;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    return p == pattern.size();
}

std::u32string characters(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdU32String();
}

bool listedBefore(const std::string& a, const std::string& b) {
    const QString left = QString::fromStdString(a);
    const QString right = QString::fromStdString(b);
    if (const int order = left.compare(right, Qt::CaseInsensitive); order != 0) return order < 0;
    return a < b;
}

}  // namespace

bool matchesWildcard(std::string_view pattern, std::string_view name) {
    return matches(characters(pattern), characters(name));
}

std::vector<std::string> listFiles(const std::filesystem::path& folder, std::string_view pattern) {
    const std::u32string wanted = characters(pattern);
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) return names;
    for (const auto& entry : entries) {
        // status() follows a link, so a link to a file counts and a broken
        // one does not.
        std::error_code statusError;
        if (!std::filesystem::is_regular_file(entry.status(statusError))) continue;
        std::string name = entry.path().filename().string();
        if (matches(wanted, characters(name))) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), listedBefore);
    return names;
}

}  // namespace korvalis
