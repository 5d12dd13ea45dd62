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
// (argument 1) logs full buffers at 1 ms per transfer, its log growing from
// empty to its bound of 100,000 lines and then staying full for a few
// seconds, as in use. The counters "late_worst_ms", "late_p99_ms" and
// "late_median_ms" are the timer's lateness over that time in the running
// program, its poll timer and painting included; "tick_worst_ms" is the
// longest the page's poll held the thread ("tick_p99_ms" its 99th
// percentile); "s_to_full" how long the log
// took to reach its bound; "reads_per_s" what the page read of the board.
// TimerLatenessIdle is the same timer beside the window without a board:
// the machine's own lateness.
//
// AddingToTheLog: what adding a read's 100 lines to the debug-port monitor
// costs when the log is empty (argument 0, it grows to 50,000 lines) and
// when it is full (argument 100000, the oldest lines go with every
// addition). The counter "us_per_line" should not grow with the log.
#include <QCoreApplication>
#include <QEventLoop>
#include <QListWidget>
#include <QStringList>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "board/boardprotocol.h"
#include "board/pagecodecs.h"
#include "boardtoolforms.h"
#include "guitest.h"
#include "libusb.h"
#include "logview.h"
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
    if (samples == 0 || page.mI2CLog->lineCount() == 0) {
        state.SkipWithError("no sample was decoded");
        return;
    }
    state.counters["samples_per_tick"] = static_cast<double>(samples) / static_cast<double>(state.iterations());
    state.counters["samples_per_s"] = static_cast<double>(samples) / seconds;
    state.counters["log_lines"] = page.mI2CLog->lineCount();
}

BENCHMARK(I2cLoggerWithAnEndlessBus)->Unit(benchmark::kMillisecond)->Iterations(200);

constexpr std::uint32_t kTransferUs = 1000;
constexpr auto kProbeInterval = std::chrono::milliseconds(10);
// After the log reached its bound, it is watched full for this long.
constexpr auto kFullTime = std::chrono::seconds(3);
// Keeps a page that never fills its log from running for ever.
constexpr auto kGiveUp = std::chrono::seconds(240);
constexpr int kFullLog = 100000;

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Runs the event loop with a 10 ms timer until `done` holds (asked every
// 100 ms), keeping how late the timer fired each time.
std::vector<double> lateness(const std::function<bool()>& done) {
    std::vector<double> lateMs;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(kProbeInterval);
    const double intervalMs = std::chrono::duration<double, std::milli>(kProbeInterval).count();
    Clock::time_point last;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        lateMs.push_back(std::max(0.0, msBetween(last, now) - intervalMs));
        last = now;
    });
    QEventLoop loop;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    probe.start();
    watch.start(100);
    last = Clock::now();
    loop.exec();
    return lateMs;
}

void reportLateness(benchmark::State& state, std::vector<double> lateMs) {
    std::sort(lateMs.begin(), lateMs.end());
    state.counters["late_worst_ms"] = lateMs.back();
    state.counters["late_p99_ms"] = lateMs[lateMs.size() * 99 / 100];
    state.counters["late_median_ms"] = lateMs[lateMs.size() / 2];
}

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
    TLogView* log = debugPort ? forms->usbAsp.mSerial : forms->i2cLogger.mI2CLog;
    QWidget* page = debugPort ? static_cast<QWidget*>(&forms->usbAsp) : &forms->i2cLogger;
    QTimer* poll = debugPort ? forms->usbAsp.tmrUSBASP : forms->i2cLogger.tmrI2C;
    if (!page->isVisible()) {
        state.SkipWithError("the page was not docked");
        return;
    }

    // A tick runs from the poll timer's event to the end of the page's
    // handler, which was connected first.
    std::vector<double> tickMs;
    Clock::time_point tickStart;
    struct TickStart : QObject {
        Clock::time_point* start;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Timer) *start = Clock::now();
            return false;
        }
    } filter;
    filter.start = &tickStart;
    poll->installEventFilter(&filter);
    QObject::connect(poll, &QTimer::timeout,
                     [&] { tickMs.push_back(msBetween(tickStart, Clock::now())); });

    std::vector<double> lateMs;
    double secondsToFull = 0;
    double seconds = 0;
    std::size_t reads = 0;
    for (auto _ : state) {
        // The log grows from empty, as in use.
        poll->stop();
        log->clear();
        world.clearTransfers();
        const Clock::time_point begin = Clock::now();
        Clock::time_point full{};
        poll->start();
        lateMs = lateness([&] {
            const Clock::time_point now = Clock::now();
            if (full == Clock::time_point{} && log->lineCount() >= kFullLog) full = now;
            return (full != Clock::time_point{} && now - full >= kFullTime) || now - begin >= kGiveUp;
        });
        poll->stop();
        seconds = msBetween(begin, Clock::now()) / 1000;
        if (full == Clock::time_point{}) {
            state.SkipWithError("the log never reached its bound");
            return;
        }
        secondsToFull = msBetween(begin, full) / 1000;
        // Only the page reads the board meanwhile.
        reads = world.read([](const simusb::WorldState& s) { return s.transferCount; });
    }
    if (lateMs.empty() || tickMs.empty()) {
        state.SkipWithError("nothing was measured");
        return;
    }
    reportLateness(state, lateMs);
    std::sort(tickMs.begin(), tickMs.end());
    state.counters["tick_worst_ms"] = tickMs.back();
    state.counters["tick_p99_ms"] = tickMs[tickMs.size() * 99 / 100];
    state.counters["s_to_full"] = secondsToFull;
    state.counters["log_lines"] = log->lineCount();
    state.counters["reads_per_s"] = static_cast<double>(reads) / seconds;
}

BENCHMARK(TimerLatenessWhileLogging)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same timer beside the main window without a board, for as long as
// the I2C logger takes to fill its log: what the machine itself makes of
// it, to read the figures above against.
void TimerLatenessIdle(benchmark::State& state) {
    guitest::app();
    simusb::World world;
    guitest::DialogRecorder dialogs;
    libusb::LoadDLL();
    auto forms = createBoardToolForms();
    forms->main.show();
    std::vector<double> lateMs;
    for (auto _ : state) {
        const Clock::time_point begin = Clock::now();
        lateMs = lateness([&] { return Clock::now() - begin >= std::chrono::seconds(20); });
    }
    reportLateness(state, lateMs);
}

BENCHMARK(TimerLatenessIdle)->Unit(benchmark::kMillisecond)->Iterations(1);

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
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        page.mSerial->appendLines(read);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["us_per_line"] =
        seconds * 1e6 / (100.0 * static_cast<double>(state.iterations()));
    state.counters["log_lines"] = page.mSerial->lineCount();
}

BENCHMARK(AddingToTheLog)
    ->Arg(0)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kAdditions);

}  // namespace

BENCHMARK_MAIN();
