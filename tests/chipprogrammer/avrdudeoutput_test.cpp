// The output interpreter on avrdude 7.1's own output (captured against the
// simulated chip by capture-transcripts.sh, with the arguments of a
// programming run) and on avrdude 6.x lines.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avrdude/avrdudeoutput.h"

namespace {

using avrdude::Event;
using avrdude::Memories;
using avrdude::OutputInterpreter;

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(KORVALIS_TRANSCRIPTS_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The five rows and two bars as a window paints the events.
struct Rows {
    std::string icon[6];     // "", "wait", "ok", "unsure", "failed"
    std::string caption[6];  // what was appended to each caption
    int started[6] = {};
    bool troubled[6] = {};   // the row was reported in trouble on its way
    int bar[3] = {};
    int barPeak[3] = {};
    bool ended = false;
    bool failed = false;
    std::string endText;  // what a failed end has to say

    void apply(const std::vector<Event>& events) {
        for (const Event& e : events) {
            switch (e.kind) {
                case Event::StepStarted: icon[e.step] = "wait"; ++started[e.step]; break;
                case Event::StepInTrouble: troubled[e.step] = true; break;
                case Event::StepDone: icon[e.step] = "ok"; caption[e.step] += "OK"; break;
                case Event::StepNotConfirmed:
                    icon[e.step] = "unsure";
                    caption[e.step] += "<not confirmed>";
                    break;
                case Event::StepFailed:
                    icon[e.step] = "failed";
                    caption[e.step] += failure(e);
                    break;
                case Event::BarMoved:
                    bar[e.bar] = e.value;
                    barPeak[e.bar] = std::max(barPeak[e.bar], e.value);
                    break;
                case Event::Ended:
                    ended = true;
                    failed = e.failed;
                    if (e.failed) endText = failure(e);
                    break;
            }
        }
    }
    // What the window writes after a failed caption, with the window's own
    // texts as placeholders.
    static std::string failure(const Event& e) {
        switch (e.failure) {
            case Event::NotVerified:
                return "<not verified>";
            case Event::ExitCode:
                return "<exit " + std::to_string(e.value) + ">";
            case Event::Signal:
                return "<signal " + std::to_string(e.value) + ">";
            case Event::AvrdudeError:
                break;
        }
        return e.text;
    }
    // Icon and caption of steps 1 to 5, as "icon:caption" joined by " | ".
    std::string steps() const {
        std::string s;
        for (int i = 1; i <= 5; ++i) s += (i > 1 ? " | " : "") + icon[i] + ":" + caption[i];
        return s;
    }
    // The rows that were in trouble, as their numbers.
    std::string troubledSteps() const {
        std::string s;
        for (int i = 1; i <= 5; ++i) {
            if (troubled[i]) s += std::to_string(i);
        }
        return s;
    }
};

std::vector<Event> withoutBars(const std::vector<Event>& events) {
    std::vector<Event> kept;
    for (const Event& e : events) {
        if (e.kind != Event::BarMoved) kept.push_back(e);
    }
    return kept;
}

// The text cut where avrdude writes it: line by line, a bar's marker on its
// own, then one write per "#".
std::vector<std::string> writes(const std::string& text) {
    std::vector<std::string> chunks;
    std::string pending;
    auto flush = [&] {
        if (!pending.empty()) chunks.push_back(pending);
        pending.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 9, "Writing |") == 0 || text.compare(i, 9, "Reading |") == 0) {
            flush();
            chunks.push_back(text.substr(i, 10));
            i += 9;
        } else if (text[i] == '#') {
            flush();
            chunks.push_back("#");
        } else {
            pending += text[i];
            if (text[i] == '\n') flush();
        }
    }
    flush();
    return chunks;
}

// avrdude's end: its exit code, or with a signal the signal that ended it.
std::vector<Event> run(const Memories& m, const std::vector<std::string>& chunks, int exitCode,
                       int signal = 0) {
    OutputInterpreter interpreter(m);
    std::vector<Event> all;
    for (const std::string& c : chunks) {
        auto e = interpreter.feed(c);
        all.insert(all.end(), e.begin(), e.end());
    }
    auto e = signal != 0 ? interpreter.finishBySignal(signal) : interpreter.finish(exitCode);
    all.insert(all.end(), e.begin(), e.end());
    return all;
}

