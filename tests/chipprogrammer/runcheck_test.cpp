// The checks before a programming run, without a window: the memory files
// against the sizes Debian's avrdude gives the part, the fuse and lock-bit
// texts against the part they were made for and the shipped part file's
// registers, and the texts of the refusals.
#include "runcheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hexfixture.h"
#include "tempdir.h"

namespace {

using varnholt::BitsBox;
using varnholt::RunRequest;

// The refusal alone; none when avrdude may start.
std::optional<std::string> refuseRun(const RunRequest& request) {
    // checkRun yields either a refusal text or the operations for avrdude. Only the refusal
    // matters here: a passing run maps to nullopt, and the text is moved out of the local variant.
    varnholt::CheckedRun checked = varnholt::checkRun(request);
    if (auto* refusal = std::get_if<std::string>(&checked)) return std::move(*refusal);
    return std::nullopt;
}

// Each helper starts from m8() and turns on a single choice, so a case differs from a runnable
// request in one field only. dir is a temporary folder whose files the cases name by full path.
class RunCheck : public ::testing::Test {
protected:
    // An ATmega8 with the shipped description and nothing chosen.
    RunRequest m8() const {
        RunRequest request;
        request.choice.partId = "m8";
        // The part description comes from the shipped data folder and avrdude from the build's
        // tool path, both given as macros. The size checks therefore ask the same avrdude a run
        // would use.
        request.partFile = std::filesystem::path(KORVALIS_PROGDATA_DIR) / "m8.xml";
        // Both texts are tied to m8, the chosen part. A case that tests a missing or foreign tie
        // clears or changes one of these.
        request.fusesPart = "m8";
        request.lockBitsPart = "m8";
        request.avrdude = TOOLS_AVRDUDE;
        return request;
    }
    // Flash is chosen with the given name as it stands, whether it is empty, a folder, a missing
    // file or a name with a colon.
    RunRequest flash(const std::string& file) const {
        RunRequest request = m8();
        request.choice.flash = true;
        request.choice.flashFile = file;
        return request;
    }
    RunRequest eepromNamed(const std::string& file) const {
        RunRequest request = m8();
        request.choice.eeprom = true;
        request.choice.eepromFile = file;
        return request;
    }
    // Fuses are chosen with the given text, which m8() has already tied to m8.
    RunRequest fuses(const std::string& text) const {
        RunRequest request = m8();
        request.choice.fuses = true;
        request.choice.fuseText = text;
        return request;
    }
    // Writes the file into the temporary folder and returns its full path as text, the form the
    // request's file fields take.
    std::string write(const std::string& name, const std::string& text) const {
        return dir.write(name, text).string();
    }

