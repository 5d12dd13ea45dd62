// The fuse editor's register read: avrdude from the tools folder against the
// simulated board world, and stand-ins for avrdude that fail in the ways the
// read must notice.
#include "avrdude/registerread.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "board/device.h"
#include "board/usbaspmatch.h"
#include "libusb.h"
#include "tempdir.h"
#include "usbaspworlds.h"
#include "world.h"

namespace {

namespace fs = std::filesystem;
using korvalis::RegisterReadError;

// Path of the avrdude in the tools folder, fixed at build time; the tool test below checks that it
// is a symlink named tools/avrdude that resolves to an existing file.
const fs::path kAvrdude = TOOLS_AVRDUDE;

// TMPDIR for one test, put back afterwards.
class TemporaryFolder {
public:
    // Points TMPDIR at the given folder for the whole process, so the read's private working
    // folders appear under the test's own temporary directory, where varnholtFolders can count
    // them.
    explicit TemporaryFolder(const std::string& path) {
        if (const char* old = getenv("TMPDIR")) old_ = old;
        setenv("TMPDIR", path.c_str(), 1);
    }
    ~TemporaryFolder() {
        // With no earlier value the variable is removed rather than set to an empty string, so
        // later tests see the environment exactly as it was before.
        if (old_)
            setenv("TMPDIR", old_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    // Empty when TMPDIR was unset at construction.
    std::optional<std::string> old_;
};

// Reads in binary mode so single bytes such as 0x42 compare exactly.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts entries directly inside folder whose name starts with varnholt-, the prefix of the read's
// private folder as the argument test shows; each matching entry adds 1 through the bool, so any
// nonzero result means a folder was left behind.
int varnholtFolders(const fs::path& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        count += entry.path().filename().string().starts_with("varnholt-");
    return count;
}

// One call of the read's callback: the position of the name in the requested list and the byte
// read; the defaulted == lets whole vectors of calls be compared.
struct Taken {
    std::size_t index;
    std::uint8_t value;
    bool operator==(const Taken&) const = default;
};

// Lets gtest print a Taken in failure messages as {index, 0xvalue}.
void PrintTo(const Taken& t, std::ostream* out) {
    *out << "{" << t.index << ", 0x" << std::hex << int{t.value} << "}";
}

// Member order matters: temp_ is built before tmp_, so TMPDIR points at a folder that exists, and
// tmp_ is destroyed first, restoring TMPDIR before the folder is removed.
class RegisterReadTest : public ::testing::Test {
protected:
    // Reads `names` of a `part` chip and keeps what was taken.
    std::vector<Taken> read(const std::string& part, const std::vector<std::string>& names) {
        // Keeps the callback's calls in order; names the read passes over get no entry, so gaps in
        // the indices show which positions gave no value.
        std::vector<Taken> taken;
        korvalis::readRegisters(kAvrdude, part, names,
                                [&](std::size_t i, std::uint8_t v) { taken.push_back({i, v}); });
        return taken;
    }

    testsupport::TempDir temp_;
    TemporaryFolder tmp_{temp_.str()};
};

// Only the four upper-case names map to avrdude memories; other case, a trailing blank, an unknown
// name and the empty name all give nullopt.
TEST(RegisterMemoryTest, KnownRegistersOnlyInTheirExactCase) {
    EXPECT_EQ(korvalis::registerMemory("LOW"), "lfuse");
    EXPECT_EQ(korvalis::registerMemory("HIGH"), "hfuse");
    EXPECT_EQ(korvalis::registerMemory("EXTENDED"), "efuse");
    EXPECT_EQ(korvalis::registerMemory("LOCKBIT"), "lock");
    for (const char* other : {"low", "Lockbit", "FUSE", "", "EXTENDED "})
        EXPECT_EQ(korvalis::registerMemory(other), std::nullopt) << other;
}

TEST(RegisterReadToolTest, TheToolsFolderHoldsTheSystemsAvrdude) {
    EXPECT_EQ(kAvrdude.filename(), "avrdude");
    EXPECT_EQ(kAvrdude.parent_path().filename(), "tools");
    EXPECT_TRUE(fs::is_symlink(kAvrdude));
    // avrdudePath of the folder above tools must give back exactly this path.
    EXPECT_EQ(korvalis::avrdudePath(kAvrdude.parent_path().parent_path()), kAvrdude);
    std::error_code error;
    EXPECT_TRUE(fs::exists(fs::canonical(kAvrdude, error))) << error.message();
}

// signature is copied into the simulated target so avrdude recognises the part; lockUnusedBits are
// lock-byte bits the chip reports as set; taken is the expected sequence of callback calls.
struct ChipCase {
    const char* part;
    std::uint8_t signature[3];
    std::uint8_t lockUnusedBits;
    std::vector<std::string> names;
    std::vector<Taken> taken;
};

void PrintTo(const ChipCase& c, std::ostream* out) { *out << c.part; }

class RegisterReadChipTest : public RegisterReadTest,
                             public ::testing::WithParamInterface<ChipCase> {};

// The values differ from every register's erased state and from each other.
TEST_P(RegisterReadChipTest, GivesTheChipsValuesAndPassesOverOtherNames) {
    const ChipCase& c = GetParam();
    simusb::World world;
    const int id = world.addProgrammer();
    world.edit([&](simusb::WorldState& s) {
        simusb::Target& t = s.boards[id].target;
        // The part's own chip: its unused fuse bits read back as 1.
        simusb::applyTargetPreset(t, *simusb::findTargetPreset(c.part));
        std::copy(std::begin(c.signature), std::end(c.signature), t.signature);
        t.lfuse = 0xE4;
        t.hfuse = 0xC9;
        t.efuse = 0xF9;
        t.lock = 0x3C;
        // The lock is stored as 0x3C, and with unused bits 0xC0 it reads back as 0x3C with the
        // 0xC0 bits set, 0xFC, the value both cases expect at index 3.
        t.lockUnusedBits = c.lockUnusedBits;
    });
    EXPECT_EQ(read(c.part, c.names), c.taken);
    EXPECT_EQ(varnholtFolders(temp_.path()), 0) << "every private folder is gone";
}

// m8 has no EXTENDED in its list of names, so BOOT at index 2 is passed over and no index 2 is
// taken; m168 reads all four. Test names end in the part, m8 or m168.
INSTANTIATE_TEST_SUITE_P(
    Chips, RegisterReadChipTest,
    ::testing::Values(
        ChipCase{"m8", {0x1E, 0x93, 0x07}, 0xC0, {"LOW", "HIGH", "BOOT", "LOCKBIT"},
                 {{0, 0xE4}, {1, 0xC9}, {3, 0xFC}}},
        ChipCase{"m168", {0x1E, 0x94, 0x06}, 0xC0, {"LOW", "HIGH", "EXTENDED", "LOCKBIT"},
                 {{0, 0xE4}, {1, 0xC9}, {2, 0xF9}, {3, 0xFC}}}),
    [](const auto& info) { return std::string(info.param.part); });

// The chip stops answering after the first register: the second one's read
// fails and names it, although the first read's file and an old file of the
// shared temporary folder's usual name hold a byte each.
TEST_F(RegisterReadTest, AChipThatDoesNotAnswerEndsTheReadNamingTheRegister) {
    simusb::World world;
    const int id = world.addProgrammer();
    // A stale dude.hex in the shared temporary folder must be left as it is, which shows the read
    // writes its file inside its own private folder.
    temp_.write("dude.hex", "\x42");
    std::vector<Taken> taken;
    try {
        korvalis::readRegisters(kAvrdude, "m8", {"LOW", "HIGH", "LOCKBIT"},
                                [&](std::size_t i, std::uint8_t v) {
                                    taken.push_back({i, v});
                                    // After the first value arrives the target is marked absent,
                                    // so the next avrdude run, for HIGH, gets no answer from the
                                    // chip.
                                    world.edit([&](simusb::WorldState& s) {
                                        s.boards[id].target.present = 0;
                                    });
                                });
        // Reached only when no error is thrown; the catch then expects HIGH as the register and
        // the exit-code text for code 1 in the message.
        FAIL() << "the read went through";
    } catch (const RegisterReadError& e) {
        EXPECT_EQ(e.registerName(), "HIGH");
        EXPECT_NE(std::string(e.what()).find("HIGH"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("mit Code 1"), std::string::npos) << e.what();
    }
    // Only LOW was taken, with the target's untouched lfuse 0xE1.
    EXPECT_EQ(taken, (std::vector<Taken>{{0, 0xE1}}));
    EXPECT_EQ(readFile(temp_.path() / "dude.hex"), "\x42") << "not touched";
    EXPECT_EQ(varnholtFolders(temp_.path()), 0);
}

TEST_F(RegisterReadTest, WithoutABoardTheFirstRegisterFails) {
    simusb::World world;
    try {
        // OTHER is no register and is passed over, so the error names LOCKBIT, the first name that
        // maps to a memory, even though LOW follows.
        read("m8", {"OTHER", "LOCKBIT", "LOW"});
        FAIL() << "the read went through";
    } catch (const RegisterReadError& e) {
        EXPECT_EQ(e.registerName(), "LOCKBIT");
    }
}

// Stand-ins for avrdude: shell scripts that write what the case says into
// the file named by the -U operation and end as it says.
struct ToolCase {
    const char* what;
    // Label printed for the parameter and, with every non-alphanumeric character replaced by _,
    // used as the test name.
    const char* body;       // runs with $file set to the -U operation's file
    const char* expected;   // in the error's message; nullptr: the read gives 'A'
};

void PrintTo(const ToolCase& c, std::ostream* out) { *out << c.what; }

class RegisterReadToolCaseTest : public RegisterReadTest,
                                 public ::testing::WithParamInterface<ToolCase> {
protected:
    // The script takes its sixth argument, the -U operation, and strips everything through :r: and
    // the trailing :r, so hfuse:r:dude.hex:r sets $file to dude.hex; the case's body then runs
    // with it.
    fs::path tool(const std::string& body) {
        const fs::path script = temp_.path() / "bin" / "fake-avrdude";
        temp_.write("bin/fake-avrdude",
                    "#!/bin/sh\nop=$6\nfile=${op#*:r:}\nfile=${file%:r}\n" + body + "\n");
        // owner_all replaces the permissions with read, write and execute for the owner, enough
        // for the read to start the script.
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }
};

// Only the case that exits 0 and leaves exactly one byte gives 'A'; every other case must throw
// naming HIGH, with a message fragment that tells which way it failed.
TEST_P(RegisterReadToolCaseTest, OnlyACleanEndWithOneByteGivesAValue) {
    const ToolCase& c = GetParam();
    const fs::path avrdude = tool(c.body);
    if (c.expected == nullptr) {
        EXPECT_EQ(korvalis::readRegister(avrdude, "m8", "HIGH"), std::uint8_t{'A'});
    } else {
        try {
            korvalis::readRegister(avrdude, "m8", "HIGH");
            FAIL() << "a value was taken";
        } catch (const RegisterReadError& e) {
            EXPECT_EQ(e.registerName(), "HIGH");
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
    // The listing must hold only bin, so the private folder is removed even when the tool fails or
    // is killed.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(temp_.path()), fs::directory_iterator()),
              std::vector<fs::path>{temp_.path() / "bin"})
        << "the private folder is gone";
}

// The expected fragments show the error text tells no file apart from a wrong byte count, gives
// the count, quotes avrdude's error line rather than its closing line on a nonzero exit, and gives
// the signal number when the tool is killed.
INSTANTIATE_TEST_SUITE_P(
    Tools, RegisterReadToolCaseTest,
    ::testing::Values(
        ToolCase{"one byte", "printf A > \"$file\"", nullptr},
        ToolCase{"no file", "exit 0", "keinen Wert geschrieben"},
        ToolCase{"empty file", ": > \"$file\"", "hat 0 Bytes statt eines"},
        ToolCase{"two bytes", "printf AB > \"$file\"", "hat 2 Bytes statt eines"},
        ToolCase{"failure with a byte",
                 "printf A > \"$file\"; echo 'avrdude error: program enable: target does not "
                 "answer' >&2; echo 'avrdude done.  Thank you.'; exit 1",
                 "mit Code 1 (avrdude error: program enable: target does not answer)"},
        ToolCase{"killed", "printf A > \"$file\"; kill -9 $$", "Signal 9"}),
    [](const auto& info) {
        // gtest test names allow only letters, digits and _, so one byte becomes one_byte.
        std::string name;
        for (char ch : std::string(info.param.what)) name += std::isalnum(ch) ? ch : '_';
        return name;
    });

TEST_F(RegisterReadTest, AMissingAvrdudeCannotBeStarted) {
    try {
        // Nothing exists at this path, so the start fails, and the error still names LOW as the
        // register.
        korvalis::readRegister(temp_.path() / "tools" / "avrdude", "m8", "LOW");
        FAIL() << "a value was taken";
    } catch (const RegisterReadError& e) {
        EXPECT_EQ(e.registerName(), "LOW");
        EXPECT_NE(std::string(e.what()).find("kann nicht gestartet werden"), std::string::npos) << e.what();
    }
    // A failed start leaves no private folder behind.
    EXPECT_TRUE(fs::is_empty(temp_.path()));
}

// The arguments reach avrdude one by one, as given, without a shell between;
// it runs in a folder of its own below the temporary folder.
TEST_F(RegisterReadTest, ArgumentsReachAvrdudeWholeInAPrivateFolder) {
    const fs::path record = temp_.path() / "record";
    // The script records each argument followed by |, then its working folder and that folder's
    // octal mode, and writes Z into dude.hex in that folder, which the read must return.
    temp_.write("bin/fake-avrdude", "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done > " +
                                        record.string() + "\necho >> " + record.string() +
                                        "\npwd >> " + record.string() +
                                        "\nstat -c %a . >> " + record.string() +
                                        "\nprintf Z > dude.hex\n");
    fs::permissions(temp_.path() / "bin" / "fake-avrdude", fs::perms::owner_all);
    // Shell syntax in the part: through a shell, $(touch x) would create x and * would expand; the
    // checks expect the text verbatim and no file x.
    const std::string part = "m8 $(touch x); *";
    EXPECT_EQ(korvalis::readRegister(temp_.path() / "bin" / "fake-avrdude", part, "EXTENDED"),
              std::uint8_t{'Z'});
    std::istringstream lines(readFile(record));
    std::string arguments, folder, mode;
    std::getline(lines, arguments);
    std::getline(lines, folder);
    std::getline(lines, mode);
    // EXTENDED maps to efuse, and the part arrives as one argument between -p and -U.
    EXPECT_EQ(arguments, "-c|usbasp|-p|m8 $(touch x); *|-U|efuse:r:dude.hex:r|");
    // The working folder lies directly inside the temporary folder, compared after resolving the
    // latter's path.
    EXPECT_EQ(fs::path(folder).parent_path(), fs::canonical(temp_.path()));
    EXPECT_TRUE(fs::path(folder).filename().string().starts_with("varnholt-")) << folder;
    // Mode 700: only the owner may enter, list or write the folder.
    EXPECT_EQ(mode, "700");
    // The private folder is gone once the read returns.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(temp_.path() / "x"));
}

// avrdude itself opens the first device the board layer counts: the chip
// it reads is that device's (each target's lfuse tells which), and with
// none counted it finds none.
class AvrdudeOpens : public RegisterReadTest,
                     public ::testing::WithParamInterface<usbaspworlds::Case> {};

TEST_P(AvrdudeOpens, TheFirstDeviceTheBoardLayerCounts) {
    libusb::LoadDLL();
    simusb::World world;
    const std::vector<int> ids = usbaspworlds::build(world, GetParam());
    // The device list is refreshed after the world is built, so the board layer counts the
    // simulated devices.
    board::refreshDeviceList();
    const std::vector<libusb::PUSBDevice> accepted = board::usbaspsAvrdudeAccepts();
    ASSERT_EQ(accepted.size(), GetParam().accepted.size());
    // With no device accepted, avrdude finds none either and the read throws.
    if (accepted.empty()) {
        EXPECT_THROW(korvalis::readRegister(kAvrdude, "m8", "LOW"), RegisterReadError);
        return;
    }
    // Each simulated target has its own lfuse, so the value read tells which device avrdude
    // opened; it must be the first one the board layer accepts.
    const int first = usbaspworlds::indexOf(world, ids, accepted.front());
    EXPECT_EQ(korvalis::readRegister(kAvrdude, "m8", "LOW"), usbaspworlds::lfuseOf(first));
}

INSTANTIATE_TEST_SUITE_P(Worlds, AvrdudeOpens, ::testing::ValuesIn(usbaspworlds::cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
