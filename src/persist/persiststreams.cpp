#include "persist/persiststreams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "persist/persistexceptions.h"
#include "persist/persiststrings.h"

namespace korvalis::persist {
namespace {

// Closes a handle that cannot be used, keeping the reason in errno.
int refuse(int Handle) {
    const int error = errno;
    ::close(Handle);
    errno = error;
    return -1;
}

// A directory or a pipe opens like a file but cannot be read as a stream,
// which moves back and forth in its data.
bool isSeekableFile(int Handle) {
    struct stat info {};
    if (::fstat(Handle, &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return false;
    }
    return ::lseek(Handle, 0, SEEK_CUR) >= 0;
}

// The create mode locks before it empties the file, so that a file another
// stream is reading is refused untouched.
int openForCreate(const std::string& FileName) {
    const int handle = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (handle < 0) return -1;
    if (!isSeekableFile(handle) || ::flock(handle, LOCK_EX | LOCK_NB) != 0 ||
        ::ftruncate(handle, 0) != 0) {
        return refuse(handle);
    }
    return handle;
}

// Opened without blocking, so that a pipe nobody writes to is refused at
// once instead of waiting for a writer.
int openForReading(const std::string& FileName) {
    const int handle = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0) return -1;
    if (!isSeekableFile(handle) || ::flock(handle, LOCK_SH | LOCK_NB) != 0 ||
        ::fcntl(handle, F_SETFL, 0) != 0) {
        return refuse(handle);
    }
    return handle;
}

// Repeats a partial read or write until all is moved, the data ends or the
// system reports an error.
template <class Transfer>
std::int32_t transferAll(std::int32_t Count, Transfer transfer) {
    std::int32_t done = 0;
    while (done < Count) {
        const ssize_t moved = transfer(done, static_cast<std::size_t>(Count - done));
        if (moved < 0 && errno == EINTR) continue;
        if (moved <= 0) break;
        done += static_cast<std::int32_t>(moved);
    }
    return done;
}

// A name for the new file beside Target that nobody has taken: the target's
// name with a random tail, created exclusively so that nothing already there
// (a file, a link) is ever opened. 0666 lets the umask decide, as for any
// new file.
int createBeside(const std::string& Target, std::string& NewName) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        NewName = Target + ".~";
        for (int i = 0; i < 6; ++i) NewName += kLetters[pick(random)];
        const int handle =
            ::open(NewName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (handle >= 0 || errno != EEXIST) return handle;
    }
    return -1;
}

// The file a name stands for once links are followed; the name itself when
// nothing is there yet.
std::string followLinks(const std::string& FileName) {
    char resolved[PATH_MAX];
    if (::realpath(FileName.c_str(), resolved) != nullptr) return resolved;
    return FileName;
}

// The folder that holds a file, for making a rename in it durable.
std::string folderOf(const std::string& Path) {
    const std::size_t slash = Path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return Path.substr(0, slash);
}

}  // namespace

TFileStream::TFileStream(const std::string& FileName, TFileMode Mode) {
    const bool create = Mode == TFileMode::fmCreate;
    FHandle = create ? openForCreate(FileName) : openForReading(FileName);
    if (FHandle < 0) {
        const std::string reason = std::strerror(errno);
        if (create) throw EFCreateError(FormatMessage(SFCreateError.text(), {FileName, reason}));
        throw EFOpenError(FormatMessage(SFOpenError.text(), {FileName, reason}));
    }
}

TFileStream::~TFileStream() { CloseHandle(); }

void TFileStream::CloseHandle() {
    if (FHandle >= 0) ::close(FHandle);
    FHandle = -1;
}

