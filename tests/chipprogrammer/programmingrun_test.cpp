// A whole programming run without a window: Debian's avrdude against the
// simulated chip, driven by the run object on the event loop.
#include <signal.h>

#include <QStandardPaths>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avrdude/avrdudeargs.h"
#include "guitest.h"
#include "hexfixture.h"
#include "avrdude/programmingrun.h"
#include "tempdir.h"
#include "world.h"

namespace {

using avrdude::Event;
using avrdude::ProgrammingRun;
using Outcome = ProgrammingRun::Outcome;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

QString avrdudePath() { return QStandardPaths::findExecutable(QStringLiteral("avrdude")); }

class ProgrammingRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        guitest::app();
        ASSERT_FALSE(avrdudePath().isEmpty()) << "avrdude is not installed";
    }

    // Runs the operations to their end; gives the events.
    std::vector<Event> runToEnd(const avrdude::RunOperations& operations, Outcome& outcome,
                                QString& error) {
        ProgrammingRun run(avrdudePath(), operations);
        Watched watched;
        watch(run, watched);
        run.start();
        EXPECT_TRUE(guitest::waitUntil([&] { return watched.finished; }, 60000));
        outcome = run.outcome();
        error = run.errorText();
        return watched.events;
    }

    // A stand-in for avrdude: a shell script in the test's folder.
    std::string standIn(const std::string& name, const std::string& script) {
        const std::string program = dir.write(name, script).string();
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        return program;
    }

    // What a run told, gathered as it comes.
    struct Watched {
        std::vector<Event> events;
        bool finished = false;
    };
    static void watch(ProgrammingRun& run, Watched& watched) {
        QObject::connect(&run, &ProgrammingRun::interpreted,
                         [&watched](const Event& e) { watched.events.push_back(e); });
        QObject::connect(&run, &ProgrammingRun::finished,
                         [&watched](Outcome) { watched.finished = true; });
    }

    // Steps that ended with the OK picture, and failed ones.
    static std::vector<int> stepsWith(const std::vector<Event>& events, Event::Kind kind) {
        std::vector<int> steps;
        for (const Event& e : events) {
            if (e.kind == kind) steps.push_back(e.step);
        }
        return steps;
    }

    simusb::World world;
    testsupport::TempDir dir;
};

TEST_F(ProgrammingRunTest, ProgramsFlashEepromFusesAndLockBitsOfTheChip) {
    const int id = world.addProgrammer("m8");
    const std::string flashImage = readFile(std::string(KORVALIS_FIRMWARE_FIXTURE) + ".bin");
    ASSERT_FALSE(flashImage.empty());
    const korvalis::Bytearray eepromImage = hexfixture::pattern(40, 9);
    avrdude::RunOperations choice{
        "m8", std::string(KORVALIS_FIRMWARE_FIXTURE) + ".hex",
        dir.write("my data.eep", hexfixture::toIntelHex(eepromImage)).string(),
        {{"lfuse", 0xE4}, {"hfuse", 0xD1}, {"lock", 0x3C}}};
    Outcome outcome;
    QString error;
    const auto events = runToEnd(choice, outcome, error);
    EXPECT_EQ(outcome, Outcome::Succeeded) << error.toStdString();
    // The fuse row is done once, with both registers verified.
    EXPECT_EQ(stepsWith(events, Event::StepDone), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(stepsWith(events, Event::StepFailed).empty());

    const auto board = world.board(id);
    const simusb::Target& t = board->target;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.flash), flashImage.size()), flashImage);
    EXPECT_TRUE(std::all_of(t.flash + flashImage.size(), t.flash + t.flashSize,
                            [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(std::equal(eepromImage.begin(), eepromImage.end(), t.eeprom));
    EXPECT_EQ(t.eeprom[eepromImage.size()], 0xFF);
    EXPECT_EQ(t.lfuse, 0xE4);
    EXPECT_EQ(t.hfuse, 0xD1);
    EXPECT_EQ(t.lock & 0x3F, 0x3C);
}

// A board that refuses page writes: avrdude writes the image byte by byte
// with the chip's own instructions instead, and the run is fine.
TEST_F(ProgrammingRunTest, StalledPageWritesGoThroughByteByByte) {
    const int id = world.addProgrammer("m8");
    world.addFault(id, {.request = 6, .kind = simusb::FaultKind::Fail, .error = simusb::kErrPipe});
    const std::string flashImage = readFile(std::string(KORVALIS_FIRMWARE_FIXTURE) + ".bin");
    avrdude::RunOperations choice{"m8", std::string(KORVALIS_FIRMWARE_FIXTURE) + ".hex"};
    Outcome outcome;
    QString error;
    const auto events = runToEnd(choice, outcome, error);
    EXPECT_EQ(outcome, Outcome::Succeeded) << error.toStdString();
    EXPECT_EQ(stepsWith(events, Event::StepDone), (std::vector<int>{1, 2}));
    const auto board = world.board(id);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(board->target.flash), flashImage.size()),
              flashImage);
    bool byteMode = false;
    for (const simusb::Transfer& t : world.transfers(id)) {
        if (t.request == 3 && (t.value & 0xFF) == 0x4C) byteMode = true;
    }
    EXPECT_TRUE(byteMode) << "pages written with the write-page instruction";
}