Memories memories(std::vector<std::string> names) { return Memories{std::move(names)}; }

struct TranscriptCase {
    const char* name;
    Memories memories;  // what the captured run's -U operations write
    std::string steps;
    int barPeak1, barPeak2;
    bool failed;
    std::string troubled;  // the rows avrdude reported an error in
    // A failure before the first memory step, told by avrdude's first error.
    const char* beforeMemories = nullptr;
};

const Memories kFlash = memories({"flash"});
const Memories kFlashAndEeprom = memories({"flash", "eeprom"});
const Memories kFlashAndFuse = memories({"flash", "lfuse"});
const Memories kAll = memories({"flash", "eeprom", "lfuse", "hfuse", "efuse", "lock"});

const TranscriptCase kTranscripts[] = {
    // Every memory verified; the lock's unused bits read back as 1, which
    // avrdude notes and passes over. The fuse row says OK once, for both
    // registers.
    {"all-memories", memories({"flash", "eeprom", "lfuse", "hfuse", "lock"}),
     "ok:OK | ok:OK | ok:OK | ok:OK | ok:OK", 50, 50, false, ""},
    {"three-fuses", memories({"lfuse", "hfuse", "efuse"}), ": | : | : | ok:OK | :", 0, 0, false, ""},
    {"eeprom-only", memories({"eeprom"}), ": | : | ok:OK | : | :", 0, 50, false, ""},
    // avrdude reports errors and finishes all the same: a stalled page
    // write done again byte by byte, a failed block read in the read-back,
    // a reply lost in the byte-by-byte write, a failed address request, a
    // failed connect after the erase. Each row it verified is OK.
    {"page-writes-stall", kFlash, "ok:OK | ok:OK | : | : | :", 50, 0, false, "2"},
    {"read-back-recovers", kFlash, "ok:OK | ok:OK | : | : | :", 50, 0, false, "2"},
    {"lost-reply-byte-by-byte", kFlashAndEeprom, "ok:OK | ok:OK | ok:OK | : | :", 50, 50, false, "2"},
    {"address-request-fails", kFlashAndEeprom, "ok:OK | ok:OK | ok:OK | : | :", 50, 50, false, "2"},
    {"connect-fails-after-erase", kFlashAndEeprom, "ok:OK | ok:OK | ok:OK | : | :", 50, 50, false,
     "2"},
    // Memories of no bytes, each verification line written onto its bar.
    {"end-record-only", kFlashAndEeprom, "ok:OK | ok:OK | ok:OK | : | :", 50, 50, false, ""},
    // The erase instruction's own transfer failed: the erase is not proven,
    // the flash verified still is.
    {"erase-instruction-fails", kFlash,
     "failed:error: error sending control message: Broken pipe | ok:OK | : | : | :", 50, 0, true, "1"},
    // Before the first memory: the row of the run's first step tells of it,
    // the erase never with an OK before the error.
    {"no-target", kFlash,
     "failed:error: program enable: target does not answer (0x01) | : | : | : | :", 0, 0, true, "",
     "error: program enable: target does not answer (0x01)"},
    {"signature-mismatch", kFlash,
     "failed:error: expected signature for ATmega8 is 1E 93 07 | : | : | : | :", 0, 0, true, "",
     "error: expected signature for ATmega8 is 1E 93 07"},
    {"missing-file", kFlashAndFuse,
     "failed:error: file missing.hex is not readable: No such file or directory | : | : | : | :", 0,
     0, true, "", "error: file missing.hex is not readable: No such file or directory"},
    // avrdude has erased the chip when it reads the flash file: the erase is
    // done, the flash row carries the failure.
    {"bad-checksum", kFlash,
     "ok:OK | failed:error: checksum mismatch at line 3 of bad.hex | : | : | :", 0, 0, true, "2"},
    {"image-too-large", kFlash,
     "ok:OK | failed:error: address 0x2010 out of range at line 513 of huge.hex | : | : | :", 0, 0,
     true, "2"},
    // The target silent once the erase instruction was sent: whether it
    // fell silent before the instruction or after it, avrdude prints the
    // same. The erase is not confirmed, the flash row carries the failure.
    {"silent-after-erase", kFlash,
     "unsure:<not confirmed> | failed:error: program enable: target does not answer (0x01) | : | "
     ": | :",
     50, 0, true, "2"},
    // The read-back finds what the write left.
    {"target-stops-answering", kFlash,
     "ok:OK | failed:error: verification mismatch: device 0xff != input 0x83 at addr 0x0080 | : | "
     ": | :",
     50, 0, true, ""},
    {"locked-eeprom", memories({"eeprom"}),
     ": | : | failed:error: verification mismatch: device 0x00 != input 0x01 at addr 0x0000 | : | "
     ":",
     0, 50, true, ""},
    {"locked-fuses", memories({"lfuse", "hfuse"}),
     ": | : | : | failed:error: verification mismatch: device 0xe1 != input 0xe4 at addr 0x0000 | "
     ":",
     0, 0, true, ""},
    {"image-differs", kFlash,
     "ok:OK | failed:error: verification mismatch: device 0x00 != input 0x26 at addr 0x0105 | : | "
     ": | :",
     50, 0, true, ""},
    // The board gone, or timing out, halfway: avrdude goes on byte by byte
    // and fails on; the row carries its first error.
    {"unplugged-mid-write", kFlashAndFuse,
     "ok:OK | failed:error: error sending control message: No such device | : | : | :", 25, 0, true,
     "2"},
    {"transfers-time-out", kFlash,
     "ok:OK | failed:error: error sending control message: Connection timed out | : | : | :", 6, 0,
     true, "2"},
};