TReplacingFileStream::TReplacingFileStream(const std::string& FileName)
    : FFileName(FileName), FTarget(followLinks(FileName)) {
    const auto refuse = [&](int error) {
        if (FLockHandle >= 0) ::close(FLockHandle);
        FLockHandle = -1;
        throw EFCreateError(FormatMessage(SFCreateError.text(), {FFileName, std::strerror(error)}));
    };
    // The old file is opened for writing only to ask whether it may be
    // written (a directory or a read-only file may not) and to lock it
    // against other streams; it is never changed.
    struct stat old {};
    const bool hasOld = ::stat(FTarget.c_str(), &old) == 0;
    if (hasOld) {
        if (S_ISDIR(old.st_mode)) refuse(EISDIR);
        if (!S_ISREG(old.st_mode)) refuse(S_ISFIFO(old.st_mode) ? ESPIPE : EINVAL);
        FLockHandle = ::open(FTarget.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (FLockHandle < 0) refuse(errno);
        if (::flock(FLockHandle, LOCK_EX | LOCK_NB) != 0) refuse(errno);
    }
    const int handle = createBeside(FTarget, FNewName);
    if (handle < 0) refuse(errno);
    AdoptHandle(handle);
    if (hasOld) {
        // Only root may give the file back to its owner; anyone else keeps
        // at least the old permissions.
        (void)!::fchown(handle, old.st_uid, old.st_gid);
        (void)!::fchmod(handle, old.st_mode & 07777);
    }
}

TReplacingFileStream::~TReplacingFileStream() {
    if (!FNewName.empty()) {
        CloseHandle();
        ::unlink(FNewName.c_str());
    }
    if (FLockHandle >= 0) ::close(FLockHandle);
}

void TReplacingFileStream::Commit() {
    int error = ::fsync(Handle()) == 0 ? 0 : errno;
    if (::close(Handle()) != 0 && error == 0) error = errno;
    AdoptHandle(-1);
    if (error != 0) {
        throw EFCreateError(FormatMessage(SFCreateError.text(), {FFileName, std::strerror(error)}));
    }
    AdoptHandle(-1);
    if (::rename(FNewName.c_str(), FTarget.c_str()) != 0) {
        throw EFCreateError(FormatMessage(SFCreateError.text(), {FFileName, std::strerror(errno)}));
    }
    FNewName.clear();
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(folderOf(FTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

std::int32_t TFileStream::Read(void* Buf, std::int32_t Count) {
    auto* bytes = static_cast<char*>(Buf);
    return transferAll(Count, [&](std::int32_t done, std::size_t rest) {
        return ::read(FHandle, bytes + done, rest);
    });
}

std::int32_t TFileStream::Write(const void* Buf, std::int32_t Count) {
    const auto* bytes = static_cast<const char*>(Buf);
    return transferAll(Count, [&](std::int32_t done, std::size_t rest) {
        return ::write(FHandle, bytes + done, rest);
    });
}

std::int64_t TFileStream::Position() const { return Seek(0, SEEK_CUR); }

void TFileStream::SetPosition(std::int64_t Position) { Seek(Position, SEEK_SET); }

std::int64_t TFileStream::Seek(std::int64_t Offset, int Origin) const {
    const off_t position = ::lseek(FHandle, Offset, Origin);
    if (position < 0) throw EStreamError(FormatMessage(SSeekError.text(), {std::strerror(errno)}));
    return position;
}

std::int64_t TFileStream::Size() const {
    struct stat info {};
    return ::fstat(FHandle, &info) == 0 ? info.st_size : 0;
}

std::int32_t TStringStream::Read(void* Buf, std::int32_t Count) {
    const std::int64_t available = std::max<std::int64_t>(Size() - FPosition, 0);
    const auto moved = static_cast<std::int32_t>(std::min<std::int64_t>(Count, available));
    if (moved <= 0) return 0;
    std::memcpy(Buf, FData.data() + FPosition, static_cast<std::size_t>(moved));
    FPosition += moved;
    return moved;
}

std::int32_t TStringStream::Write(const void* Buf, std::int32_t Count) {
    if (Count <= 0) return 0;
    const auto end = static_cast<std::size_t>(FPosition + Count);
    if (end > FData.size()) FData.resize(end);
    std::memcpy(FData.data() + FPosition, Buf, static_cast<std::size_t>(Count));
    FPosition += Count;
    return Count;
}

void TStringStream::SetPosition(std::int64_t Position) {
    FPosition = std::max<std::int64_t>(Position, 0);
}

}  // namespace korvalis::persist
