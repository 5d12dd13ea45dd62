// The loader fuzzer's check over its seeds, every prefix of them and the
// binary fixture, in the normal build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/loadcheck.h"

namespace {

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(FirmwareFuzzCorpus, EverySeedAndEveryPrefixKeepsTheLoadersPromises) {
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FIRMWARE_CORPUS_DIR)) {
        const std::string data = readAll(entry.path());
        for (std::size_t cut = 0; cut <= data.size(); ++cut) {
            ASSERT_EQ(firmwaretest::CheckLoads(std::string_view(data).substr(0, cut)), "")
                << entry.path() << " cut at " << cut;
        }
        ++seeds;
    }
    EXPECT_GE(seeds, 5);
}

TEST(FirmwareFuzzCorpus, ABinaryKeepsThemToo) {
    const std::string binary = readAll(KORVALIS_FIXTURE_BIN);
    ASSERT_FALSE(binary.empty());
    EXPECT_EQ(firmwaretest::CheckLoads(binary), "");
}

}  // namespace