int exitCodeOf(const std::string& name) { return std::stoi(fixture(name + ".rc")); }

TEST(AvrdudeOutput, CapturedRunsGiveTheirSteps) {
    for (const TranscriptCase& c : kTranscripts) {
        SCOPED_TRACE(c.name);
        OutputInterpreter interpreter(c.memories);
        Rows rows;
        for (const std::string& chunk : writes(fixture(std::string(c.name) + ".out"))) {
            rows.apply(interpreter.feed(chunk));
        }
        // avrdude is let finish: its output alone ends nothing.
        EXPECT_FALSE(interpreter.ended());
        EXPECT_FALSE(rows.ended);
        rows.apply(interpreter.finish(exitCodeOf(c.name)));
        EXPECT_EQ(rows.steps(), c.steps);
        EXPECT_EQ(rows.troubledSteps(), c.troubled);
        EXPECT_EQ(rows.barPeak[1], c.barPeak1);
        EXPECT_EQ(rows.barPeak[2], c.barPeak2);
        EXPECT_TRUE(rows.ended);
        EXPECT_EQ(rows.failed, c.failed);
        EXPECT_EQ(interpreter.memoryStepReached(), c.beforeMemories == nullptr);
        if (c.beforeMemories != nullptr) {
            EXPECT_EQ(rows.endText, c.beforeMemories);
        }
        // Every bar that ended dropped back to 0; a broken one stays.
        if (!c.failed) {
            EXPECT_EQ(rows.bar[1] + rows.bar[2], 0);
        }
    }
}

// A pipe read late holds many lines and bars at once; the rows and bars
// end as they do when every write is read on its own.
TEST(AvrdudeOutput, ARunReadInOneChunkEndsAsOneReadWriteByWrite) {
    for (const TranscriptCase& c : kTranscripts) {
        SCOPED_TRACE(c.name);
        const std::string text = fixture(std::string(c.name) + ".out");
        Rows written;
        written.apply(run(c.memories, writes(text), exitCodeOf(c.name)));
        Rows whole;
        whole.apply(run(c.memories, {text}, exitCodeOf(c.name)));
        EXPECT_EQ(whole.steps(), written.steps());
        for (int bar : {1, 2}) {
            EXPECT_EQ(whole.bar[bar], written.bar[bar]) << bar;
            EXPECT_EQ(whole.barPeak[bar], written.barPeak[bar]) << bar;
        }
    }
}

TEST(AvrdudeOutput, ThreeFuseRegistersSetTheFuseStepThreeTimes) {
    Rows rows;
    rows.apply(run(memories({"lfuse", "hfuse", "efuse"}), {fixture("three-fuses.out")}, 0));
    EXPECT_EQ(rows.started[avrdude::kStepFuses], 3);
    EXPECT_EQ(rows.caption[avrdude::kStepFuses], "OK");
}

