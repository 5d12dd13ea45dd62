// The firmware loader on files of growing size, read from disk as the
// programs read them.
//
// BlankLines: a 300-byte image followed by 250,000 to 2,000,000 empty
// lines. The fitted complexity (BlankLines_BigO) should be O(N) in the
// file's size, and "bytes_per_second" about the same for every size.
//
// LargestImage: the largest image a bootloader takes (14335 bytes) in
// records of 16 bytes and of one byte (the longest form it can have),
// plain (argument 0) and coded (1).
//
// AtTheBound: a file of exactly the size bound, a good image followed by
// CR CR LF blank lines (argument 0), or one line that is no record
// (argument 1), which is refused after it was read.
//
// AboveTheBound: a sparse file of a gigabyte, refused by its size without
// being read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "encoder.h"
#include "firmware/firmwareload.h"
#include "hexfixture.h"
#include "tempdir.h"

namespace {

const korvalis::LoaderTexts& kTexts = hexfixture::kLoaderTexts;

// Loads `file` once per iteration; fails the run when the outcome is not `loads`.
void loadEach(benchmark::State& state, const std::filesystem::path& file, bool coded, bool loads) {
    korvalis::Bytearray image;
    for (auto _ : state) {
        int messages = 0;
        const korvalis::LoadResult result = korvalis::LoadFirmware(
            file.string(), coded, korvalis::kLargestFirmwareSizeLimit, kTexts,
            [&](const std::string&) { ++messages; }, image);
        if (result.loaded() != loads || messages != (loads ? 0 : 1)) {
            state.SkipWithError("unexpected outcome");
            return;
        }
        benchmark::DoNotOptimize(image.data());
    }
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(file));
    state.SetBytesProcessed(state.iterations() * size);
    state.SetComplexityN(size);
}

// Intel HEX text for an image in records of `perRecord` bytes.
std::string records(const korvalis::Bytearray& image, std::size_t perRecord) {
    std::string text;
    char buffer[48];
    for (std::size_t start = 0; start < image.size(); start += perRecord) {
        const std::size_t n = std::min(perRecord, image.size() - start);
        unsigned sum = static_cast<unsigned>(n + (start >> 8) + (start & 0xFF));
        std::snprintf(buffer, sizeof buffer, ":%02zX%04zX00", n, start);
        text += buffer;
        for (std::size_t i = 0; i < n; ++i) {
            std::snprintf(buffer, sizeof buffer, "%02X", image[start + i]);
            text += buffer;
            sum += image[start + i];
        }
        std::snprintf(buffer, sizeof buffer, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += buffer;
    }
    return text + ":00000001FF\r\n";
}

void BlankLines(benchmark::State& state) {
    testsupport::TempDir folder;
    const auto file =
        folder.write("blank.hex", hexfixture::toIntelHex(hexfixture::pattern(300)) +
                                      std::string(static_cast<std::size_t>(state.range(0)), '\n'));
    loadEach(state, file, false, true);
}
BENCHMARK(BlankLines)
    ->RangeMultiplier(2)
    ->Range(250'000, 2'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void LargestImage(benchmark::State& state) {
    const bool coded = state.range(1) != 0;
    const std::string text = records(hexfixture::pattern(korvalis::kLargestFirmwareSizeLimit),
                                     static_cast<std::size_t>(state.range(0)));
    testsupport::TempDir folder;
    const auto file = folder.write("large.hex", coded ? korvalis::test::EncodeText(text) : text);
    loadEach(state, file, coded, true);
}
BENCHMARK(LargestImage)
    ->ArgNames({"per_record", "coded"})
    ->ArgsProduct({{16, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void AtTheBound(benchmark::State& state) {
    const bool good = state.range(0) == 0;
    std::string text;
    if (good) {
        text = records(hexfixture::pattern(korvalis::kLargestFirmwareSizeLimit), 16);
        while (text.size() + 3 <= korvalis::kMaxFirmwareFileSize) text += "\r\r\n";
        text.resize(korvalis::kMaxFirmwareFileSize, '\n');
    } else {
        text = ":" + std::string(korvalis::kMaxFirmwareFileSize - 2, '0') + "\n";
    }
    testsupport::TempDir folder;
    loadEach(state, folder.write("bound.hex", text), false, good);
}
BENCHMARK(AtTheBound)->ArgName("one_bad_line")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void AboveTheBound(benchmark::State& state) {
    testsupport::TempDir folder;
    const auto file = folder.write("huge.hex", "");
    std::filesystem::resize_file(file, std::uintmax_t{1} << 30);
    korvalis::Bytearray image;
    for (auto _ : state) {
        try {
            korvalis::LoadFirmware(
                file.string(), false, korvalis::kLargestFirmwareSizeLimit, kTexts,
                [](const std::string&) {}, image);
            state.SkipWithError("a gigabyte loaded");
            return;
        } catch (const std::runtime_error&) {
        }
    }
}
BENCHMARK(AboveTheBound)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
