/*
 * Reads a named file into memory only when it is a regular file no larger than the bound. The name
 * is stat'ed, then opened without blocking, and fstat must show the same regular file; the content
 * is read into a buffer that grows by doubling up to bound + 1 bytes. Descriptor closes the file
 * on every return, and failed builds each refusal with empty content.
 */
#include "firmware/regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace korvalis {
namespace {

// Owns an open descriptor and closes it when it leaves scope, so each early return below closes
// the file; a negative value, from a failed open, is never closed.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

RegularFileRead failed(RegularFileRead::Outcome outcome, int error = 0, std::uint64_t size = 0) {
    RegularFileRead read;
    read.outcome = outcome;
    read.error = error;
    read.size = size;
    return read;
}

}  // namespace

RegularFileRead readRegularFile(const std::string& fileName, std::size_t bound) {
    using Outcome = RegularFileRead::Outcome;
    struct stat named {};
    if (::stat(fileName.c_str(), &named) != 0) return failed(Outcome::Unreadable, errno);
    if (!S_ISREG(named.st_mode)) return failed(Outcome::NotRegular);
    const Descriptor file(::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) return failed(Outcome::Unreadable, errno);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return failed(Outcome::Unreadable, errno);
    if (!S_ISREG(status.st_mode) || status.st_dev != named.st_dev || status.st_ino != named.st_ino) {
        return failed(Outcome::NotRegular);
    }
    const auto stated = static_cast<std::uint64_t>(status.st_size);
    if (stated > bound) return failed(Outcome::TooLarge, 0, stated);

    // The size is only a hint (a file may grow meanwhile, a file of /proc
    // says 0): reading goes to the end, but never past the bound.
    const std::size_t enough = bound + 1;
    constexpr std::size_t kLeastRead = 4096;
    RegularFileRead read;
    std::string& content = read.content;
    // Starting at the stated size plus one lets a truthful size leave room, so the next read
    // returns 0 and ends the loop; a file that says 0 still gets 4096 bytes. Bound 10000, stated
    // 100: min(10001, max(4096, 101)) gives 4096.
    content.resize(std::min(enough, std::max(kLeastRead, static_cast<std::size_t>(stated) + 1)));
    std::size_t have = 0;
    for (;;) {
        if (have == content.size()) {
            // A buffer full at bound + 1 bytes already proves the file is over the bound, so
            // reading stops before its end.
            if (have == enough) break;
            content.resize(std::min(enough, 2 * have));
        }
        const ssize_t got = ::read(file.get(), content.data() + have, content.size() - have);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return failed(Outcome::Unreadable, errno);
        }
        have += static_cast<std::size_t>(got);
    }
    if (have > bound) return failed(Outcome::TooLarge, 0, have);
    content.resize(have);
    read.size = have;
    return read;
}

}  // namespace korvalis
