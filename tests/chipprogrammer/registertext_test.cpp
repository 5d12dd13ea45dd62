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
    struct Case {
        const char* text;
        std::optional<std::string> malformed;
    };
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
    const auto lines = registerLines("  LOW: 0xe1\r  HIGH: 0x0D9\r  EXTENDED: 0x100\r");
    ASSERT_EQ(lines.size(), 3u);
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
    struct Case {
        const char* what;
        const char* text;
        const std::vector<std::string>& module;
        std::optional<Kind> kind;
        std::size_t line = 0;
        std::size_t firstLine = 0;
    };
    const Case cases[] = {
        {"what the editor writes", "  LOW: 0xE1\r  HIGH: 0xD9\r", m8, {}},
        {"registers in another order", "  HIGH: 0xD9\r  LOW: 0xE1\r", m8, {}},
        {"one register of two", "  HIGH: 0xD9\r", m8, {}},
        {"nine bits", "  LOW: 0x100\r", m8, Kind::ValueTooLarge, 1},
        {"twelve bits", "  LOW: 0xE1\r  HIGH: 0x1E2\r", m8, Kind::ValueTooLarge, 2},
        {"avrdude's memory name", "  lfuse: 0xE1\r", m8, Kind::UnknownRegister, 1},
        {"a name of no register", "  LOW: 0xE1\r  FOO: 0x12\r", m8, Kind::UnknownRegister, 2},
        {"a register the part lacks", "  LOW: 0xE1\r  EXTENDED: 0xFF\r", m8, Kind::UnknownRegister,
         2},
        {"a register avrdude has no memory for", "  FUSE0: 0x12\r", odd, Kind::NoMemory, 1},
        {"a register twice", "  LOW: 0xE1\r  HIGH: 0xD9\r  LOW: 0xE2\r", m8, Kind::Repeated, 3, 1},
        {"no register", "  LOW 0xE1\r", m8, Kind::NotARegister, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto problem = checkRegisterText(c.text, c.module);
        ASSERT_EQ(problem.has_value(), c.kind.has_value());
        if (!problem) continue;
        EXPECT_EQ(problem->kind, *c.kind);
        EXPECT_EQ(problem->line.number, c.line);
        EXPECT_EQ(problem->firstLine, c.firstLine);
    }
}

}  // namespace