// The rows of a run follow the memories its -U operations write, the fuse
// row every register of them.
TEST(AvrdudeOutput, TheMemoriesOfARunComeFromItsArguments) {
    const Memories m = avrdude::memoriesOf(
        {"-c", "usbasp", "-p", "m8", "-U", "flash:w:my:file.hex:a", "-U", "lfuse:w:0xE1:m", "-U",
         "hfuse:w:0xD9:m", "-U", "efuse:r:out.bin:r", "HIGH:", "0xD9:m", "-U", "lock:w:0x3C:m"});
    EXPECT_EQ(m.names, (std::vector<std::string>{"flash", "lfuse", "hfuse", "lock"}));
    EXPECT_TRUE(m.has(avrdude::kStepFlash));
    EXPECT_FALSE(m.has(avrdude::kStepEeprom));
    EXPECT_EQ(m.of(avrdude::kStepFuses), (std::vector<std::string>{"lfuse", "hfuse"}));
    EXPECT_TRUE(m.has(avrdude::kStepLockBits));
}

// The read-back of one memory as avrdude 6.x printed it.
std::string verified6x(const std::string& memory, const std::string& file, int bytes) {
    const std::string n = std::to_string(bytes);
    return "avrdude.exe: verifying " + memory + " memory against " + file +
           ":\r\n"
           "avrdude.exe: load data " +
           memory + " data from input file " + file +
           ":\r\n"
           "avrdude.exe: input file " +
           file + " contains " + n +
           " bytes\r\n"
           "avrdude.exe: reading on-chip " +
           memory +
           " data:\r\n\r\n"
           "Reading | ################################################## | 100% 0.01s\r\n\r\n"
           "avrdude.exe: verifying ...\r\n"
           "avrdude.exe: " +
           n + " bytes of " + memory + " verified\r\n";
}

// A 6.x run as avrdude.exe printed it on Windows; every file, the fuse's and
// the lock's too, has its "reading input file" line.
const std::string k6xRun =
    "avrdude.exe: AVR device initialized and ready to accept instructions\r\n"
    "avrdude.exe: erasing chip\r\n"
    "avrdude.exe: reading input file \"C:\\work\\main.hex\"\r\n"
    "avrdude.exe: writing flash (100 bytes):\r\n\r\n"
    "Writing | ################################################## | 100% 0.05s\r\n\r\n"
    "avrdude.exe: 100 bytes of flash written\r\n" +
    verified6x("flash", "C:\\work\\main.hex", 100) +
    "avrdude.exe: reading input file \"C:\\work\\main.eep\"\r\n"
    "avrdude.exe: writing eeprom (4 bytes):\r\n\r\n"
    "Writing | ################################################## | 100% 0.02s\r\n\r\n"
    "avrdude.exe: 4 bytes of eeprom written\r\n" +
    verified6x("eeprom", "C:\\work\\main.eep", 4) +
    "avrdude.exe: reading input file \"0xE1\"\r\n"
    "avrdude.exe: writing lfuse (1 bytes):\r\n"
    "avrdude.exe: 1 bytes of lfuse written\r\n" +
    verified6x("lfuse", "0xE1", 1) +
    "avrdude.exe: reading input file \"0x3F\"\r\n"
    "avrdude.exe: writing lock (1 bytes):\r\n"
    "avrdude.exe: 1 bytes of lock written\r\n" +
    verified6x("lock", "0x3F", 1) + "\r\navrdude.exe done.  Thank you.\r\n\r\n";

// 7.x lines of one memory, written and read back.
std::string verified7x(const std::string& memory) {
    return "avrdude: writing 1 byte " + memory + " ...\navrdude: 1 byte of " + memory +
           " written\navrdude: verifying " + memory + " memory against 0xE1\navrdude: 1 byte of " +
           memory + " verified\n";
}
const std::string kFlash7x =
    "avrdude: erasing chip\navrdude: reading input file f.hex for flash\n"
    "avrdude: writing 512 bytes flash ...\navrdude: 512 bytes of flash written\n";
const std::string kFlashVerified7x =
    kFlash7x + "avrdude: verifying flash memory against f.hex\navrdude: 512 bytes of flash verified\n";
// The flash write up to its bar, before avrdude reports it written.
const std::string kFlashWriting7x = kFlash7x.substr(0, kFlash7x.rfind("avrdude: 512"));

