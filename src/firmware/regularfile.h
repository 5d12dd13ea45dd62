// Reading a file that the user named: only a regular file, and never more
// of it than a bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvalis {

struct RegularFileRead {
    enum class Outcome {
        Read,        // content holds the whole file
        Unreadable,  // it cannot be asked, opened or read; error: the errno
        NotRegular,  // a folder, a FIFO, a device, or another file than the one asked
        TooLarge,    // size: what it holds (at least), more than the bound
    };
    Outcome outcome = Outcome::Read;
    int error = 0;
    std::uint64_t size = 0;
    std::string content;
};

// What the name stands for is asked before it is opened: opening a serial
// port alone sets its control lines, which resets many a board. The file
// that is then opened, without waiting, must be the one that was asked, so
// a FIFO or device put in its place meanwhile is never read either. A file
// above `bound` is refused before a byte of it is read, and reading never
// goes past the bound, whatever the file's size says.
RegularFileRead readRegularFile(const std::string& fileName, std::size_t bound);

}  // namespace korvalis
