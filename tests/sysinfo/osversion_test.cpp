/*
 * Tests GetOSVersion on TOSVersionInfo records and on the running system. For the Windows platform
 * ids, the platform, major and minor version pick a system name, and the fourth field, the service
 * pack, is appended after a space. A record with no platform uses its fifth field as the name,
 * followed by the fourth. When no name is known, "Unknown OS" is used, and that text can be
 * translated through Messages. It also tests how OSReleasePrettyName reads the PRETTY_NAME value
 * out of os-release text.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <fstream>
#include <sstream>

#include "messages.h"
#include "sysinfo/ubenchmark.h"

namespace {

using korvalis::TOSVersionInfo;
using korvalis::VER_PLATFORM_WIN32_NT;
using korvalis::VER_PLATFORM_WIN32_WINDOWS;

struct VersionCase {
    TOSVersionInfo info;
    const char* expected;
};

// gtest uses this overload to show the parameter in failure output; it prints the expected text.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << '"' << c.expected << '"'; }

class OSVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(OSVersion, NamesTheSystemAndAppendsTheServicePack) {
    EXPECT_EQ(korvalis::GetOSVersion(GetParam().info), GetParam().expected);
}

// The platform matters as well as the version: 5.1 is XP on NT but unknown on the WINDOWS
// platform, and an unknown NT 10.0 still gets its service pack appended.
INSTANTIATE_TEST_SUITE_P(
    Records, OSVersion,
    ::testing::Values(VersionCase{{VER_PLATFORM_WIN32_NT, 5, 1, "Service Pack 3", ""},
                                  "Windows XP Service Pack 3"},
                      VersionCase{{VER_PLATFORM_WIN32_NT, 6, 1, "", ""}, "Windows Vista"},
                      VersionCase{{VER_PLATFORM_WIN32_NT, 10, 0, "", ""}, "Unknown OS"},
                      VersionCase{{VER_PLATFORM_WIN32_NT, 10, 0, "Service Pack 1", ""},
                                  "Unknown OS Service Pack 1"},
                      VersionCase{{VER_PLATFORM_WIN32_WINDOWS, 4, 10, "", ""}, "Windows 98"},
                      VersionCase{{VER_PLATFORM_WIN32_WINDOWS, 4, 90, "", ""}, "Windows Me"},
                      VersionCase{{VER_PLATFORM_WIN32_NT, 4, 0, "", ""}, "Windows NT 4"},
                      VersionCase{{VER_PLATFORM_WIN32_WINDOWS, 5, 1, "", ""}, "Unknown OS"},
                      VersionCase{{VER_PLATFORM_WIN32_NT, 3, 51, "", ""}, "Windows NT 3.51"},
                      VersionCase{{VER_PLATFORM_WIN32_NT, 5, 2, "", ""}, "Windows .NET Server"},
                      // A system that names itself, with its kernel release in the
                      // service pack's place.
                      VersionCase{{0, 0, 0, "6.1.0-18-amd64", "Debian GNU/Linux 12 (bookworm)"},
                                  "Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64"},
                      VersionCase{{0, 0, 0, "6.1.0-18-amd64", ""}, "Unknown OS 6.1.0-18-amd64"},
                      VersionCase{{0, 0, 0, "", "Fedora Linux 40"}, "Fedora Linux 40"},
                      VersionCase{{}, "Unknown OS"}));

// translate returns true once the key is accepted; resetAll then restores the built-in text, so
// later tests see English again.
TEST(OSVersionText, UnknownSystemTextIsTranslatable) {
    ASSERT_TRUE(korvalis::Messages::translate("ugeneralstrconsts.strunknownos", "Unbekannt"));
    EXPECT_EQ(korvalis::GetOSVersion(TOSVersionInfo{0, 0, 0, "SP 2", ""}), "Unbekannt SP 2");
    korvalis::Messages::resetAll();
    EXPECT_EQ(korvalis::GetOSVersion(TOSVersionInfo{}), "Unknown OS");
}

struct ReleaseCase {
    const char* text;
    const char* name;
};

void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class OSRelease : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(OSRelease, PrettyNameIsUnquoted) {
    EXPECT_EQ(korvalis::OSReleasePrettyName(GetParam().text), GetParam().name);
}

// These cases cover double or single quotes, a trailing CR, the backslash escapes for quote,
// backslash and dollar, a commented line, OLD_PRETTY_NAME not matching, and an empty value or
// empty file giving "".
INSTANTIATE_TEST_SUITE_P(
    Files, OSRelease,
    ::testing::Values(
        ReleaseCase{"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
                    "Debian GNU/Linux 12 (bookworm)"},
        ReleaseCase{"PRETTY_NAME='Arch Linux'\n", "Arch Linux"},
        ReleaseCase{"PRETTY_NAME=Plain\r\n", "Plain"},
        ReleaseCase{"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$HOME\"\n", "Say \"hi\" \\ $HOME"},
        ReleaseCase{"# PRETTY_NAME=\"commented\"\nNAME=Other\n", ""},
        ReleaseCase{"OLD_PRETTY_NAME=x\nPRETTY_NAME=\"\"\n", ""}, ReleaseCase{"", ""}));

// The running system reads as its os-release name and kernel release.
TEST(OSVersionText, RunningSystemGivesItsNameAndKernelRelease) {
    // Uses /etc/os-release when it opens and /usr/lib/os-release otherwise, the order the
    // os-release convention gives.
    std::ifstream file("/etc/os-release");
    if (!file) file.open("/usr/lib/os-release");
    std::ostringstream text;
    text << file.rdbuf();
    const std::string name = korvalis::OSReleasePrettyName(text.str());
    utsname system{};
    ASSERT_EQ(::uname(&system), 0);
    // An empty pretty name falls back to "Unknown OS", and the kernel release always follows after
    // a space.
    EXPECT_EQ(korvalis::GetOSVersion(),
              (name.empty() ? std::string("Unknown OS") : name) + " " + system.release);
}

}  // namespace