// The target answers for its signature and the erase, then is silent:
// the chip is erased, but avrdude's output would read the same had the
// target fallen silent before the erase, so the erase is not confirmed; the
// flash row, which avrdude cannot write, fails.
TEST_F(ProgrammingRunTest, ATargetSilentAfterTheEraseFailsTheFlashRow) {
    const int id = world.addProgrammer("m8");
    world.edit([&](simusb::WorldState& s) {
        s.boards[id].target.flash[0x40] = 0x12;
        s.boards[id].target.answersLeft = 4;
    });
    avrdude::RunOperations choice{"m8", std::string(KORVALIS_FIRMWARE_FIXTURE) + ".hex"};
    Outcome outcome;
    QString error;
    const auto events = runToEnd(choice, outcome, error);
    EXPECT_EQ(outcome, Outcome::Failed);
    EXPECT_TRUE(error.contains(QStringLiteral("target does not answer"))) << error.toStdString();
    EXPECT_TRUE(stepsWith(events, Event::StepDone).empty());
    EXPECT_EQ(stepsWith(events, Event::StepNotConfirmed), std::vector<int>{avrdude::kStepErase});
    EXPECT_EQ(stepsWith(events, Event::StepFailed), std::vector<int>{avrdude::kStepFlash});
    EXPECT_EQ(world.board(id)->target.flash[0x40], 0xFF) << "the chip was not erased";
}

// A program that does not end when asked is killed after the grace and
// reaped; the run ends failed, its row with the error it was in. (A
// stand-in for avrdude stuck in a transfer that ignores the request.)
TEST_F(ProgrammingRunTest, ACancelledRunEndsAvrdudeAndReapsIt) {
    const std::string program = standIn("stubborn",
                                        "#!/bin/sh\n"
                                        "trap '' TERM\n"
                                        "echo 'avrdude: writing 1 byte lfuse ...'\n"
                                        "echo 'avrdude error: error sending control message: x'\n"
                                        "exec sleep 600\n");
    ProgrammingRun run(QString::fromStdString(program),
                       std::vector<std::string>{"-U", "lfuse:w:0xE4:m"});
    Watched watched;
    watch(run, watched);
    const std::vector<Event>& events = watched.events;
    run.start();
    ASSERT_TRUE(guitest::waitUntil([&] { return !stepsWith(events, Event::StepInTrouble).empty(); }));
    const qint64 pid = run.processId();
    ASSERT_GT(pid, 0);
    // An error alone ends nothing: avrdude may still finish.
    guitest::settle(300);
    EXPECT_FALSE(watched.finished);
    EXPECT_FALSE(run.stoppedAvrdude());
    run.cancel();
    ASSERT_TRUE(guitest::waitUntil([&] { return watched.finished; }, 10 * avrdude::kEndGraceMs));
    EXPECT_EQ(run.outcome(), Outcome::Failed);
    EXPECT_TRUE(run.stoppedAvrdude());
    EXPECT_FALSE(run.stalled());
    EXPECT_EQ(stepsWith(events, Event::StepFailed), std::vector<int>{avrdude::kStepFuses});
    EXPECT_EQ(run.failure().text, "error: error sending control message: x");
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), -1) << "not reaped";
}

