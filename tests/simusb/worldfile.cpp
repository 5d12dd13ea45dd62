/*
 * Creates or joins the shared world file and holds its mapping. create makes a new file
 * exclusively, sizes it to WorldState, maps it shared and writes the header; open checks size,
 * magic and layout version before handing out the mapping. A WorldFile owns the descriptor and the
 * mapping, moves pass them on, and release unmaps and closes. Callers bracket each access to the
 * state with lock and unlock.
 */
#include "worldfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <stdexcept>
#include <utility>

namespace simusb {
namespace {

// The message takes its reason from errno, so callers set errno first when no system call failed.
[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw std::runtime_error("simusb: " + what + " " + path + ": " + std::strerror(errno));
}

WorldState* mapState(int fd, const std::string& path) {
    void* p = mmap(nullptr, sizeof(WorldState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) fail("cannot map", path);
    return static_cast<WorldState*>(p);
}

}  // namespace

std::int64_t monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, 2 s and 500000000 ns give 2500 ms.
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

WorldFile::WorldFile(std::string path, int fd, WorldState* state)
    : path_(std::move(path)), fd_(fd), state_(state) {}

WorldFile WorldFile::create(const std::string& path) {
    // O_EXCL makes this fail when the path already exists.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot create", path);
    // A sparse file: the untouched flash and log pages cost nothing.
    if (ftruncate(fd, sizeof(WorldState)) != 0) {
        ::close(fd);
        fail("cannot size", path);
    }
    WorldFile file(path, fd, mapState(fd, path));
    WorldState& s = file.state();
    s.magic = kMagic;
    s.layoutVersion = kLayoutVersion;
    s.size = sizeof(WorldState);
    // Two 32-bit draws fill the low and high halves of the 64-bit id.
    s.worldId = std::random_device{}() | (static_cast<std::uint64_t>(std::random_device{}()) << 32);
    s.nextInstance = 1;
    s.busCount = 1;
    return file;
}

WorldFile WorldFile::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) fail("cannot open", path);
    struct stat st {};
    // The size is checked before mapping, since touching a mapping beyond the end of a shorter
    // file faults.
    if (fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) != sizeof(WorldState)) {
        ::close(fd);
        errno = EINVAL;
        fail("not a world of this build:", path);
    }
    WorldFile file(path, fd, mapState(fd, path));
    // On failure the file's destructor unmaps and closes the descriptor before the exception
    // leaves.
    if (file.state().magic != kMagic || file.state().layoutVersion != kLayoutVersion) {
        errno = EINVAL;
        fail("not a world of this build:", path);
    }
    return file;
}

// The moved-from object keeps -1 and null, so its destructor releases nothing.
WorldFile::WorldFile(WorldFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      state_(std::exchange(other.state_, nullptr)) {}

WorldFile& WorldFile::operator=(WorldFile&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
}

WorldFile::~WorldFile() { release(); }

void WorldFile::release() {
    if (state_ != nullptr) munmap(state_, sizeof(WorldState));
    if (fd_ >= 0) ::close(fd_);
    state_ = nullptr;
    fd_ = -1;
}

void WorldFile::lock() const {
    // A signal interrupting the wait (EINTR) retries; any other error throws.
    while (flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) fail("cannot lock", path_);
    }
}

void WorldFile::unlock() const { flock(fd_, LOCK_UN); }

}  // namespace simusb
