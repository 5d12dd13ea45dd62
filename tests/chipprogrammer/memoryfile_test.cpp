// A memory file as avrdude 7.1 reads it: the format it detects, the faults
// it gives up on, and, against Debian's avrdude and the simulated chip, that
// the check refuses what avrdude refuses only after erasing the chip.
#include "avrdude/memoryfile.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "guitest.h"
#include "hexfixture.h"
#include "tempdir.h"
#include "world.h"

namespace {

using avrdude::checkMemoryContent;
using avrdude::checkMemoryFile;
using avrdude::detectFormat;
using avrdude::FileFormat;
using avrdude::Memory;
using Kind = avrdude::FileProblem::Kind;

constexpr std::uint32_t kM8Flash = 8192;

// One Intel HEX record with its checksum; `wrongBy` spoils it.
std::string record(int type, unsigned address, const std::vector<int>& data, int wrongBy = 0) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string line = ":";
    unsigned sum = 0;
    const auto put = [&](unsigned byte) {
        line += kDigits[(byte >> 4) & 0xF];
        line += kDigits[byte & 0xF];
        sum += byte;
    };
    put(static_cast<unsigned>(data.size()));
    put(address >> 8);
    put(address & 0xFF);
    put(static_cast<unsigned>(type));
    for (int b : data) put(static_cast<unsigned>(b));
    const unsigned checksum = ((0x100 - (sum & 0xFF)) + static_cast<unsigned>(wrongBy)) & 0xFF;
    line += kDigits[checksum >> 4];
    line += kDigits[checksum & 0xF];
    return line;
}

std::vector<int> bytes(int count, int first = 0) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back((first + i * 7) & 0xFF);
    return out;
}

std::string lines(const std::vector<std::string>& records) {
    std::string text;
    for (const std::string& r : records) text += r + "\n";
    return text;
}

const std::string kEnd = record(1, 0, {});

// A Motorola S-record of the type's address width.
std::string srecord(char type, unsigned address, const std::vector<int>& data, int wrongBy = 0) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const int width = (type == '2' || type == '8') ? 3 : (type == '3' || type == '7') ? 4 : 2;
    std::string line = std::string("S") + type;
    unsigned sum = 0;
    const auto put = [&](unsigned byte) {
        line += kDigits[(byte >> 4) & 0xF];
        line += kDigits[byte & 0xF];
        sum += byte & 0xFF;
    };
    put(static_cast<unsigned>(data.size() + static_cast<std::size_t>(width) + 1));
    for (int i = width - 1; i >= 0; --i) put((address >> (8 * i)) & 0xFF);
    for (int b : data) put(static_cast<unsigned>(b));
    const unsigned checksum = (0xFF - (sum & 0xFF) + static_cast<unsigned>(wrongBy)) & 0xFF;
    line += kDigits[checksum >> 4];
    line += kDigits[checksum & 0xF];
    return line;
}

// An ELF file with one loadable segment holding one section.
struct ElfSpec {
    std::uint32_t sectionBytes = 64;
    std::uint32_t loadAddress = 0;
    std::uint16_t machine = 83;  // AVR
    std::uint16_t type = 2;      // executable
    std::uint8_t elfClass = 1;   // 32 bits
};

std::string elf(const ElfSpec& spec) {
    std::string file;
    const auto put = [&](std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i) file += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    const std::uint32_t phOffset = 52, textOffset = 52 + 32;
    const std::uint32_t shOffset = textOffset + spec.sectionBytes;
    file += "\177ELF";
    file += static_cast<char>(spec.elfClass);
    file += '\1';  // little-endian
    file += '\1';  // version
    file += std::string(9, '\0');
    put(spec.type, 2);
    put(spec.machine, 2);
    put(1, 4);
    put(0, 4);
    put(phOffset, 4);
    put(shOffset, 4);
    put(0, 4);
    put(52, 2);
    put(32, 2);
    put(1, 2);
    put(40, 2);
    put(2, 2);  // the null section and the one holding the data
    put(0, 2);
    // PT_LOAD at the load address.
    for (std::uint32_t v : {1u, textOffset, spec.loadAddress, spec.loadAddress, spec.sectionBytes,
                            spec.sectionBytes, 5u, 1u}) {
        put(v, 4);
    }
    for (std::uint32_t i = 0; i < spec.sectionBytes; ++i) file += static_cast<char>(i * 7 + 3);
    file += std::string(40, '\0');
    // PROGBITS, ALLOC | EXECINSTR.
    for (std::uint32_t v :
         {0u, 1u, 6u, spec.loadAddress, textOffset, spec.sectionBytes, 0u, 0u, 1u, 0u}) {
        put(v, 4);
    }
    return file;
}

