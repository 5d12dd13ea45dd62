// The argument list of a programming run.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avrdude/avrdudeargs.h"

namespace {

using avrdude::ArgumentError;
using avrdude::ProgramChoice;
using avrdude::programmingArguments;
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
    ProgramChoice choice;
    Args expected;
};

const Case kCases[] = {
    {"no memory chosen", {"m8"}, kHead},
    {"texts of memories not chosen stay out",
     {"m8", false, false, false, false, "f.hex", "e.eep", "  LOW: 0xE1\r", "  LOCKBIT: 0x3F\r"}, kHead},
    {"flash, fuses and lock bits",
     {"m8", true, false, true, true, "/home/u/my file.hex", "", "  LOW: 0xE1\r  HIGH: 0xD9\r",
      "  LOCKBIT: 0x3F\r"},
     with({"-U", "flash:w:/home/u/my file.hex:a", "-U", "lfuse:w:0xE1:m", "-U", "hfuse:w:0xD9:m",
           "-U", "lock:w:0x3F:m"})},
    {"flash and EEPROM, in that order",
     {"m8", true, true, false, false, "a.hex", "b.eep"},
     with({"-U", "flash:w:a.hex:a", "-U", "eeprom:w:b.eep:a"})},
    {"an empty file name goes in empty", {"m8", true}, with({"-U", "flash:w::a"})},
    {"three fuse registers",
     {"m8", false, false, true, false, "", "", "  LOW: 0x62\r  HIGH: 0xDF\r  EXTENDED: 0xF9\r"},
     with({"-U", "lfuse:w:0x62:m", "-U", "hfuse:w:0xDF:m", "-U", "efuse:w:0xF9:m"})},
    {"values in the editor's two upper-case digits",
     {"m8", false, false, true, false, "", "", "  LOW: 0xe1\r  HIGH: 0x0D9\r"},
     with({"-U", "lfuse:w:0xE1:m", "-U", "hfuse:w:0xD9:m"})},
    {"a last line without its carriage return",
     {"m8", false, false, false, true, "", "", "", "  LOCKBIT: 0x3F"}, with({"-U", "lock:w:0x3F:m"})},
};

TEST(AvrdudeArgs, ArgumentLists) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(programmingArguments(c.choice), c.expected);
    }
}

TEST(AvrdudeArgs, ChoicesAvrdudeCannotTakeAreRefused) {
    const ProgramChoice bad[] = {
        {"m8", true, false, false, false, "C:\\work\\main.hex"},
        {"m8", false, true, false, false, "", "x:y.eep"},
        {"m8", false, false, true, false, "", "", "  LOW: 0xE1 -U flash:w:evil.hex:a\r"},
        {"m8", false, false, true, false, "", "", "  LOW 0xE1\r"},
        {"m8", false, false, false, true, "", "", "", "  -C: 0x00\r"},
        // avrdude would pass over the words of another name and drop a
        // second write of a memory; a value beyond a byte it would cut.
        {"m8", false, false, true, false, "", "", "  LOW: 0xE1\r  FUSE: 0x12\r"},
        {"m8", false, false, true, false, "", "", "  lfuse: 0xE1\r"},
        {"m8", false, false, true, false, "", "", "  LOW: 0xE1\r  LOW: 0xE2\r"},
        {"m8", false, false, true, false, "", "", "  LOCKBIT: 0x3F\r"},
        {"m8", false, false, true, false, "", "", "  LOW: 0x100\r"},
        {"m8", false, false, false, true, "", "", "", "  LOCKBIT: 0x1FC\r"},
    };
    for (const ProgramChoice& c : bad) {
        EXPECT_THROW(programmingArguments(c), ArgumentError) << c.flashFile << c.eepromFile
                                                             << c.fuseText << c.lockBitText;
    }
    // A refused file name is named, so the window can say which one.
    const std::pair<const ProgramChoice*, std::string> files[] = {{&bad[0], "C:\\work\\main.hex"},
                                                                  {&bad[1], "x:y.eep"}};
    for (const auto& [choice, name] : files) {
        try {
            programmingArguments(*choice);
            ADD_FAILURE() << name << " was taken";
        } catch (const avrdude::FileNameError& e) {
            EXPECT_EQ(e.fileName(), name);
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(
        try { programmingArguments(bad[3]); } catch (const avrdude::FileNameError&) {},
        ArgumentError);
}

}  // namespace
