// The fuse and lock-bit texts read line by line, and whether avrdude can
// take a text as it stands for the registers of a part's module.
#include "avrdude/registertext.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using avrdude::checkRegisterText;
using avrdude::registerLines;
using Kind = avrdude::TextProblem::Kind;

// The editor's own format passes; the first line that is no register is
// named, blanks in front taken off.
TEST(RegisterText, TheFirstLineThatIsNoRegisterIsNamed) {
    // malformed holds the text of the first rejected line, nullopt when every line passes.
    struct Case {
        const char* text;
        std::optional<std::string> malformed;
    };
    // Lines end at \r and leading blanks are dropped: a final stretch of blanks with no \r passes,
    // but an empty line closed by \r, a blank after the value, a missing colon or digits, a
    // non-hex digit and a \n inside a line are each rejected.
    const Case cases[] = {
        {"", std::nullopt},
        {"  LOW: 0xE1\r", std::nullopt},
        {"  LOW: 0xE1\r  HIGH: 0xd9\r  EXTENDED: 0xFF\r", std::nullopt},
        {"LOW: 0xE1", std::nullopt},
        {"  LOW: 0xE1\r   ", std::nullopt},
        {"  LOW: 0xE1\r  HIGH 0xD9\r", "HIGH 0xD9"},
        {"  LOW: 0x\r", "LOW: 0x"},
        {"  LOW: 0xG1\r  HIGH: 0xZZ\r", "LOW: 0xG1"},
        {"  L-W: 0xE1\r", "L-W: 0xE1"},
        {"  : 0xE1\r", ": 0xE1"},
        {"  LOW: 0xE1\r\r", ""},
        {"  LOW: 0xE1 \r", "LOW: 0xE1 "},
        {"  LOW: 0xE1\n", "LOW: 0xE1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<std::string> malformed;
        // The loop stops at the first line that is not well formed, so a later bad line such as
        // HIGH: 0xZZ is never reported.
        for (const avrdude::RegisterLine& line : registerLines(c.text)) {
            if (!line.wellFormed()) {
                malformed = line.text;
                break;
            }
        }
        EXPECT_EQ(malformed, c.malformed);
    }
}

TEST(RegisterText, LinesCarryTheirNumberNameAndValue) {
    // 0x100 is well formed but more than a byte: digits keep the text 100 while value stays empty,
    // whereas 0x0D9 gives 0xD9.
    const auto lines = registerLines("  LOW: 0xe1\r  HIGH: 0x0D9\r  EXTENDED: 0x100\r");
    ASSERT_EQ(lines.size(), 3u);
    // Line numbers count from 1.
    EXPECT_EQ(lines[0].number, 1u);
    EXPECT_EQ(lines[0].name, "LOW");
    EXPECT_EQ(lines[0].value, 0xE1);
    EXPECT_EQ(lines[1].value, 0xD9) << "leading zeros change no value";
    EXPECT_EQ(lines[2].number, 3u);
    EXPECT_EQ(lines[2].digits, "100");
    EXPECT_EQ(lines[2].value, std::nullopt) << "more than a byte";
}

TEST(RegisterText, EveryLineMustBeOneKnownRegisterOfTheModuleOnce) {
    const std::vector<std::string> m8 = {"LOW", "HIGH"};
    const std::vector<std::string> odd = {"LOW", "FUSE0"};
    // A part file whose fuse module lists the lock byte.
    const std::vector<std::string> mixed = {"LOW", "LOCKBIT"};
    const std::vector<std::string> lock = {"LOCKBIT"};
    constexpr auto kFuses = korvalis::BitsModule::Fuses;
    constexpr auto kLockBits = korvalis::BitsModule::LockBits;
    struct Case {
        const char* what;
        const char* text;
        korvalis::BitsModule module;
        // A reference to one of the vectors above, which live as long as cases.
        const std::vector<std::string>& registers;
        std::optional<Kind> kind;
        // The 1-based number of the line with the problem.
        std::size_t line = 0;
        // Set only for Repeated: the line where the register first appeared, 1 in that case.
        std::size_t firstLine = 0;
    };
    // A name outside the list is UnknownRegister, avrdude's own memory names included; a listed
    // name with no avrdude memory is NoMemory; a listed name from the other module is OtherModule;
    // any text after the value, such as a further -U operation, makes the line NotARegister.
    const Case cases[] = {
        {"what the editor writes", "  LOW: 0xE1\r  HIGH: 0xD9\r", kFuses, m8, {}},
        {"registers in another order", "  HIGH: 0xD9\r  LOW: 0xE1\r", kFuses, m8, {}},
        {"one register of two", "  HIGH: 0xD9\r", kFuses, m8, {}},
        {"the lock byte", "  LOCKBIT: 0x3C\r", kLockBits, lock, {}},
        {"nine bits", "  LOW: 0x100\r", kFuses, m8, Kind::ValueTooLarge, 1},
        {"twelve bits", "  LOW: 0xE1\r  HIGH: 0x1E2\r", kFuses, m8, Kind::ValueTooLarge, 2},
        {"twelve bits in the lock byte", "  LOCKBIT: 0x1FC\r", kLockBits, lock,
         Kind::ValueTooLarge, 1},
        {"avrdude's memory name", "  lfuse: 0xE1\r", kFuses, m8, Kind::UnknownRegister, 1},
        {"a name of no register", "  LOW: 0xE1\r  FOO: 0x12\r", kFuses, m8, Kind::UnknownRegister,
         2},
        {"a register the part lacks", "  LOW: 0xE1\r  EXTENDED: 0xFF\r", kFuses, m8,
         Kind::UnknownRegister, 2},
        {"the lock byte in a fuse text", "  LOCKBIT: 0x3F\r", kFuses, m8, Kind::UnknownRegister,
         1},
        {"a register avrdude has no memory for", "  FUSE0: 0x12\r", kFuses, odd, Kind::NoMemory,
         1},
        {"the lock byte in a fuse module", "  LOW: 0xE1\r  LOCKBIT: 0x3F\r", kFuses, mixed,
         Kind::OtherModule, 2},
        {"a fuse in a lock-bit module", "  LOW: 0xE1\r", kLockBits, mixed, Kind::OtherModule, 1},
        {"a register twice", "  LOW: 0xE1\r  HIGH: 0xD9\r  LOW: 0xE2\r", kFuses, m8,
         Kind::Repeated, 3, 1},
        {"no register", "  LOW 0xE1\r", kFuses, m8, Kind::NotARegister, 1},
        {"a further operation", "  LOW: 0xE1 -U flash:w:evil.hex:a\r", kFuses, m8,
         Kind::NotARegister, 1},
        {"an option for a name", "  -C: 0x00\r", kLockBits, lock, Kind::NotARegister, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const avrdude::CheckedText checked = checkRegisterText(c.text, c.module, c.registers);
        ASSERT_EQ(checked.problem.has_value(), c.kind.has_value());
        if (!checked.problem) continue;
        EXPECT_EQ(checked.problem->kind, *c.kind);
        EXPECT_EQ(checked.problem->line.number, c.line);
        EXPECT_EQ(checked.problem->firstLine, c.firstLine);
        // Any problem leaves writes empty, so no part of a partly valid text reaches avrdude.
        EXPECT_TRUE(checked.writes.empty());
    }
}

// What passes is what avrdude is given: one write per line, in the text's
// order, with avrdude's memory and the byte.
TEST(RegisterText, ATextThatPassesGivesItsWrites) {
    using Writes = std::vector<avrdude::RegisterWrite>;
    const std::vector<std::string> m88 = {"LOW", "HIGH", "EXTENDED"};
    struct Case {
        const char* text;
        korvalis::BitsModule module;
        std::vector<std::string> registers;
        Writes writes;
    };
    // Writes follow the text's order, not the list's: EXTENDED before LOW gives efuse, then lfuse.
    // Lower-case digits and leading zeros are accepted, a last line without \r passes, and an
    // empty text gives neither writes nor a problem.
    const Case cases[] = {
        {"  LOW: 0xe1\r  HIGH: 0x0D9\r", korvalis::BitsModule::Fuses, m88,
         {{"lfuse", 0xE1}, {"hfuse", 0xD9}}},
        {"  EXTENDED: 0xF9\r  LOW: 0x62\r", korvalis::BitsModule::Fuses, m88,
         {{"efuse", 0xF9}, {"lfuse", 0x62}}},
        {"  LOCKBIT: 0x3C", korvalis::BitsModule::LockBits, {"LOCKBIT"}, {{"lock", 0x3C}}},
        {"", korvalis::BitsModule::Fuses, m88, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const avrdude::CheckedText checked = checkRegisterText(c.text, c.module, c.registers);
        EXPECT_FALSE(checked.problem.has_value());
        EXPECT_EQ(checked.writes, c.writes);
    }
}

}  // namespace