TEST(MemoryFile, TheFormatIsTheOneAvrdudeDetects) {
    struct Case {
        const char* what;
        std::string content;
        std::optional<FileFormat> format;
    };
    const Case cases[] = {
        {"Intel HEX", lines({record(0, 0, bytes(16)), kEnd}), FileFormat::IntelHex},
        {"Intel HEX after other lines", "; built by hand\n\n" + lines({record(0, 0, bytes(4))}),
         FileFormat::IntelHex},
        // Only the character after ':' is looked at.
        {"a line that only starts like a record", ":1G000000000000\n", FileFormat::IntelHex},
        {"a record line shorter than eleven characters", ":0000\n", std::nullopt},
        {"S-records", lines({srecord('1', 0, bytes(8)), srecord('9', 0, {})}), FileFormat::SRecord},
        {"ELF", elf({}), FileFormat::Elf},
        {"ELF magic later in the file", "x\n\177ELF\n", std::nullopt},
        {"a byte above 127 before a record", "garbage\xff\n" + lines({record(0, 0, bytes(4))}),
         FileFormat::RawBinary},
        {"a byte above 127 behind a NUL is not seen", std::string("ab\0\xff\n", 5), std::nullopt},
        {"text", "hello world\n", std::nullopt},
        {"a list of numbers", "0x12, 0x34\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(detectFormat(c.content), c.format);
    }
}

struct FaultCase {
    const char* what;
    std::string content;
    std::optional<std::uint32_t> size;
    std::optional<Kind> kind;  // none: avrdude reads it whole
    std::size_t line = 0;
    std::uint64_t end = 0;  // OutOfRange, TooLarge
};

void expectFaults(const std::vector<FaultCase>& cases, Memory memory = Memory::Flash) {
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto problem = checkMemoryContent(c.content, memory, c.size);
        ASSERT_EQ(problem.has_value(), c.kind.has_value())
            << (problem ? static_cast<int>(problem->kind) : -1);
        if (!problem) continue;
        EXPECT_EQ(problem->kind, *c.kind);
        EXPECT_EQ(problem->line, c.line);
        if (c.end != 0) {
            EXPECT_EQ(problem->end, c.end);
        }
    }
}

TEST(MemoryFile, IntelHexIsReadAsAvrdudeReadsIt) {
    const std::string data = record(0, 0, bytes(16));
    expectFaults({
        {"an image that fits", lines({data, record(0, 0x1FF0, bytes(16)), kEnd}), kM8Flash, {}},
        {"a record reaching past the flash", lines({data, record(0, 0x1FF8, bytes(16)), kEnd}),
         kM8Flash, Kind::OutOfRange, 2, 0x2008},
        {"without the size, addresses are not checked",
         lines({record(0, 0x1FF8, bytes(16)), kEnd}),
         std::nullopt,
         {}},
        {"a wrong checksum", lines({data, record(0, 0x10, bytes(16), 1), kEnd}), kM8Flash,
         Kind::ChecksumMismatch, 2},
        {"a segment base within the flash",
         lines({record(2, 0, {0x01, 0xF0}), data, kEnd}),
         kM8Flash,
         {}},
        {"a segment base past it", lines({record(2, 0, {0x02, 0x00}), data, kEnd}), kM8Flash,
         Kind::OutOfRange, 2, 0x2010},
        {"a linear base of 64 KiB", lines({record(4, 0, {0x00, 0x01}), data, kEnd}), kM8Flash,
         Kind::OutOfRange, 2, 0x10010},
        {"an address record of one byte", lines({record(4, 0, {0x01}), data, kEnd}), kM8Flash,
         Kind::BadRecord, 1},
        {"start addresses are passed over",
         lines({record(3, 0, {0, 0, 0, 0}), record(5, 0, {0, 0, 0, 0}), data, kEnd}),
         kM8Flash,
         {}},
        {"an unknown record type", lines({record(6, 0, {0}), data, kEnd}), kM8Flash,
         Kind::UnknownRecordType, 1},
        {"text after the checksum is not read",
         lines({data + "  ; first page", kEnd + "\r"}),
         kM8Flash,
         {}},
        {"lines after the end record are not read",
         lines({data, kEnd, ":zz", record(0, 0x3000, bytes(4), 1)}),
         kM8Flash,
         {}},
        {"no end record", lines({data}), kM8Flash, {}},
        {"no end record and no data", lines({record(3, 0, {0, 0, 0, 0})}), kM8Flash, Kind::NoRecord,
         0},
        {"a record cut short", lines({data.substr(0, data.size() - 4), kEnd}), kM8Flash,
         Kind::BadRecord, 1},
        {"a blank among the digits", lines({":10000000 0" + data.substr(11), kEnd}), kM8Flash,
         Kind::BadRecord, 1},
        // avrdude takes at most 255 characters of a line at once.
        {"122 data bytes on a line", lines({record(0, 0, bytes(122)), kEnd}), kM8Flash, {}},
        {"123 data bytes on a line", lines({record(0, 0, bytes(123)), kEnd}), kM8Flash,
         Kind::BadRecord, 1},
        {"a wrong checksum on the fourth line",
         "\n" + lines({"; comment", data, record(0, 0x10, bytes(16), 3)}), kM8Flash,
         Kind::ChecksumMismatch, 4},
    });
}

