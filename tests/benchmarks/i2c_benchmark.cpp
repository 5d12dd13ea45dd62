// The logging pages against boards that never run dry.
//
// I2cLoggerWithAnEndlessBus: how many bus samples per second the I2C logger
// page decodes and shows when every read hands out a full buffer, so each
// tick reads as much as the page takes in one go. The counter
// "samples_per_s" is samples decoded and added to the log per second of
// wall time, painting included.
//
// TimerLatenessWhileLogging: how late a 10 ms timer on the GUI thread fires
// while the I2C logger (argument 0) or the USBasp page's debug-port monitor
// (argument 1) logs full buffers at 1 ms per transfer into a log that
// already holds 100,000 lines. The counters "late_worst_ms" and
// "late_median_ms" are the timer's lateness over a few seconds of the
// running program, its poll timer included; "reads_per_s" is what the page
// reads of the board meanwhile.
//
// AddingToTheLog: what adding a read's 100 lines to the debug-port monitor
// costs when the log is empty (argument 0, it grows to 50,000 lines) and
// when it is full (argument 100000, the oldest lines go with every
// addition). The counter "us_per_line" should not grow with the log.
#include <QCoreApplication>
#include <QEventLoop>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "board/boardprotocol.h"
#include "board/pagecodecs.h"
#include "boardtoolforms.h"
#include "guitest.h"
#include "libusb.h"
#include "world.h"

