// The checks before a programming run, without a window: the memory files
// against the sizes Debian's avrdude gives the part, the fuse and lock-bit
// texts against the part they were made for and the shipped part file's
// registers, and the texts of the refusals.
#include "runcheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "hexfixture.h"
#include "tempdir.h"

namespace {

using varnholt::BitsBox;
using varnholt::refuseRun;
using varnholt::RunRequest;

class RunCheck : public ::testing::Test {
protected:
    // An ATmega8 with the shipped description and nothing chosen.
    RunRequest m8() const {
        RunRequest request;
        request.choice.partId = "m8";
        request.partFile = std::filesystem::path(KORVALIS_PROGDATA_DIR) / "m8.xml";
        request.fusesPart = "m8";
        request.lockBitsPart = "m8";
        request.avrdude = TOOLS_AVRDUDE;
        return request;
    }
    RunRequest flash(const std::string& file) const {
        RunRequest request = m8();
        request.choice.flash = true;
        request.choice.flashFile = file;
        return request;
    }
    RunRequest fuses(const std::string& text) const {
        RunRequest request = m8();
        request.choice.fuses = true;
        request.choice.fuseText = text;
        return request;
    }
    std::string write(const std::string& name, const std::string& text) const {
        return dir.write(name, text).string();
    }

    testsupport::TempDir dir;
};

TEST_F(RunCheck, WhatAvrdudeCanTakeStartsIt) {
    RunRequest all = m8();
    all.choice = {"m8",
                  true,
                  true,
                  true,
                  true,
                  write("a.hex", hexfixture::toIntelHex(hexfixture::pattern(8192))),
                  write("b.eep", hexfixture::toIntelHex(hexfixture::pattern(512))),
                  "  LOW: 0xE1\r  HIGH: 0xD9\r",
                  "  LOCKBIT: 0x3C\r"};
    EXPECT_EQ(refuseRun(all), std::nullopt);
    // What is not chosen is not looked at.
    RunRequest none = m8();
    none.choice.flashFile = "gibtsnicht.hex";
    none.choice.fuseText = "  LOW: 0x100\r";
    none.fusesPart.clear();
    EXPECT_EQ(refuseRun(none), std::nullopt);
}

TEST_F(RunCheck, AMemoryFileIsRefusedByNameAndLine) {
    const std::string data = hexfixture::toIntelHex(hexfixture::pattern(32), false);
    const std::string bad =
        write("bad.hex", data + ":10002000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF01\r\n");
    const std::string big = write("big.hex", hexfixture::toIntelHex(hexfixture::pattern(8200)));
    const std::string eeprom = write("e.bin", std::string(513, '\xA0'));
    RunRequest eepromRun = m8();
    eepromRun.choice.eeprom = true;
    eepromRun.choice.eepromFile = eeprom;
    RunRequest blankEeprom = m8();
    blankEeprom.choice.eeprom = true;
    struct Case {
        const char* what;
        RunRequest request;
        std::string text;
    };
    const Case cases[] = {
        {"no file name", flash(""), "Es ist keine Flash-Datei gewählt."},
        {"no EEPROM file name", blankEeprom, "Es ist keine EEPROM-Datei gewählt."},
        {"a colon", flash("C:\\work\\main.hex"),
         "Der Dateiname \"C:\\work\\main.hex\" enthält einen Doppelpunkt; avrdude kann ihn nicht "
         "lesen."},
        {"no such file", flash(dir.str() + "/none.hex"),
         "Die Flash-Datei \"" + dir.str() + "/none.hex\" gibt es nicht."},
        {"a folder", flash(dir.str()),
         "Die Flash-Datei \"" + dir.str() + "\" ist keine gewöhnliche Datei."},
        {"a wrong checksum", flash(bad),
         "Die Flash-Datei \"" + bad + "\" hat in Zeile 3 die Prüfsumme 0x01, richtig wäre 0xE0."},
        {"an image larger than the flash", flash(big),
         "Die Flash-Datei \"" + big +
             "\" reicht in Zeile 513 bis zur Adresse 0x2007; dieser "
             "Speicher hat bei m8 nur 8192 Bytes."},
        {"a binary larger than the EEPROM", eepromRun,
         "Die EEPROM-Datei \"" + eeprom +
             "\" hält 513 Bytes; dieser Speicher hat bei m8 nur "
             "512 Bytes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refuseRun(c.request), c.text);
    }
}

TEST_F(RunCheck, AFuseOrLockBitTextIsRefusedByItsLine) {
    RunRequest lock = m8();
    lock.choice.lockBits = true;
    lock.choice.lockBitText = "  LOCKBIT: 0x1FC\r";
    RunRequest untied = fuses("  LOW: 0xE1\r");
    untied.fusesPart.clear();
    RunRequest other = fuses("  LOW: 0xE1\r");
    other.fusesPart = "m328p";
    RunRequest unreadable = fuses("  LOW: 0xE1\r");
    unreadable.partFile = write("broken.xml", "<part>");
    struct Case {
        const char* what;
        RunRequest request;
        std::string text;
    };
    const Case cases[] = {
        {"nine bits", fuses("  LOW: 0x100\r"),
         "Der Fuse-Text gibt in Zeile 1 dem Register LOW den Wert 0x100, der nicht in ein Byte "
         "passt (0x00 bis 0xFF)."},
        {"twelve bits in the lock byte", lock,
         "Der Lock-Bit-Text gibt in Zeile 1 dem Register LOCKBIT den Wert 0x1FC, der nicht in ein "
         "Byte passt (0x00 bis 0xFF)."},
        {"avrdude's memory name", fuses("  LOW: 0xE1\r  lfuse: 0xE1\r"),
         "Der Fuse-Text nennt in Zeile 2 das Register lfuse, das m8 nicht hat."},
        {"a name of no register", fuses("  FOO: 0xE1\r"),
         "Der Fuse-Text nennt in Zeile 1 das Register FOO, das m8 nicht hat."},
        {"a register the ATmega8 lacks", fuses("  LOW: 0xE1\r  HIGH: 0xD9\r  EXTENDED: 0xFF\r"),
         "Der Fuse-Text nennt in Zeile 3 das Register EXTENDED, das m8 nicht hat."},
        {"a register twice", fuses("  LOW: 0xE1\r  LOW: 0xE4\r"),
         "Der Fuse-Text nennt in Zeile 2 das Register LOW, das schon in Zeile 1 steht."},
        {"no register", fuses("  LOW: 0xE1\r  HIGH 0xD9\r"),
         "Der Fuse-Text enthält in Zeile 2 \"HIGH 0xD9\"; das ist kein Register (NAME: 0xHH)."},
        {"an empty text", fuses(""),
         "Der Fuse-Text ist leer: legen Sie die Werte im Fuse-Editor fest."},
        {"a text of no known part", untied,
         "Der Fuse-Text gehört zu keinem Controller: prüfen Sie ihn im Fuse-Editor und bestätigen "
         "Sie ihn für m8 mit OK."},
        {"another part's text", other,
         "Die Fuse-Bits wurden für m328p erstellt; sie werden nicht in einen m8 geschrieben. "
         "Öffnen Sie den Fuse-Editor für diesen Controller."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refuseRun(c.request), c.text);
    }
    const auto broken = refuseRun(unreadable);
    ASSERT_TRUE(broken);
    EXPECT_TRUE(broken->starts_with("Die Register von m8 sind nicht zu lesen: ")) << *broken;
    EXPECT_NE(broken->find("broken.xml"), std::string::npos) << *broken;
}

// The first fault in the run's order is the one named.
TEST_F(RunCheck, TheFirstFaultInTheRunsOrderIsNamed) {
    RunRequest both = flash("");
    both.choice.fuses = true;
    both.choice.fuseText = "  LOW: 0x100\r";
    EXPECT_EQ(refuseRun(both), "Es ist keine Flash-Datei gewählt.");
    both.choice.flash = false;
    EXPECT_EQ(refuseRun(both)->substr(0, 14), "Der Fuse-Text ");
}

TEST(BitsBox, ATextWithoutPartIsKeptUncheckedAndWithoutTextNothingCanBeChecked) {
    struct Case {
        const char* what;
        bool wanted;
        std::string text, madeFor;
        BitsBox box;
    };
    const Case cases[] = {
        {"a text of the part", true, "  LOW: 0xE1\r", "m8", {true, true, false}},
        {"not wanted", false, "  LOW: 0xE1\r", "m8", {true, false, false}},
        {"no part known", true, "  LOW: 0xE1\r", "", {true, false, true}},
        {"no text", true, "", "m8", {false, false, false}},
        {"neither", true, "", "", {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BitsBox box = varnholt::restoredBitsBox(c.wanted, c.text, c.madeFor);
        EXPECT_EQ(box.enabled, c.box.enabled);
        EXPECT_EQ(box.checked, c.box.checked);
        EXPECT_EQ(box.unconfirmed, c.box.unconfirmed);
    }
    // The editor's text stands for its part; an empty one unchecks the box.
    EXPECT_TRUE(varnholt::editedBitsBox(true, "  LOW: 0xFF\r").checked);
    EXPECT_FALSE(varnholt::editedBitsBox(false, "  LOW: 0xFF\r").checked);
    const BitsBox empty = varnholt::editedBitsBox(true, "");
    EXPECT_FALSE(empty.checked);
    EXPECT_FALSE(empty.enabled);
}

}  // namespace