TEST(MemoryFile, TheChecksumFaultSaysWhatItShouldBe) {
    const auto problem =
        checkMemoryContent(lines({record(0, 0, {0xFF}, 1)}), Memory::Flash, kM8Flash);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->kind, Kind::ChecksumMismatch);
    // 01 0000 00 FF: the sum 0x100 needs a checksum of 0x00.
    EXPECT_EQ(problem->expected, 0x00u);
    EXPECT_EQ(problem->found, 0x01u);
}

TEST(MemoryFile, SRecordsAreReadAsAvrdudeReadsThem) {
    const std::string data = srecord('1', 0, bytes(16));
    expectFaults({
        {"an image that fits",
         lines({srecord('0', 0, {'h', 'i'}), data, srecord('5', 1, {}), srecord('9', 0, {})}),
         kM8Flash,
         {}},
        {"24-bit addresses",
         lines({srecord('2', 0x1FF0, bytes(16)), srecord('8', 0, {})}),
         kM8Flash,
         {}},
        {"past the flash", lines({data, srecord('3', 0x1FF8, bytes(16)), srecord('7', 0, {})}),
         kM8Flash, Kind::OutOfRange, 2, 0x2008},
        {"a wrong checksum", lines({data, srecord('1', 0x10, bytes(4), 2)}), kM8Flash,
         Kind::ChecksumMismatch, 2},
        {"a wrong record count", lines({data, data, srecord('5', 3, {})}), kM8Flash,
         Kind::RecordCountMismatch, 3},
        {"S4", lines({srecord('4', 0, {})}), kM8Flash, Kind::UnknownRecordType, 1},
        {"S6", lines({data, srecord('6', 0, {})}), kM8Flash, Kind::UnknownRecordType, 2},
        {"no end record", lines({data}), kM8Flash, {}},
        {"a record cut short", lines({data.substr(0, 12)}), kM8Flash, Kind::BadRecord, 1},
    });
}

// avrdude takes a file for a raw binary at the first byte above 127 before
// a record, and writes its bytes as they stand.
TEST(MemoryFile, ARawBinaryMustFitTheMemoryAndBeNoTextOfRecords) {
    // avrdude would write the first 8192 bytes and drop the rest.
    const std::string big(kM8Flash + 1, '\xC0');
    const std::string hex = lines({record(0, 0, bytes(16)), kEnd});
    expectFaults({
        {"as large as the flash", std::string(kM8Flash, '\xC0'), kM8Flash, {}},
        {"one byte more", big, kM8Flash, Kind::TooLarge, 0, kM8Flash + 1},
        {"512 bytes into an EEPROM of 512", std::string(512, '\x80'), 512u, {}},
        // Text editors and tool chains leave these; avrdude would write the text.
        {"a byte-order mark before Intel HEX", "\xEF\xBB\xBF" + hex, kM8Flash,
         Kind::TextReadAsBinary, 1},
        {"a comment with an umlaut", "; f\xC3\xBCr m8\r\n" + hex, kM8Flash, Kind::TextReadAsBinary,
         1},
        {"a Latin-1 sign on the second line before S-records",
         "; by hand\n; \xA9 2026\n" + lines({srecord('1', 0, bytes(16)), srecord('9', 0, {})}),
         kM8Flash, Kind::TextReadAsBinary, 2},
        // A real image holds control bytes; a line in it that looks like a
        // record does not make it a text.
        {"a binary image with a line like a record",
         std::string("\x0C\x94\x00\x00\xFF\n", 6) + hex, kM8Flash, {}},
    });
}

