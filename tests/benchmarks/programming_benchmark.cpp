// What the programming run adds to avrdude: 14336 bytes of flash into an
// ATmega168 (128-byte pages), each transfer modelled at 1 ms and each page
// write at 4.5 ms, once through the window's "Programmieren" (shown
// offscreen, avrdude from its tools folder), once through the run object on
// the event loop and once with avrdude alone, its output read only at the end.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QProcess>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "avrdude/avrdudeargs.h"
#include "gui/filenameedit.h"
#include "guitest.h"
#include "hexfixture.h"
#include "avrdude/programmingrun.h"
#include "libusb.h"
#include "platform/programdir.h"
#include "programmerwindow.h"
#include "tempdir.h"
#include "world.h"

namespace {

// 14336 bytes fill exactly 112 of the ATmega168's 128-byte pages (14336 / 128 = 112).
constexpr std::size_t kImageLength = 14336;
constexpr std::uint32_t kTransferUs = 1000;
constexpr std::uint32_t kPageWriteUs = 4500;

// Each benchmark builds one Setup, then calls reset() before every run and programmed() after it.
// The world must stay declared before board, because board's initializer calls
// world.addProgrammer.
struct Setup {
    simusb::World world;
    testsupport::TempDir folder;
    int board;
    avrdude::RunOperations choice;
    QStringList arguments;

    Setup() : board(world.addProgrammer("m168")) {
        // The hex file is written into the temporary folder from the same pattern that
        // programmed() compares against. The arguments are converted to a QStringList once, for
        // QProcess in AvrdudeAlone.
        choice = {"m168",
                  folder.write("image.hex", hexfixture::toIntelHex(hexfixture::pattern(kImageLength))).string()};
        for (const std::string& a : avrdude::programmingArguments(choice)) {
            arguments << QString::fromStdString(a);
        }
    }
    // A blank chip with the modelled times before every run.
    void reset() {
        world.setTarget(board, "m168");
        world.edit([&](simusb::WorldState& s) {
            s.transferDelayUs = kTransferUs;
            s.boards[board].target.flashPageWriteUs = kPageWriteUs;
        });
    }
    bool programmed() const {
        const auto b = world.board(board);
        const auto image = hexfixture::pattern(kImageLength);
        // Only the image's 14336 bytes of flash are compared; anything the chip holds past them is
        // not checked.
        return std::equal(image.begin(), image.end(), b->target.flash);
    }
};

// Returns an empty string when no avrdude is found on the search path.
QString avrdudePath() { return QStandardPaths::findExecutable(QStringLiteral("avrdude")); }

void ProgramThroughTheWindow(benchmark::State& state) {
    guitest::app();
    Setup setup;
    libusb::LoadDLL();
    // A program folder of its own whose tools folder holds the system's avrdude.
    std::filesystem::create_directories(setup.folder.path() / "tools");
    std::filesystem::create_directories(setup.folder.path() / "progdata");
    std::filesystem::create_symlink(avrdudePath().toStdString(), setup.folder.path() / "tools/avrdude");
    // The window is created in the block below, so it is destroyed before the program folder is
    // cleared again.
    korvalis::SetProgramDir(QString::fromStdString(setup.folder.str()));
    {
        TfProgrammer window;
        // With the idle timer stopped, its ticks do not fire during the timed runs.
        window.IdleTimer->stop();
        window.cbType->addItem(QStringLiteral("m168"));
        window.cbType->setCurrentIndex(0);
        window.cbProgramFlash->setChecked(true);
        window.cbProgramFuses->setChecked(false);
        window.feFlashFile->setFileName(QString::fromStdString(*setup.choice.flashFile));
        window.show();
        for (auto _ : state) {
            // The chip reset is kept out of the measured time.
            state.PauseTiming();
            setup.reset();
            state.ResumeTiming();
            QEventLoop loop;
            // The connection is made before the click so that the action's re-enabling at the end
            // of the run is not missed; the loop ends only on that change.
            QObject::connect(window.acProgramm, &QAction::changed, &loop, [&] {
                if (window.acProgramm->isEnabled()) loop.quit();
            });
            window.bProgramm->click();
            // An avrdude that cannot start ends the run within the click.
            if (!window.acProgramm->isEnabled()) loop.exec();
            state.PauseTiming();
            // The button reads "OK" only after a successful run. The second click and the check
            // are untimed.
            const bool done = window.bProgramm->text() == QStringLiteral("OK");
            window.bProgramm->click();  // back to the choices
            state.ResumeTiming();
            if (!done || !setup.programmed()) state.SkipWithError("the window did not program the chip");
        }
    }
    korvalis::SetProgramDir(QString());
}

void ProgramThroughTheRunObject(benchmark::State& state) {
    guitest::app();
    Setup setup;
    for (auto _ : state) {
        state.PauseTiming();
        setup.reset();
        state.ResumeTiming();
        // The avrdude path lookup and the run object's construction fall inside the timed part.
        avrdude::ProgrammingRun run(avrdudePath(), avrdude::programmingArguments(setup.choice));
        int events = 0;
        QObject::connect(&run, &avrdude::ProgrammingRun::interpreted, [&](const avrdude::Event&) { ++events; });
        QEventLoop loop;
        QObject::connect(&run, &avrdude::ProgrammingRun::finished, &loop, &QEventLoop::quit);
        run.start();
        loop.exec();
        // The counter is overwritten on every iteration, so it reports the event count of the last
        // run.
        state.counters["events"] = events;
        if (run.outcome() != avrdude::ProgrammingRun::Outcome::Succeeded || !setup.programmed()) {
            state.SkipWithError("the run did not program the chip");
        }
    }
}

void AvrdudeAlone(benchmark::State& state) {
    guitest::app();
    Setup setup;
    for (auto _ : state) {
        state.PauseTiming();
        setup.reset();
        state.ResumeTiming();
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(avrdudePath(), setup.arguments);
        // Waits at most 120000 ms (two minutes). The merged output is read only after the process
        // ends and is then discarded.
        process.waitForFinished(120000);
        process.readAll();
        if (process.exitCode() != 0 || !setup.programmed()) {
            state.SkipWithError("avrdude did not program the chip");
        }
    }
}

// UseRealTime counts wall time. Most of the work happens in the avrdude child process while this
// thread waits in an event loop, so this thread's CPU time would miss it.
BENCHMARK(ProgramThroughTheWindow)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ProgramThroughTheRunObject)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(AvrdudeAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
