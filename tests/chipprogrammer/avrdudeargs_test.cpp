// The argument list of a programming run, built from what the checks
// before it accepted.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avrdude/avrdudeargs.h"

namespace {

using avrdude::programmingArguments;
using avrdude::RunOperations;
using Args = std::vector<std::string>;

// avrdude checks the signature (no -F) and reads back what it wrote (no -V).
const Args kHead = {"-c", "usbasp", "-p", "m8"};

Args with(Args tail) {
    Args all = kHead;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
}

struct Case {
    const char* what;
    RunOperations operations;
    Args expected;
};

const Case kCases[] = {
    {"no memory chosen", {"m8"}, kHead},
    {"flash, fuses and lock bits",
     {"m8", "/home/u/my file.hex", {}, {{"lfuse", 0xE1}, {"hfuse", 0xD9}, {"lock", 0x3F}}},
     with({"-U", "flash:w:/home/u/my file.hex:a", "-U", "lfuse:w:0xE1:m", "-U", "hfuse:w:0xD9:m",
           "-U", "lock:w:0x3F:m"})},
    {"flash and EEPROM, in that order",
     {"m8", "a.hex", "b.eep"},
     with({"-U", "flash:w:a.hex:a", "-U", "eeprom:w:b.eep:a"})},
    {"the EEPROM alone", {"m8", {}, "b.eep"}, with({"-U", "eeprom:w:b.eep:a"})},
    {"three fuse registers",
     {"m8", {}, {}, {{"lfuse", 0x62}, {"hfuse", 0xDF}, {"efuse", 0xF9}}},
     with({"-U", "lfuse:w:0x62:m", "-U", "hfuse:w:0xDF:m", "-U", "efuse:w:0xF9:m"})},
    {"a byte in two upper-case digits",
     {"m8", {}, {}, {{"lfuse", 0x0A}, {"lock", 0x00}}},
     with({"-U", "lfuse:w:0x0A:m", "-U", "lock:w:0x00:m"})},
};

TEST(AvrdudeArgs, ArgumentLists) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(programmingArguments(c.operations), c.expected);
    }
}

// The checks refuse a name with a colon; one that reaches the builder all
// the same is the program's fault, not a text for the user.
TEST(AvrdudeArgs, AFileNameWithAColonIsAFaultOfTheProgram) {
    EXPECT_THROW(programmingArguments({"m8", "C:\\work\\main.hex"}), std::logic_error);
    EXPECT_THROW(programmingArguments({"m8", {}, "x:y.eep"}), std::logic_error);
}

TEST(AvrdudeArgs, FileNamesAvrdudeWouldMisread) {
    struct Case {
        const char* name;
        bool splits;
        bool control;
    };
    const Case cases[] = {
        {"/home/u/my file.hex", false, false},
        {"C:\\work\\main.hex", true, false},
        {"a\nb.hex", false, true},
        {"a\rb.hex", false, true},
        {"tab\there.hex", false, true},
        {"del\x7f.hex", false, true},
        {"nel\xc2\x85.hex", false, true},
        {"umlaut \xc3\xa4.hex", false, false},
        {"non-breaking\xc2\xa0space.hex", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(avrdude::splitsOperation(c.name), c.splits);
        EXPECT_EQ(avrdude::holdsControlCharacter(c.name), c.control);
    }
}

}  // namespace