TEST(MemoryFile, AnElfFileMustBeAnAvrProgramWhoseSectionsFit) {
    expectFaults({
        {"a program that fits", elf({}), kM8Flash, {}},
        {"one that fills the flash", elf({.sectionBytes = kM8Flash}), kM8Flash, {}},
        {"a section larger than the flash", elf({.sectionBytes = kM8Flash + 808}), kM8Flash,
         Kind::TooLarge, 0, kM8Flash + 808},
        {"a section reaching past it", elf({.loadAddress = 0x1FF0}), kM8Flash, Kind::OutOfRange, 0,
         0x2030},
        {"another machine", elf({.machine = 3}), kM8Flash, Kind::NotAvrProgram},
        {"no executable", elf({.type = 1}), kM8Flash, Kind::NotAvrProgram},
        {"64 bits", elf({.elfClass = 2}), kM8Flash, Kind::NotAvrProgram},
        {"cut short", elf({}).substr(0, 60), kM8Flash, Kind::NotAvrProgram},
    });
    // The EEPROM's sections lie at 0x810000; a flash section is none of them.
    expectFaults({{"a flash section", elf({}), 512u, {}},
                  {"an EEPROM section that fits", elf({.loadAddress = 0x810000}), 512u, {}},
                  {"one that does not", elf({.sectionBytes = 600, .loadAddress = 0x810000}), 512u,
                   Kind::TooLarge, 0, 600}},
                 Memory::Eeprom);
}