// avrdude killed from outside: the run says by which signal.
TEST_F(ProgrammingRunTest, AnAvrdudeEndedByASignalIsToldSo) {
    const std::string program = standIn("killed",
                                        "#!/bin/sh\n"
                                        "echo 'avrdude: writing 1 byte lfuse ...'\n"
                                        "kill -KILL $$\n");
    ProgrammingRun run(QString::fromStdString(program),
                       std::vector<std::string>{"-U", "lfuse:w:0xE4:m"});
    Watched watched;
    watch(run, watched);
    run.start();
    ASSERT_TRUE(guitest::waitUntil([&] { return watched.finished; }, 10000));
    EXPECT_EQ(run.outcome(), Outcome::Failed);
    EXPECT_FALSE(run.stoppedAvrdude());
    ASSERT_EQ(stepsWith(watched.events, Event::StepFailed), std::vector<int>{avrdude::kStepFuses});
    EXPECT_EQ(run.failure().failure, Event::Signal);
    EXPECT_EQ(run.failure().value, SIGKILL);
}

TEST_F(ProgrammingRunTest, ABoardUnpluggedDuringTheFlashWriteFailsTheFlashStep) {
    const int id = world.addProgrammer("m8");
    world.edit([&](simusb::WorldState& s) { s.boards[id].unplugAfterTransfers = 24; });
    const std::string image = dir.write("big.hex", hexfixture::toIntelHex(hexfixture::pattern(2048))).string();
    avrdude::RunOperations choice{"m8", image, {}, {{"lfuse", 0xE4}}};
    Outcome outcome;
    QString error;
    const auto events = runToEnd(choice, outcome, error);
    EXPECT_EQ(outcome, Outcome::Failed);
    EXPECT_EQ(stepsWith(events, Event::StepFailed), std::vector<int>{avrdude::kStepFlash});
    EXPECT_TRUE(error.contains(QStringLiteral("No such device"))) << error.toStdString();
    EXPECT_EQ(stepsWith(events, Event::StepDone), std::vector<int>{avrdude::kStepErase});
}

TEST_F(ProgrammingRunTest, AnAvrdudeThatCannotStartIsReported) {
    avrdude::RunOperations choice{"m8", "x.hex"};
    ProgrammingRun run(QString::fromStdString(dir.str() + "/tools/avrdude"),
                       avrdude::programmingArguments(choice));
    bool finished = false;
    QObject::connect(&run, &ProgrammingRun::finished, [&](Outcome) { finished = true; });
    run.start();
    EXPECT_TRUE(guitest::waitUntil([&] { return finished; }));
    EXPECT_EQ(run.outcome(), Outcome::NotStarted);
    EXPECT_TRUE(run.errorText().contains(QStringLiteral("tools/avrdude"))) << run.errorText().toStdString();
}

// A run that is dropped while avrdude hangs on the board leaves no avrdude
// behind, not even a zombie.
TEST_F(ProgrammingRunTest, DroppingARunKillsAndReapsAvrdude) {
    const int id = world.addProgrammer("m8");
    world.addFault(id, {.request = 127, .kind = simusb::FaultKind::Hang, .count = 1});
    avrdude::RunOperations choice{"m8", {}, {}, {{"lfuse", 0xE4}}};
    qint64 pid = 0;
    {
        ProgrammingRun run(avrdudePath(), avrdude::programmingArguments(choice));
        run.start();
        ASSERT_TRUE(guitest::waitUntil([&] { return !world.transfers(id).empty(); }, 10000));
        pid = run.processId();
    }
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), -1);
    EXPECT_EQ(world.board(id)->target.lfuse, 0xE1);
}

}  // namespace
