/*
 * Builds the operating system's display name: a platform and version found in the Windows table
 * give its name, otherwise os-release's PRETTY_NAME is used, and the kernel release from uname is
 * appended. The system's values are read once and kept for the process.
 */
#include <sys/utsname.h>

#include <array>
#include <fstream>
#include <sstream>

#include "messages.h"
#include "sysinfo/ubenchmark.h"

namespace korvalis {
namespace {

// Registered under the shared strings' group, where the catalogues look
// for it; the info dialog's unit may declare the same message.
const ResourceString strUnknownOS{"ugeneralstrconsts", "strUnknownOS", "Unknown OS"};

struct WindowsVersion {
    std::uint32_t platformId;
    std::uint32_t major;
    std::int64_t minor;  // -1: any
    const char* text;
};

// Searched in order, first match wins; a minor of -1 matches every minor of major 6.
constexpr std::array<WindowsVersion, 9> kWindowsVersions{{
    {VER_PLATFORM_WIN32_WINDOWS, 4, 0, "Windows 95"},
    {VER_PLATFORM_WIN32_WINDOWS, 4, 10, "Windows 98"},
    {VER_PLATFORM_WIN32_WINDOWS, 4, 90, "Windows Me"},
    {VER_PLATFORM_WIN32_NT, 3, 51, "Windows NT 3.51"},
    {VER_PLATFORM_WIN32_NT, 4, 0, "Windows NT 4"},
    {VER_PLATFORM_WIN32_NT, 5, 0, "Windows 2000"},
    {VER_PLATFORM_WIN32_NT, 5, 1, "Windows XP"},
    {VER_PLATFORM_WIN32_NT, 5, 2, "Windows .NET Server"},
    {VER_PLATFORM_WIN32_NT, 6, -1, "Windows Vista"},
}};

// A value of os-release: shell-like, in double or single quotes or bare;
// inside double quotes a backslash keeps the next character.
std::string unquote(const std::string& Value) {
    // Single quotes are stripped with no escapes inside; a shorter or unquoted value comes back
    // unchanged.
    if (Value.size() >= 2 && Value.front() == '\'' && Value.back() == '\'')
        return Value.substr(1, Value.size() - 2);
    if (Value.size() < 2 || Value.front() != '"' || Value.back() != '"') return Value;
    std::string text;
    for (std::size_t i = 1; i + 1 < Value.size(); ++i) {
        // A backslash just before the closing quote is kept as it is, since it has no character
        // left to protect.
        if (Value[i] == '\\' && i + 2 < Value.size()) ++i;
        text += Value[i];
    }
    return text;
}

std::string readFile(const char* Path) {
    // A missing or unreadable file gives an empty text, which yields no name and so leads to the
    // fallback.
    std::ifstream in(Path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TOSVersionInfo readOSVersionInfo() {
    TOSVersionInfo info;
    // os-release lives in /etc, or in /usr/lib where /etc has none.
    info.Name = OSReleasePrettyName(readFile("/etc/os-release"));
    if (info.Name.empty()) info.Name = OSReleasePrettyName(readFile("/usr/lib/os-release"));
    utsname system{};
    if (::uname(&system) == 0) info.CSDVersion = system.release;
    return info;
}

}  // namespace

std::string OSReleasePrettyName(const std::string& Text) {
    std::istringstream lines(Text);
    std::string line;
    std::string name;
    while (std::getline(lines, line)) {
        // Trimming lets CRLF and padded lines still end in the closing quote; the key must start
        // the line, and the last PRETTY_NAME line wins.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        constexpr std::string_view kKey = "PRETTY_NAME=";
        if (line.compare(0, kKey.size(), kKey) == 0) name = unquote(line.substr(kKey.size()));
    }
    return name;
}

std::string GetOSVersion(const TOSVersionInfo& Info) {
    std::string result = strUnknownOS;
    bool known = false;
    for (const WindowsVersion& version : kWindowsVersions) {
        if (version.platformId == Info.PlatformId && version.major == Info.MajorVersion &&
            (version.minor < 0 || version.minor == Info.MinorVersion)) {
            result = version.text;
            known = true;
            break;
        }
    }
    // With no table match, Name "My OS 1" and release "6.1" give "My OS 1 6.1"; with no name
    // either, the unknown-OS text stays.
    if (!known && !Info.Name.empty()) result = Info.Name;
    if (!Info.CSDVersion.empty()) result += " " + Info.CSDVersion;
    return result;
}

const TOSVersionInfo& CurrentOSVersionInfo() {
    // Read on the first call only; later changes to os-release are not seen.
    static const TOSVersionInfo info = readOSVersionInfo();
    return info;
}

std::string GetOSVersion() { return GetOSVersion(CurrentOSVersionInfo()); }

}  // namespace korvalis