    // Each fixture instance gets its own temporary folder, so cases do not see each other's files.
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
    // Each of these would be refused if chosen: the file does not exist, 0x100 does not fit a
    // byte, and a fuse text without a part is refused. With every flag off, none of them is
    // reached.
    none.choice.flashFile = "gibtsnicht.hex";
    none.choice.fuseText = "  LOW: 0x100\r";
    none.fusesPart.clear();
    EXPECT_EQ(refuseRun(none), std::nullopt);
}

TEST_F(RunCheck, AMemoryFileIsRefusedByNameAndLine) {
    const std::string data = hexfixture::toIntelHex(hexfixture::pattern(32), false);
    // The record's last byte states the checksum 0x01. The check computes 0xE0 and names both
    // values and the line.
    const std::string bad =
        write("bad.hex", data + ":10002000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF01\r\n");
    // 8200 bytes end at address 0x2007, since 8200 is 0x2008. At 16 bytes a record, as the
    // expected line number implies, the bytes from 8192 on fall on record 513, which already
    // reaches past the 8192 bytes of the m8's flash.
    const std::string big = write("big.hex", hexfixture::toIntelHex(hexfixture::pattern(8200)));
    // This is a raw binary, not Intel hex. Its size is its byte count, 513, one more than the 512
    // bytes of EEPROM.
    const std::string eeprom = write("e.bin", std::string(513, '\xA0'));
    RunRequest eepromRun = m8();
    eepromRun.choice.eeprom = true;
    eepromRun.choice.eepromFile = eeprom;
    // EEPROM is chosen without any file name, the EEPROM counterpart of flash("").
    RunRequest blankEeprom = m8();
    blankEeprom.choice.eeprom = true;
    // Each row holds a name for the trace, the request and the exact refusal expected.
    struct Case {
        const char* what;
        RunRequest request;
        std::string text;
    };
    // Each row faults in one way only: a missing name, a colon, a missing path, a folder, a bad
    // checksum, or a size beyond the memory.
    const Case cases[] = {
        {"no file name", flash(""), "Es ist keine Flash-Datei gewählt."},
        {"no EEPROM file name", blankEeprom, "Es ist keine EEPROM-Datei gewählt."},
        {"a colon", flash("C:\\work\\main.hex"),
         "Der Dateiname \"C:\\work\\main.hex\" enthält einen Doppelpunkt; avrdude kann ihn nicht "
         "lesen."},
        {"a colon in the EEPROM file's name", eepromNamed("x:y.eep"),
         "Der Dateiname \"x:y.eep\" enthält einen Doppelpunkt; avrdude kann ihn nicht lesen."},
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
    // SCOPED_TRACE adds the row's name to any failure, since every row runs the same check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refuseRun(c.request), c.text);
    }
}

TEST_F(RunCheck, AFuseOrLockBitTextIsRefusedByItsLine) {
    RunRequest lock = m8();
    lock.choice.lockBits = true;
    // 0x1FC needs nine bits, so a value above 0xFF is refused in the lock-bit text just as in the
    // fuse text.
    lock.choice.lockBitText = "  LOCKBIT: 0x1FC\r";
    RunRequest untied = fuses("  LOW: 0xE1\r");
    // untied is a fuse text that belongs to no part; other is one made for m328p while m8 is the
    // chosen part.
    untied.fusesPart.clear();
    RunRequest other = fuses("  LOW: 0xE1\r");
    other.fusesPart = "m328p";
    RunRequest unreadable = fuses("  LOW: 0xE1\r");
    // An unclosed root element, so the part's registers cannot be read when the fuse text is
    // checked against them.
    unreadable.partFile = write("broken.xml", "<part>");
    // A part file whose fuse module lists the lock byte among its registers.
    RunRequest mixed = fuses("  LOW: 0xE1\r  LOCKBIT: 0x3C\r");
    mixed.partFile = write("mixed.xml",
                           "<part><Signature><b>30</b><b>147</b><b>7</b></Signature><templates>"
                           "<m class=\"FUSE\"><registers><r name=\"LOW\"/><r name=\"LOCKBIT\"/>"
                           "</registers></m></templates></part>");
    struct Case {
        const char* what;
        RunRequest request;
        std::string text;
    };
    // Register names are those of the part file, such as LOW, not avrdude's memory names such as
    // lfuse. A line not of the form NAME: 0xHH, a repeated register, and a text of blanks alone
    // are refused too, each by its line where it has one.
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
        {"the lock byte in the fuse module", mixed,
         "Der Fuse-Text nennt in Zeile 2 das Register LOCKBIT, das avrdude als lock schreibt; es "
         "gehört in den Lock-Bit-Text."},
        {"a register twice", fuses("  LOW: 0xE1\r  LOW: 0xE4\r"),
         "Der Fuse-Text nennt in Zeile 2 das Register LOW, das schon in Zeile 1 steht."},
        {"no register", fuses("  LOW: 0xE1\r  HIGH 0xD9\r"),
         "Der Fuse-Text enthält in Zeile 2 \"HIGH 0xD9\"; das ist kein Register (NAME: 0xHH)."},
        {"an empty text", fuses(""),
         "Der Fuse-Text ist leer: legen Sie die Werte im Fuse-Editor fest."},
        {"blanks alone, as a hand-edited file may hold", fuses("   "),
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
    // Only the start and the file name are compared, since the reader's own message follows the
    // colon.
    const auto broken = refuseRun(unreadable);
    ASSERT_TRUE(broken);
    EXPECT_TRUE(broken->starts_with("Die Register von m8 sind nicht zu lesen: ")) << *broken;
    EXPECT_NE(broken->find("broken.xml"), std::string::npos) << *broken;
}

// The first fault in the run's order is the one named.
TEST_F(RunCheck, TheFirstFaultInTheRunsOrderIsNamed) {
    // Flash is checked before the fuses, so with both faulty only the missing flash file is named.
    // Once flash is off, the fuse refusal comes to light.
    RunRequest both = flash("");
    both.choice.fuses = true;
    both.choice.fuseText = "  LOW: 0x100\r";
    EXPECT_EQ(refuseRun(both), "Es ist keine Flash-Datei gewählt.");
    both.choice.flash = false;
    // Only the first 14 characters, "Der Fuse-Text ", are compared, so the check holds whichever
    // fuse fault is named.
    EXPECT_EQ(refuseRun(both)->substr(0, 14), "Der Fuse-Text ");
}

// What passes is what avrdude is given: the files as chosen, one write per
// register line, the fuses before the lock bits; what is not chosen stays out.
TEST_F(RunCheck, ARunThatPassesGivesWhatAvrdudeIsGiven) {
    RunRequest all = m8();
    const std::string image = write("a.hex", hexfixture::toIntelHex(hexfixture::pattern(64)));
    // EEPROM is off, so its nonexistent file "ungewählt.eep" is neither checked nor passed on.
    // HIGH stands before LOW and is written in lower-case hex.
    all.choice = {"m8", true, false, true, true, image, "ungewählt.eep", "  HIGH: 0xd9\r  LOW: 0xE1\r",
                  "  LOCKBIT: 0x3C\r"};
    const varnholt::CheckedRun checked = varnholt::checkRun(all);
    // On a pass the variant holds avrdude::RunOperations; otherwise the assertion prints the
    // refusal.
    const auto* operations = std::get_if<avrdude::RunOperations>(&checked);
    ASSERT_NE(operations, nullptr) << std::get<std::string>(checked);
    EXPECT_EQ(operations->partId, "m8");
    EXPECT_EQ(operations->flashFile, image);
    EXPECT_EQ(operations->eepromFile, std::nullopt);
    // The register names are mapped to avrdude's memory names in the order of the text's lines,
    // with the lock byte last. 0xd9 reads as 0xD9.
    EXPECT_EQ(operations->registers,
              (std::vector<avrdude::RegisterWrite>{{"hfuse", 0xD9}, {"lfuse", 0xE1}, {"lock", 0x3C}}));
}

// avrdude names the file in its output, which is read line by line: a name
// with a line end could bring a line of its own ("... verified") before
// anything was written. Such a name is refused, whether the file is there
// or not, before the colon rule and before avrdude is asked anything.
TEST_F(RunCheck, AFileNameWithAControlCharacterIsRefused) {
    // The file really exists under this name and the assertion below confirms it, so the refusal
    // comes from the name alone.
    const std::string planted =
        write("a\navrdude: 6016 bytes of flash verified\n.hex",
              hexfixture::toIntelHex(hexfixture::pattern(64)));
    ASSERT_TRUE(std::filesystem::is_regular_file(planted));
    struct Case {
        const char* what;
        RunRequest request;
        std::string text;
    };
    // Control bytes appear in the refusal as two hex digits in angle brackets. DEL 0x7F and the C1
    // control U+0085, whose UTF-8 bytes are C2 85, are caught as well. "C:\tx.hex" shows that the
    // control rule comes before the colon rule.
    const Case cases[] = {
        {"a planted verification line", flash(planted),
         "Der Name der Flash-Datei \"" + dir.str() +
             "/a<0A>avrdude: 6016 bytes of flash verified<0A>.hex\" enthält ein Steuerzeichen (in "
             "spitzen Klammern gezeigt); avrdude gäbe ihn in seinen Meldungen so wieder, dass sie "
             "nicht sicher zu lesen wären."},
        {"a carriage return in the EEPROM file's name", eepromNamed("e\r.eep"),
         "Der Name der EEPROM-Datei \"e<0D>.eep\" enthält ein Steuerzeichen (in spitzen Klammern "
         "gezeigt); avrdude gäbe ihn in seinen Meldungen so wieder, dass sie nicht sicher zu lesen "
         "wären."},
        {"a tab and a colon", flash("C:\tx.hex"),
         "Der Name der Flash-Datei \"C:<09>x.hex\" enthält ein Steuerzeichen (in spitzen Klammern "
         "gezeigt); avrdude gäbe ihn in seinen Meldungen so wieder, dass sie nicht sicher zu lesen "
         "wären."},
        {"DEL and a C1 control", flash("x\x7f\xc2\x85.hex"),
         "Der Name der Flash-Datei \"x<7F><85>.hex\" enthält ein Steuerzeichen (in spitzen "
         "Klammern gezeigt); avrdude gäbe ihn in seinen Meldungen so wieder, dass sie nicht sicher "
         "zu lesen wären."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refuseRun(c.request), c.text);
    }
}

// avrdude before 7.1 has no part listing, and a listing may come too late:
// without the memory's size a file too large would pass, and avrdude finds
// it only after erasing the chip. So a chosen file is refused then; what
// can be told without the size is still named first.
TEST_F(RunCheck, AFileIsRefusedWhenAvrdudeCannotTellItsMemorysSize) {
    // Writes a shell script into the temporary folder and gives its owner every permission, so it
    // can be started as avrdude.
    const auto standIn = [&](const std::string& name, const std::string& script) {
        const auto program = dir.write(name, "#!/bin/sh\n" + script);
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        return program;
    };
    // It leaves a mark when it is asked.
    const std::filesystem::path asked = dir.path() / "asked";
    // Acts like an avrdude without the part listing: it leaves the mark, reports its second
    // argument as a part not found, and exits with 1.
    const auto old = standIn("avrdude-7.0", "touch '" + asked.string() +
                                                "'\necho 'avrdude: AVR Part \"'\"$2\"'\" not "
                                                "found.' >&2\nexit 1\n");
    // Answers with a single listing line giving the flash size, 8192, and none for the EEPROM.
    const auto flashOnly = standIn("flash-only", "printf '.ptmm\\tATmega8\\tflash\\tsize\\t8192\\n'\n");
    const std::string image = write("a.hex", hexfixture::toIntelHex(hexfixture::pattern(64)));
    const std::string eeprom = write("e.eep", hexfixture::toIntelHex(hexfixture::pattern(16)));
    // Takes a copy of the request and points it at another avrdude.
    const auto with = [&](RunRequest request, const std::filesystem::path& avrdude) {
        request.avrdude = avrdude;
        return request;
    };
    struct Case {
        const char* what;
        RunRequest request;
        std::optional<std::string> text;
        bool asksAvrdude = true;  // only a file that is there needs the sizes
    };
    // A file that is there needs the memory's size and is refused without it. A missing name or
    // missing file is refused first, and a fuse-only run asks avrdude nothing.
    const Case cases[] = {
        {"no part listing", with(flash(image), old),
         "Die Speichergrößen von m8 waren von avrdude nicht zu erfahren (avrdude nennt sie ab "
         "Version 7.1); ohne sie lässt sich nicht prüfen, ob die Flash-Datei \"" + image +
             "\" in den Speicher passt."},
        {"a listing without the EEPROM", with(eepromNamed(eeprom), flashOnly),
         "Die Speichergrößen von m8 waren von avrdude nicht zu erfahren (avrdude nennt sie ab "
         "Version 7.1); ohne sie lässt sich nicht prüfen, ob die EEPROM-Datei \"" + eeprom +
             "\" in den Speicher passt."},
        {"the flash of that listing", with(flash(image), flashOnly), std::nullopt},
        {"a missing file is named as such", with(flash(dir.str() + "/none.hex"), old),
         "Die Flash-Datei \"" + dir.str() + "/none.hex\" gibt es nicht.", false},
        {"no file chosen", with(flash(""), old), "Es ist keine Flash-Datei gewählt.", false},
        {"no file, no question", with(fuses("  LOW: 0xE1\r"), old), std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The mark is removed before each row, so its presence shows whether this row asked
        // avrdude.
        std::filesystem::remove(asked);
        EXPECT_EQ(refuseRun(c.request), c.text);
        if (c.request.avrdude == old) {
            EXPECT_EQ(std::filesystem::exists(asked), c.asksAvrdude);
        }
    }
    // An avrdude that cannot be started is named as such.
    const auto none = refuseRun(with(eepromNamed(eeprom), dir.path() / "none"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->starts_with("avrdude (" + dir.str() + "/none) kann nicht gestartet werden: "))
        << *none;
}

// restoredBitsBox rebuilds a box from the stored wish, text and part. editedBitsBox is the box
// after the editor wrote the text for the current part, so it is never unconfirmed.
TEST(BitsBox, ATextWithoutPartIsKeptUncheckedAndWithoutTextNothingCanBeChecked) {
    // Short names for the two modules the rows alternate between.
    constexpr auto kFuses = korvalis::BitsModule::Fuses;
    constexpr auto kLockBits = korvalis::BitsModule::LockBits;
    struct Case {
        const char* what;
        korvalis::BitsModule module;
        std::string wish, text, madeFor;
        // enabled, checked and unconfirmed, in the order the rows fill them.
        BitsBox box;
        bool checkedOnceEdited;  // after the editor wrote the text, which ties it to the part
    };
    // As the rows show, a box is enabled only with a text that is not blanks alone. It is checked
    // only when that text is also wished and tied to a part, and it is unconfirmed in the rows
    // that wish a text but have no part.
    const Case cases[] = {
        {"a text of the part", kFuses, "TRUE", "  LOW: 0xE1\r", "m8", {true, true, false}, true},
        {"not wanted", kFuses, "FALSE", "  LOW: 0xE1\r", "m8", {true, false, false}, false},
        {"no part known", kFuses, "TRUE", "  LOW: 0xE1\r", "", {true, false, true}, true},
        {"no text", kFuses, "TRUE", "", "m8", {false, false, false}, false},
        {"neither", kFuses, "TRUE", "", "", {false, false, false}, false},
        {"blanks alone", kFuses, "TRUE", "   ", "m8", {false, false, false}, false},
        // The fuses are wanted unless the wish is exactly "FALSE", the lock
        // bits only when it is exactly "TRUE".
        {"fuses, no wish stored", kFuses, "", "  LOW: 0xE1\r", "m8", {true, true, false}, true},
        {"fuses, \"false\"", kFuses, "false", "  LOW: 0xE1\r", "m8", {true, true, false}, true},
        {"lock bits, no wish stored", kLockBits, "", "  LOCKBIT: 0x3C\r", "m8",
         {true, false, false}, false},
        {"lock bits, \"true\"", kLockBits, "true", "  LOCKBIT: 0x3C\r", "m8",
         {true, false, false}, false},
        {"lock bits, \"TRUE\"", kLockBits, "TRUE", "  LOCKBIT: 0x3C\r", "", {true, false, true},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The restored box is compared field by field against the row.
        const BitsBox box = varnholt::restoredBitsBox(c.module, c.wish, c.text, c.madeFor);
        EXPECT_EQ(box.enabled, c.box.enabled);
        EXPECT_EQ(box.checked, c.box.checked);
        EXPECT_EQ(box.unconfirmed, c.box.unconfirmed);
        // The edited box gets the same wish and text but no part, as the editor's write ties the
        // text itself.
        const BitsBox edited = varnholt::editedBitsBox(c.module, c.wish, c.text);
        EXPECT_EQ(edited.enabled, c.box.enabled);
        EXPECT_EQ(edited.checked, c.checkedOnceEdited);
        EXPECT_FALSE(edited.unconfirmed);
    }
}

}  // namespace