const Memories k6xMemories = memories({"flash", "eeprom", "lfuse", "lock"});
const Memories kEeprom = memories({"eeprom"});
const Memories kLfuse = memories({"lfuse"});
const Memories kTwoFuses = memories({"lfuse", "hfuse"});

struct LinesCase {
    const char* what;
    Memories memories;
    std::string output;
    int exitCode;
    std::string steps;
    bool failed;
    int signal = 0;  // avrdude was ended by it
};

const LinesCase kLines[] = {
    {"a 6.x run", k6xMemories, k6xRun, 0, "ok:OK | ok:OK | ok:OK | ok:OK | ok:OK", false},
    {"only the EEPROM: its 6.x file line begins step 3", kEeprom,
     "avrdude.exe: reading input file \"e.eep\"\r\n", 1, ": | : | failed:<exit 1> | : | :", true},
    {"a 6.x fuse file begins no memory row", kLfuse,
     "avrdude.exe: reading input file \"0xE1\"\r\n", 1, ": | : | : | failed:<exit 1> | :", true},
    {"an error in a row that avrdude does not verify after it fails the row", k6xMemories,
     "avrdude.exe: erasing chip\r\navrdude.exe: reading input file \"m.hex\"\r\n"
     "avrdude.exe: error: usbasp_transmit: No such device\r\n"
     "avrdude.exe: 100 bytes of flash written\r\n",
     1, "ok:OK | failed:error: usbasp_transmit: No such device | : | : | :", true},
    {"a 6.x read-back that differs fails its row", kFlash,
     "avrdude.exe: erasing chip\r\navrdude.exe: reading input file \"m.hex\"\r\n"
     "avrdude.exe: 100 bytes of flash written\r\n"
     "avrdude.exe: verifying flash memory against m.hex:\r\n"
     "avrdude.exe: verification error, first mismatch at byte 0x0000\r\n"
     "         0x0c != 0xcc\r\n",
     1, "ok:OK | failed:verification error, first mismatch at byte 0x0000 | : | : | :", true},
    {"an ERROR: line before any step fails the run's first row", k6xMemories,
     "avrdude.exe: ERROR: address 0x1000 out of range\r\n", 1,
     "failed:ERROR: address 0x1000 out of range | : | : | : | :", true},
    {"a 7.x error before any step does not fail the run", kLfuse,
     "avrdude error: cannot set sck period; please check for usbasp firmware update\n" +
         verified7x("lfuse"),
     0, ": | : | : | ok:OK | :", false},
    {"nor does the sck period error after the erase", kFlash,
     "avrdude: erasing chip\navrdude error: cannot set sck period; please check\n" +
         kFlashVerified7x.substr(kFlashVerified7x.find("avrdude: reading")),
     0, "ok:OK | ok:OK | : | : | :", false},
    {"the erase is done only when avrdude goes on after it", kFlash, "avrdude: erasing chip\n", 1,
     "failed:<exit 1> | : | : | : | :", true},
    {"a written memory is not done until avrdude has verified it", kFlash, kFlash7x, 1,
     "ok:OK | failed:<not verified> | : | : | :", true},
    {"a write that is not read back fails its row when the next memory begins", kFlashAndEeprom,
     kFlash7x + "avrdude: reading input file e.hex for eeprom\n" +
         "avrdude: writing 4 bytes eeprom ...\n",
     1, "ok:OK | failed:<not verified> | failed:<exit 1> | : | :", true},
    {"and at the end, exit code 0 or not", kLfuse,
     "avrdude: writing 1 byte lfuse ...\navrdude: 1 byte of lfuse written\n", 0,
     ": | : | : | failed:<not verified> | :", true},
    {"exit code 0 without a word of a chosen memory fails its row", kFlashAndEeprom,
     kFlashVerified7x, 0, "ok:OK | ok:OK | failed:<not verified> | : | :", true},
    {"the fuse row is OK once, with every register of the arguments verified", kTwoFuses,
     verified7x("lfuse") + verified7x("hfuse"), 0, ": | : | : | ok:OK | :", false},
    {"and not OK with one of them verified", kTwoFuses, verified7x("lfuse"), 0,
     ": | : | : | failed:<not verified> | :", true},
    {"only the verification of the row's own memory proves it", kFlashAndFuse,
     "avrdude: writing 1 byte lfuse ...\navrdude: 1 byte of lfuse written\n"
     "avrdude: 4 bytes of eeprom verified\navrdude: 512 bytes of flash verified\n",
     0, ": | failed:<not verified> | : | failed:<not verified> | :", true},
    {"an error line that holds a verification report is an error", kFlash,
     kFlash7x + "avrdude error: 512 bytes of flash verified\n", 0,
     "ok:OK | failed:error: 512 bytes of flash verified | : | : | :", true},
    {"so is a 6.x one", kFlash,
     "avrdude.exe: erasing chip\r\navrdude.exe: reading input file \"m.hex\"\r\n"
     "avrdude.exe: error: 100 bytes of flash verified\r\n",
     0, "ok:OK | failed:error: 100 bytes of flash verified | : | : | :", true},
    {"a read-back error that avrdude recovers from fails nothing", kFlash,
     kFlash7x + "avrdude: verifying flash memory against f.hex\n"
                "avrdude error: error sending control message: Broken pipe\n"
                "avrdude: 512 bytes of flash verified\n",
     0, "ok:OK | ok:OK | : | : | :", false},
    {"errors in a write that avrdude verifies after them fail nothing", kFlash,
     kFlashWriting7x + "avrdude error: a\navrdude error: b\navrdude error: c\n" +
         kFlashVerified7x.substr(kFlash7x.rfind("avrdude: 512")),
     0, "ok:OK | ok:OK | : | : | :", false},
    {"an error in a read-back that avrdude leaves for the erase fails the row", kFlash,
     kFlash7x + "avrdude: verifying flash memory against f.hex\n"
                "avrdude error: error sending control message: Broken pipe\n"
                "avrdude: erasing chip\n",
     0, "ok:OK | failed:error: error sending control message: Broken pipe | : | : | :", true},
    {"an error that avrdude does not follow with a verification fails the row", kFlash,
     kFlashWriting7x + "avrdude error: bad reply\navrdude: 512 bytes of flash written\n", 0,
     "ok:OK | failed:error: bad reply | : | : | :", true},
    {"an error between two registers that both verify fails nothing", kTwoFuses,
     verified7x("lfuse") + "avrdude error: bad reply\n" + verified7x("hfuse"), 0,
     ": | : | : | ok:OK | :", false},
    {"a verified register does not clear another one's error", kTwoFuses,
     "avrdude: writing 1 byte hfuse ...\navrdude error: bad reply\n" + verified7x("lfuse"), 0,
     ": | : | : | failed:error: bad reply | :", true},
    {"a file error after a verified row fails the next row", kFlashAndEeprom,
     kFlashVerified7x + "avrdude error: checksum mismatch at line 1 of e.hex\n"
                        "        checksum=0x50, computed checksum=0x58\n"
                        "avrdude error: read from file e.hex failed\n",
     1, "ok:OK | ok:OK | failed:error: checksum mismatch at line 1 of e.hex | : | :", true},
    {"the erase instruction's failure fails the erase row", kFlash,
     "avrdude: erasing chip\navrdude error: wrong response size\n"
     "avrdude error: program enable: target does not answer (0x01)\n",
     1, "failed:error: wrong response size | : | : | : | :", true},
    {"a target silent right after the erase leaves it not confirmed", kFlash,
     "avrdude: erasing chip\navrdude error: program enable: target does not answer (0x01)\n", 1,
     "unsure:<not confirmed> | failed:error: program enable: target does not answer (0x01) | : | "
     ": | :",
     true},
    {"so does one after a failed connect, which the flash row carries", kFlash,
     "avrdude: erasing chip\navrdude error: error sending control message: Broken pipe\n"
     "avrdude error: program enable: target does not answer (0x01)\n"
     "avrdude: reading input file f.hex for flash\n",
     1,
     "unsure:<not confirmed> | failed:error: error sending control message: Broken pipe | : | : "
     "| :",
     true},
    {"and a 6.x target that does not answer", kFlash,
     "avrdude.exe: erasing chip\r\n"
     "avrdude.exe: error: program enable: target doesn't answer. 1 \r\n"
     "avrdude.exe: reading input file \"m.hex\"\r\n",
     1, "unsure:<not confirmed> | failed:error: program enable: target doesn't answer. 1 | : | : | :",
     true},
    {"a flash verified after all leaves the erase not confirmed", kFlash,
     "avrdude: erasing chip\navrdude error: program enable: target does not answer (0x01)\n" +
         kFlashVerified7x.substr(kFlashVerified7x.find("avrdude: reading")),
     0, "unsure:<not confirmed> | ok:OK | : | : | :", false},
    {"a target silent once the flash row began leaves the erase OK", kFlash,
     "avrdude: erasing chip\navrdude: reading input file f.hex for flash\n"
     "avrdude error: program enable: target does not answer (0x01)\n",
     1, "ok:OK | failed:error: program enable: target does not answer (0x01) | : | : | :", true},
    {"an error that ends the output after the erase belongs to the flash row", kFlash,
     "avrdude: erasing chip\navrdude error: error sending control message: Broken pipe\n", 1,
     "ok:OK | failed:error: error sending control message: Broken pipe | : | : | :", true},
    {"a failing exit without an error line marks the current step with the exit code",
     kFlashAndFuse, "avrdude: writing 1 byte lfuse ...\navrdude warning: hmm\n", 1,
     ": | : | : | failed:<exit 1> | :", true},
    {"a failing exit after the last row is done fails no row", kLfuse, verified7x("lfuse"), 1,
     ": | : | : | ok:OK | :", true},
    {"a transfer error as the last line of a step fails it even with exit code 0", kLfuse,
     "avrdude: writing 1 byte lfuse ...\navrdude error: error sending control message: Pipe\n", 0,
     ": | : | : | failed:error: error sending control message: Pipe | :", true},
    {"an OS error is an error line", kLfuse,
     "avrdude: writing 1 byte lfuse ...\navrdude OS error: cannot open /dev/x: Busy\n", 0,
     ": | : | : | failed:error: cannot open /dev/x: Busy | :", true},
    {"an avrdude ended by a signal is told so", kFlash, kFlash7x, 0,
     "ok:OK | failed:<signal 9> | : | : | :", true, 9},
    {"in a row that has not written yet", kLfuse, "avrdude: writing 1 byte lfuse ...\n", 0,
     ": | : | : | failed:<signal 15> | :", true, 15},
    {"and before any row", kFlash, "", 0, "failed:<signal 15> | : | : | : | :", true, 15},
    {"7.x names the memory of every input file", kFlashAndEeprom,
     "avrdude: reading input file a for flash.hex for eeprom\n", 1,
     ": | : | failed:<exit 1> | : | :", true},
    {"output without a final line end: its last piece is not read", kEeprom,
     "avrdude: reading input file e.hex for eeprom\navrdude: 4 bytes of eeprom verified", 0,
     ": | : | failed:<not verified> | : | :", true},
    {"other programs' lines are passed over", kFlash, "tool: erasing chip\n  erasing chip\n", 0,
     ": | failed:<not verified> | : | : | :", true},
    {"nothing chosen and a failing exit: no step to mark", {}, "avrdude error: bad\n", 1,
     ": | : | : | : | :", true},
};

