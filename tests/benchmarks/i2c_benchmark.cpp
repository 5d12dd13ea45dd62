// How many bus samples per second the I2C logger page decodes and shows
// when the adapter never runs dry: every read hands out a full buffer, so
// each tick reads as much as the page takes in one go. The counter
// "samples_per_s" is samples decoded and added to the log per second of
// wall time, painting included.
#include <QCoreApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTimer>

#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK_MAIN();
