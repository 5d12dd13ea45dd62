// How much the bootloader page's own work adds to the USB time of a flash:
// 14335 bytes in 128-byte pages through the simulated board, each transfer
// modelled at 2 ms. The counter "ratio" is wall time over pages x 2 ms.
#include <QListWidget>

#include <benchmark/benchmark.h>

#include <chrono>

#include "board/boardflash.h"
#include "gui/filenameedit.h"
#include "boardtoolforms.h"
#include "guitest.h"
#include "hexfixture.h"
#include "libusb.h"
#include "world.h"

namespace {

constexpr std::size_t kImageLength = 14335;
constexpr std::uint16_t kPageSize = 128;
constexpr std::uint32_t kTransferUs = 2000;

void FlashThroughTheBootloaderPage(benchmark::State& state) {
    guitest::app();
    simusb::World world;
    guitest::TempDir folder;
    guitest::DialogRecorder dialogs;
    libusb::LoadDLL();
    const int board = world.addBootloader(3, kPageSize);
    world.edit([](simusb::WorldState& s) { s.transferDelayUs = kTransferUs; });
    korvalis::Bytearray image(kImageLength);
    for (std::size_t a = 0; a < image.size(); ++a) image[a] = static_cast<std::uint8_t>(a);
    folder.write("own.hex", hexfixture::toIntelHex(image));

    auto forms = createBoardToolForms();
    forms->main.show();
    forms->main.lbProgrammer->setCurrentRow(0);
    TfBootloader& page = forms->bootloader;
    page.feOwnFirmware->setFileName(QString::fromStdString((folder.path() / "own.hex").string()));
    if (!page.LoadHexFile(page.feOwnFirmware->FileName())) {
        state.SkipWithError("the page refused the image");
        return;
    }

    const double pages = static_cast<double>(*board::lastPage(kImageLength, kPageSize) + 1);
    // The window's first paint is no part of a flash: one flash goes
    // before the timed ones.
    page.bProgramClick();
    double seconds = 0;
    for (auto _ : state) {
        world.clearTransfers();
        const auto start = std::chrono::steady_clock::now();
        page.bProgramClick();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (!dialogs.requests.empty() || world.transfers(board).size() != pages) {
        state.SkipWithError("the flash did not go through");
        return;
    }
    state.counters["pages"] = pages;
    state.counters["ratio"] =
        seconds / static_cast<double>(state.iterations()) / (pages * kTransferUs / 1e6);
}

BENCHMARK(FlashThroughTheBootloaderPage)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same pages without any window: what the simulated transfers cost by
// themselves, the floor under the page's ratio.
void FlashLoopAlone(benchmark::State& state) {
    simusb::World world;
    libusb::LoadDLL();
    world.addBootloader(3, kPageSize);
    world.edit([](simusb::WorldState& s) { s.transferDelayUs = kTransferUs; });
    libusb::usb_find_busses();
    libusb::usb_find_devices();
    libusb::PUSBDevHandle handle = libusb::usb_open(libusb::usb_get_busses()->Devices);
    const korvalis::Bytearray image(kImageLength, 0x5A);
    const double pages = static_cast<double>(*board::lastPage(kImageLength, kPageSize) + 1);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const board::PageWriteResult result = board::writePages(handle, image, kPageSize, kImageLength, nullptr);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!result.ok) state.SkipWithError("a page failed");
    }
    libusb::usb_close(handle);
    state.counters["ratio"] =
        seconds / static_cast<double>(state.iterations()) / (pages * kTransferUs / 1e6);
}

BENCHMARK(FlashLoopAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
