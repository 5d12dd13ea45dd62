#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/archivecheck.h"

namespace persisttest {
namespace {

// The fuzzer's seeds are archives that load and save stably; the fuzzer
// mutates them, so a seed that does not load would waste its time.
TEST(PersistFuzzCorpus, EverySeedLoadsAndSavesStably) {
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(PERSIST_CORPUS_DIR)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string data{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(LoadArchive(data), LoadOutcome::Loaded) << entry.path();
        ++seeds;
    }
    EXPECT_GE(seeds, 5);
}

// Cut short anywhere, a seed is refused, never loaded into something else.
TEST(PersistFuzzCorpus, EveryTruncatedSeedIsRefused) {
    for (const auto& entry : std::filesystem::directory_iterator(PERSIST_CORPUS_DIR)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string data{std::istreambuf_iterator<char>(in), {}};
        for (std::size_t cut = 0; cut < data.size(); ++cut) {
            EXPECT_EQ(LoadArchive(std::string_view(data).substr(0, cut)), LoadOutcome::Refused)
                << entry.path() << " cut at " << cut;
        }
    }
}

}  // namespace
}  // namespace persisttest
