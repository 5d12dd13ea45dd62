#include "platform/utils.h"

#include <pwd.h>
#include <unistd.h>

#include <QLocale>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>

namespace korvalis {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// $HOME, else the user database; only an absolute path counts.
std::string homeDir() {
    std::string home = environment("HOME");
    if (home.empty() || home.front() != PathDelim) {
        home.clear();
        if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) home = user->pw_dir;
    }
    return !home.empty() && home.front() == PathDelim ? home : std::string{};
}

// A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG base
// directory rules say. Without any home there is no per-user folder: a fixed
// name in the shared temporary folder could be made by anyone beforehand.
std::string configHome() {
    const std::string xdg = environment("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg.front() == PathDelim) return xdg;
    const std::string home = homeDir();
    if (!home.empty()) return home + PathDelim + ".config";
    return {};
}

// The executable's name without its extension. /proc/self/exe names the
// file itself, whatever name or link it was started through.
std::string applicationName() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) return exe.stem().string();
    return std::filesystem::path(program_invocation_short_name).stem().string();
}

void addTrailingDelim(std::string& path) {
    if (path.empty() || path.back() != PathDelim) path += PathDelim;
}

void removeTrailingDelims(std::string& path) {
    while (path.size() > 1 && path.back() == PathDelim) path.pop_back();
}

// "0.00": at least one integer digit, two decimals, no digit grouping.
std::string twoDecimals(double value) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, 2);
    std::string text(buffer.data(), result.ptr);
    text.replace(text.find('.'), 1, QLocale::system().decimalPoint().toStdString());
    return text;
}

struct SizeUnit {
    std::int64_t bytes;
    const char* suffix;
};

constexpr std::array<SizeUnit, 3> kSizeUnits{{
    {std::int64_t{1} << 30, " Gb"},
    {std::int64_t{1} << 20, " Mb"},
    {std::int64_t{1} << 10, " Kb"},
}};

}  // namespace

std::string GetConfigDir(std::string_view App) {
    std::string dir = configHome();
    if (dir.empty()) return {};
    removeTrailingDelims(dir);
    addTrailingDelim(dir);
    const std::string name = applicationName();
    if (!name.empty()) dir += name.front();
    dir += App;
    addTrailingDelim(dir);
    return dir;
}

std::string GetSystemLang() {
    const QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C) return {};
    QString name = locale.nativeLanguageName();
    if (const QString territory = locale.nativeTerritoryName(); !territory.isEmpty())
        name += " (" + territory + ")";
    return name.toStdString();
}

std::string SizeToText(std::int64_t Size) {
    for (const SizeUnit& unit : kSizeUnits) {
        if (Size > unit.bytes)
            return twoDecimals(static_cast<double>(Size) / static_cast<double>(unit.bytes)) +
                   unit.suffix;
    }
    return std::to_string(Size) + " byte";
}

int RPos(std::string_view Substr, std::string_view S) {
    if (Substr.empty() || Substr.size() > S.size()) return 0;
    const std::size_t position = S.rfind(Substr);
    return position == std::string_view::npos ? 0 : static_cast<int>(position) + 1;
}

}  // namespace korvalis