TEST(MemoryFile, TheFileMustBeChosenExistAndBeARegularFile) {
    testsupport::TempDir dir;
    const std::string hex = dir.write("ok.hex", lines({record(0, 0, bytes(4)), kEnd})).string();
    const std::string bad = dir.write("bad.hex", lines({record(0, 0, bytes(4), 1), kEnd})).string();
    struct Case {
        std::string file;
        std::optional<Kind> kind;
        std::size_t line;
    };
    // Sparse: it takes no room on the disk.
    const std::string huge = dir.write("huge.bin", "").string();
    std::filesystem::resize_file(huge, avrdude::kMaxMemoryFileSize + 1);
    const Case cases[] = {
        {"", Kind::NoName, 0},
        {dir.str() + "/none.hex", Kind::Missing, 0},
        {huge, Kind::FileTooLarge, 0},
        {dir.str(), Kind::NotRegular, 0},
        {hex, std::nullopt, 0},
        {bad, Kind::ChecksumMismatch, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto problem = checkMemoryFile(c.file, Memory::Flash, kM8Flash);
        ASSERT_EQ(problem.has_value(), c.kind.has_value());
        if (!problem) continue;
        EXPECT_EQ(problem->kind, *c.kind);
        EXPECT_EQ(problem->line, c.line);
    }
}

// What avrdude does with each file when it is to write it into an ATmega8,
// beside what the check says. The check refuses every file avrdude would
// give up on after erasing the chip, or that leaves it with another image
// than the file's; it passes every file avrdude writes as it stands.
class MemoryFileAgainstAvrdude : public ::testing::Test {
protected:
    void SetUp() override {
        guitest::app();
        avrdude = QStandardPaths::findExecutable(QStringLiteral("avrdude"));
        ASSERT_FALSE(avrdude.isEmpty()) << "avrdude is not installed";
    }

    struct Outcome {
        int exitCode = -1;
        bool saidError = false;
        bool erased = false;
    };

    // A chip whose flash holds a mark, then avrdude writes the file.
    Outcome write(const std::string& file) {
        world.edit([&](simusb::WorldState& s) {
            simusb::applyTargetPreset(s.boards[board].target, *simusb::findTargetPreset("m8"));
            s.boards[board].target.flash[kMark] = 0x55;
        });
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(avrdude, {"-c", "usbasp", "-p", "m8", "-U",
                                QString::fromStdString("flash:w:" + file + ":a")});
        EXPECT_TRUE(process.waitForFinished(60000));
        const QString output = QString::fromUtf8(process.readAll());
        Outcome outcome;
        outcome.exitCode = process.exitCode();
        outcome.saidError = output.contains(QStringLiteral("error"));
        outcome.erased = world.board(board)->target.flash[kMark] != 0x55;
        return outcome;
    }

    static constexpr std::size_t kMark = 0x1E00;
    simusb::World world;
    int board = world.addProgrammer("m8");
    testsupport::TempDir dir;
    QString avrdude;
};

TEST_F(MemoryFileAgainstAvrdude, TheCheckRefusesWhatAvrdudeGivesUpOnAfterErasing) {
    const std::string data = record(0, 0, bytes(16));
    struct Case {
        const char* name;
        std::string content;
        bool avrdudeWrites;  // exit code 0 without an error: the image is on the chip
        bool erasedFirst;    // when it fails: it had erased the chip
    };
    const Case cases[] = {
        {"ok.hex", lines({data, kEnd}), true, true},
        {"edge.hex", lines({record(0, 0x1FF0, bytes(16)), kEnd}), true, true},
        {"linear.hex", lines({record(4, 0, {0, 0}), data, record(5, 0, {0, 0, 0, 0}), kEnd}), true,
         true},
        {"trailing.hex", lines({data + " ; x", kEnd + "\r"}), true, true},
        {"noend.hex", lines({data}), true, true},
        {"line122.hex", lines({record(0, 0, bytes(122)), kEnd}), true, true},
        {"checksum.hex", lines({data, record(0, 0x10, bytes(16), 1), kEnd}), false, true},
        {"toobig.hex", lines({record(0, 0x1FF8, bytes(16)), kEnd}), false, true},
        {"segment.hex", lines({record(2, 0, {0x02, 0x00}), data, kEnd}), false, true},
        {"type6.hex", lines({record(6, 0, {0}), kEnd}), false, true},
        {"line123.hex", lines({record(0, 0, bytes(123)), kEnd}), false, true},
        {"nodata.hex", lines({record(3, 0, {0, 0, 0, 0})}), false, true},
        {"ok.srec", lines({srecord('1', 0, bytes(16)), srecord('9', 0, {})}), true, true},
        {"checksum.srec", lines({srecord('1', 0, bytes(16), 1)}), false, true},
        {"toobig.srec", lines({srecord('1', 0x1FF8, bytes(16))}), false, true},
        {"count.srec", lines({srecord('1', 0, bytes(16)), srecord('5', 2, {})}), false, true},
        {"ok.elf", elf({}), true, true},
        {"toobig.elf", elf({.sectionBytes = kM8Flash + 808}), false, true},
        {"beyond.elf", elf({.loadAddress = 0x1FF0}), false, true},
        // avrdude names these errors, writes nothing and exits with 0.
        {"machine.elf", elf({.machine = 3}), false, true},
        {"object.elf", elf({.type = 1}), false, true},
        {"fits.bin", std::string(kM8Flash, '\xC0'), true, true},
        // Refused before the erase by avrdude itself.
        {"text.txt", "hello world\n", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.write(c.name, c.content).string();
        const Outcome outcome = write(file);
        const bool wrote = outcome.exitCode == 0 && !outcome.saidError;
        EXPECT_EQ(wrote, c.avrdudeWrites) << "exit code " << outcome.exitCode;
        if (!wrote) {
            EXPECT_EQ(outcome.erased, c.erasedFirst);
        }
        EXPECT_EQ(checkMemoryFile(file, Memory::Flash, kM8Flash).has_value(), !c.avrdudeWrites);
    }
}

// The places where the check is stricter than avrdude: a raw binary
// larger than the flash, of which avrdude writes the first part; a blank
// among a record's digits, which avrdude's number reading lets through; a
// HEX file behind a byte-order mark, whose text avrdude writes as a binary.
TEST_F(MemoryFileAgainstAvrdude, TheCheckRefusesFilesAvrdudeWouldMisread) {
    const std::string big = dir.write("big.bin", std::string(kM8Flash + 808, '\xC0')).string();
    const std::string data = record(0, 0, bytes(16));
    const std::string blank =
        dir.write("blank.hex", lines({":10000000 0" + data.substr(11), kEnd})).string();
    const std::string marked = dir.write("bom.hex", "\xEF\xBB\xBF" + lines({data, kEnd})).string();
    for (const std::string& file : {big, blank, marked}) {
        SCOPED_TRACE(file);
        const Outcome outcome = write(file);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_FALSE(outcome.saidError);
        EXPECT_TRUE(checkMemoryFile(file, Memory::Flash, kM8Flash).has_value());
    }
}

}  // namespace