TEST(AvrdudeOutput, LineRules) {
    for (const LinesCase& c : kLines) {
        SCOPED_TRACE(c.what);
        Rows rows;
        rows.apply(run(c.memories, {c.output}, c.exitCode, c.signal));
        EXPECT_EQ(rows.steps(), c.steps);
        EXPECT_EQ(rows.failed, c.failed);
    }
}

// A line that arrives in two chunks is interpreted once, whole, wherever
// the pipe cut it.
TEST(AvrdudeOutput, EverySplitGivesTheSameSteps) {
    std::vector<std::pair<std::string, int>> outputs = {{k6xRun, 0}};
    for (const TranscriptCase& c : kTranscripts) {
        outputs.push_back({fixture(std::string(c.name) + ".out"), exitCodeOf(c.name)});
    }
    for (const auto& [text, exitCode] : outputs) {
        const auto whole = withoutBars(run(kAll, {text}, exitCode));
        ASSERT_FALSE(whole.empty());
        for (std::size_t cut = 1; cut < text.size(); ++cut) {
            const auto split = withoutBars(run(kAll, {text.substr(0, cut), text.substr(cut)}, exitCode));
            if (split != whole) {
                ADD_FAILURE() << "cut at " << cut << " of " << text.substr(0, 40);
                break;
            }
        }
    }
}