namespace {

// One transaction: start, the address byte 0xA0 with its acknowledge, the
// data byte 0x3F without one, stop; then the bus idles low for a while.
std::vector<std::uint8_t> transaction() {
    std::vector<std::uint8_t> out{board::SCL};
    auto bits = [&](std::initializer_list<int> values) {
        for (int bit : values) {
            const std::uint8_t sda = bit ? board::SDA : 0;
            out.push_back(sda);
            out.push_back(static_cast<std::uint8_t>(sda | board::SCL));
        }
    };
    bits({1, 0, 1, 0, 0, 0, 0, 0, 0});
    bits({0, 0, 1, 1, 1, 1, 1, 1, 1});
    out.push_back(0);
    out.push_back(board::SCL);
    out.push_back(board::SCL | board::SDA);
    return out;
}

void I2cLoggerWithAnEndlessBus(benchmark::State& state) {
    guitest::app();
    simusb::World world;
    guitest::TempDir folder;
    guitest::DialogRecorder dialogs;
    libusb::LoadDLL();
    const int adapter = world.addBoard(board::PROGRAMMER_TYPE_I2C_ADAPTER);
    std::vector<std::uint8_t> cycle;
    while (cycle.size() < 4000) {
        const auto one = transaction();
        cycle.insert(cycle.end(), one.begin(), one.end());
    }
    world.addI2cSamples(adapter, cycle);
    world.edit([&](simusb::WorldState& s) { s.boards[adapter].i2cEndless = 1; });

    auto forms = createBoardToolForms();
    forms->main.show();
    forms->main.lbProgrammer->setCurrentRow(0);
    TfI2CLogger& page = forms->i2cLogger;
    if (!page.isVisible()) {
        state.SkipWithError("the I2C page was not docked");
        return;
    }
    // The ticks are driven here, one after another.
    page.tmrI2C->stop();

    double seconds = 0;
    std::size_t samples = 0;
    for (auto _ : state) {
        world.clearTransfers();
        const auto start = std::chrono::steady_clock::now();
        page.tmrI2CTimer();
        QCoreApplication::processEvents();
        page.mI2CLog->viewport()->repaint();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (const auto& t : world.transfers(adapter)) {
            if (t.result > 0) samples += static_cast<std::size_t>(t.result);
        }
    }
    if (samples == 0 || page.mI2CLog->toPlainText().isEmpty()) {
        state.SkipWithError("no sample was decoded");
        return;
    }
    state.counters["samples_per_tick"] = static_cast<double>(samples) / static_cast<double>(state.iterations());
    state.counters["samples_per_s"] = static_cast<double>(samples) / seconds;
    state.counters["log_lines"] = page.mI2CLog->blockCount();
}

BENCHMARK(I2cLoggerWithAnEndlessBus)->Unit(benchmark::kMillisecond)->Iterations(200);

constexpr std::uint32_t kTransferUs = 1000;
constexpr auto kProbeInterval = std::chrono::milliseconds(10);
constexpr auto kLoggingTime = std::chrono::seconds(4);
constexpr int kFullLog = 100000;

void TimerLatenessWhileLogging(benchmark::State& state) {
    const bool debugPort = state.range(0) == 1;
    guitest::app();
    simusb::World world;
    guitest::DialogRecorder dialogs;
    libusb::LoadDLL();
    const int id = world.addBoard(debugPort ? board::PROGRAMMER_TYPE_USBASP
                                            : board::PROGRAMMER_TYPE_I2C_ADAPTER);
    if (debugPort) {
        world.receiveOnDebugPort(id, "The quick brown fox jumps over the lazy dog. ");
    } else {
        std::vector<std::uint8_t> cycle;
        while (cycle.size() < 4000) {
            const auto one = transaction();
            cycle.insert(cycle.end(), one.begin(), one.end());
        }
        world.addI2cSamples(id, cycle);
    }
    world.edit([&](simusb::WorldState& s) {
        s.boards[id].i2cEndless = 1;
        s.boards[id].debugRxEndless = 1;
        s.transferDelayUs = kTransferUs;
    });

    auto forms = createBoardToolForms();
    forms->main.show();
    forms->main.lbProgrammer->setCurrentRow(0);
    QPlainTextEdit* log = debugPort ? forms->usbAsp.mSerial : forms->i2cLogger.mI2CLog;
    QWidget* page = debugPort ? static_cast<QWidget*>(&forms->usbAsp) : &forms->i2cLogger;
    if (!page->isVisible()) {
        state.SkipWithError("the page was not docked");
        return;
    }
    QStringList lines;
    for (int i = 0; i < kFullLog; ++i) lines.push_back(QStringLiteral("x"));
    // The full log is laid out and shown once before the clock runs.
    QTimer* poll = debugPort ? forms->usbAsp.tmrUSBASP : forms->i2cLogger.tmrI2C;
    poll->stop();
    log->setPlainText(lines.join(QLatin1Char('\n')));
    QCoreApplication::processEvents();
    log->viewport()->repaint();
    poll->start();

    using Clock = std::chrono::steady_clock;
    std::vector<double> lateMs;
    std::size_t loggedBlocks = 0;
    std::size_t reads = 0;
    for (auto _ : state) {
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(kProbeInterval);
        Clock::time_point last = Clock::now();
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            const auto late = now - last - kProbeInterval;
            lateMs.push_back(
                std::max(0.0, std::chrono::duration<double, std::milli>(late).count()));
            last = now;
        });
        QEventLoop loop;
        QTimer::singleShot(kLoggingTime, &loop, &QEventLoop::quit);
        world.clearTransfers();
        probe.start();
        last = Clock::now();
        loop.exec();
        probe.stop();
        loggedBlocks = static_cast<std::size_t>(log->blockCount());
        for (const auto& t : world.transfers(id)) reads += t.result > 0;
    }
    // The log was filled with lines "x"; the pages never log one.
    if (lateMs.empty() || log->document()->lastBlock().text() == QStringLiteral("x")) {
        state.SkipWithError("nothing was logged");
        return;
    }
    std::sort(lateMs.begin(), lateMs.end());
    state.counters["late_worst_ms"] = lateMs.back();
    state.counters["late_median_ms"] = lateMs[lateMs.size() / 2];
    state.counters["log_lines"] = static_cast<double>(loggedBlocks);
    state.counters["reads_per_s"] =
        static_cast<double>(reads) / std::chrono::duration<double>(kLoggingTime).count();
}

BENCHMARK(TimerLatenessWhileLogging)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr int kAdditions = 500;

void AddingToTheLog(benchmark::State& state) {
    guitest::app();
    TfUSBAsp page;
    page.resize(600, 400);
    page.show();
    QStringList lines;
    for (int i = 0; i < state.range(0); ++i) lines.push_back(QStringLiteral("x"));
    page.mSerial->setPlainText(lines.join(QLatin1Char('\n')));
    QCoreApplication::processEvents();
    QStringList read;
    for (int i = 0; i < 100; ++i) {
        read.push_back(QString(QLatin1Char(static_cast<char>('a' + i % 26))));
    }
    const QString text = read.join(QLatin1Char('\n'));
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        page.mSerial->appendPlainText(text);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["us_per_line"] =
        seconds * 1e6 / (100.0 * static_cast<double>(state.iterations()));
    state.counters["log_lines"] = page.mSerial->blockCount();
}

BENCHMARK(AddingToTheLog)
    ->Arg(0)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kAdditions);

}  // namespace

BENCHMARK_MAIN();
