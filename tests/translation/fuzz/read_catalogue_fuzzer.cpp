// libFuzzer target: arbitrary bytes as a catalogue file. Crashes, leaks and
// sanitizer reports are findings, and so are an entry with an empty
// translation and a file left open after the read.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "translation/pocatalogue.h"

namespace {

int openDescriptors() {
    int count = 0;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (readdir(fds) != nullptr) ++count;
        closedir(fds);
    }
    return count;
}

const std::filesystem::path& scratchFile() {
    static const std::filesystem::path file = [] {
        std::string folder = (std::filesystem::temp_directory_path() / "catfuzz-XXXXXX").string();
        if (mkdtemp(folder.data()) == nullptr) std::abort();
        return std::filesystem::path(folder) / "input.de.po";
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    {
        std::ofstream out(scratchFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
    }
    const int before = openDescriptors();
    try {
        for (const korvalis::CatalogueEntry& entry : korvalis::ReadCatalogue(scratchFile())) {
            if (entry.translation.empty()) std::abort();
        }
    } catch (const korvalis::CatalogueError&) {
        // A catalogue that does not parse is an answer, not a finding.
    }
    if (openDescriptors() != before) std::abort();
    return 0;
}