TEST(AvrdudeOutput, BarsFollowTheirMarkersChunkByChunk) {
    OutputInterpreter interpreter(kAll);
    Rows rows;
    rows.apply(interpreter.feed("avrdude: reading input file f.hex for flash\n"));
    // "#" before a marker are not counted; the marker's blank is passed over.
    rows.apply(interpreter.feed("###Writing | ####"));
    EXPECT_EQ(interpreter.barValue(1), 4);
    rows.apply(interpreter.feed("######"));
    EXPECT_EQ(rows.bar[1], 10);
    // The end of one bar and the marker of the next in one chunk: both are
    // followed, in the order they came.
    rows.apply(interpreter.feed("## | 100% 0.01s\n\nReading | ###"));
    EXPECT_EQ(rows.barPeak[1], 12);
    EXPECT_EQ(rows.bar[1], 3);
    rows.apply(interpreter.feed("##### | 100% 0.01s\n"));
    EXPECT_EQ(rows.barPeak[1], 12);
    EXPECT_EQ(rows.bar[1], 0);
    // A bar stops at its maximum.
    rows.apply(interpreter.feed("Writing | " + std::string(60, '#')));
    EXPECT_EQ(interpreter.barValue(1), avrdude::kBarMaximum);
    // The EEPROM step moves the second bar.
    rows.apply(interpreter.feed(" |\n"));
    rows.apply(interpreter.feed("avrdude: reading input file e.hex for eeprom\nWriting | ##"));
    EXPECT_EQ(rows.bar[1], 0);
    EXPECT_EQ(rows.bar[2], 2);
}

TEST(AvrdudeOutput, BarsOfStepsWithoutABarMoveNothing) {
    OutputInterpreter interpreter(kAll);
    Rows rows;
    rows.apply(interpreter.feed("avrdude: writing 40 bytes lock ...\nWriting | #####"));
    EXPECT_EQ(rows.barPeak[1] + rows.barPeak[2], 0);
}

TEST(AvrdudeOutput, NothingIsInterpretedAfterTheEnd) {
    OutputInterpreter interpreter(kAll);
    Rows rows;
    rows.apply(interpreter.feed("avrdude.exe: error: bad\r\n"));
    rows.apply(interpreter.finish(1));
    EXPECT_TRUE(interpreter.ended());
    EXPECT_TRUE(interpreter.feed("avrdude: erasing chip\n").empty());
    EXPECT_TRUE(interpreter.finish(0).empty());
    EXPECT_EQ(rows.steps(), "failed:error: bad | : | : | : | :");
    EXPECT_TRUE(rows.failed);
}

// What a watch for an avrdude that cannot finish is told: bar steps and
// memory lines are progress, error lines are counted, other lines neither.
TEST(AvrdudeOutput, ActivityCountsProgressAndErrors) {
    OutputInterpreter interpreter(kFlash);
    auto after = [&](const std::string& chunk) {
        interpreter.feed(chunk);
        return interpreter.activity();
    };
    using avrdude::Activity;
    EXPECT_EQ(after("avrdude: AVR device initialized and ready to accept instructions\n"),
              (Activity{0, 0, false}));
    EXPECT_EQ(after("avrdude: erasing chip\n"), (Activity{1, 0, false}));
    EXPECT_EQ(after("avrdude: reading input file f.hex for flash\n"), (Activity{2, 0, false}));
    EXPECT_EQ(after("\nWriting | ###"), (Activity{5, 0, false}));
    // The harmless error is none; a transfer error and its follower are two.
    EXPECT_EQ(after("avrdude error: cannot set sck period; please check\n"), (Activity{5, 0, false}));
    EXPECT_EQ(after("---- | 6% 0.00s\n\navrdude error: error sending control message: x\n"
                    "avrdude error: wrong count at writing ffffffff\n"),
              (Activity{5, 2, true}));
    // An indented line or a bare " ***failed;" is no progress.
    EXPECT_EQ(after(" ***failed;\n         with 512 bytes\n"), (Activity{5, 2, true}));
    EXPECT_EQ(after("avrdude: 512 bytes of flash written\n"), (Activity{6, 2, false}));
    EXPECT_EQ(after("avrdude: verifying flash memory against f.hex\n"
                    "avrdude error: error sending control message: x\n"),
              (Activity{7, 3, true}));
    EXPECT_EQ(after("avrdude: 512 bytes of flash verified\n"), (Activity{8, 3, false}));
}

}  // namespace
