// Byte streams: a file and an 8-bit string, behind one seekable interface.
#pragma once

#include <cstdint>
#include <string>

namespace korvalis::persist {

class TStream {
public:
    virtual ~TStream() = default;

    // Move up to Count bytes and answer how many moved; fewer than asked
    // means the end of the data (Read) or a failure (Write).
    virtual std::int32_t Read(void* Buf, std::int32_t Count) = 0;
    virtual std::int32_t Write(const void* Buf, std::int32_t Count) = 0;

    virtual std::int64_t Position() const = 0;
    virtual void SetPosition(std::int64_t Position) = 0;
    virtual std::int64_t Size() const = 0;
};

enum class TFileMode {
    // A new file, or an existing one emptied; no other stream may open it
    // while this one is open.
    fmCreate,
    // Read only; others may read the file meanwhile but not write it.
    fmOpenReadShareDenyWrite,
};

// A file, closed when the stream is destroyed. Sharing is enforced between
// file streams through advisory locks (flock). A file that cannot be opened
// raises EFCreateError or EFOpenError with the system's reason; so does a
// directory or a file that cannot be positioned in, such as a pipe. A failed
// positioning raises EStreamError.
class TFileStream : public TStream {
public:
    TFileStream(const std::string& FileName, TFileMode Mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::int32_t Read(void* Buf, std::int32_t Count) override;
    std::int32_t Write(const void* Buf, std::int32_t Count) override;
    std::int64_t Position() const override;
    void SetPosition(std::int64_t Position) override;
    std::int64_t Size() const override;

protected:
    // For descendants that open their file themselves (AdoptHandle).
    TFileStream() = default;
    void AdoptHandle(int Handle) { FHandle = Handle; }
    int Handle() const { return FHandle; }
    void CloseHandle();

private:
    std::int64_t Seek(std::int64_t Offset, int Origin) const;

    int FHandle = -1;
};

// A file that is replaced whole or not at all. The data goes into a new file
// in the same folder, which takes the file's name only at Commit; until then
// the old file stays as it was, so a crash or a full disk midway loses
// nothing. Destroyed without Commit, the new file is removed. As with
// fmCreate, a file that another stream has open is refused, and so are a
// directory and anything else that is not a plain file (EFCreateError). A
// link is followed: its target is replaced. The new file keeps the old one's
// permissions.
class TReplacingFileStream : public TFileStream {
public:
    explicit TReplacingFileStream(const std::string& FileName);
    ~TReplacingFileStream() override;

    // Puts the data on the disk and the new file in the old one's place;
    // raises EFCreateError with the system's reason when that fails, and the
    // old file stays.
    void Commit();

private:
    std::string FFileName;  // as the caller named it, for messages
    std::string FTarget;    // the file that is replaced
    std::string FNewName;   // the new file beside it, until Commit
    int FLockHandle = -1;   // the old file, locked while it is being replaced
};

// A stream over an 8-bit string; writing past the end extends it.
class TStringStream : public TStream {
public:
    explicit TStringStream(std::string Data = {}) : FData(std::move(Data)) {}

    std::int32_t Read(void* Buf, std::int32_t Count) override;
    std::int32_t Write(const void* Buf, std::int32_t Count) override;
    std::int64_t Position() const override { return FPosition; }
    void SetPosition(std::int64_t Position) override;
    std::int64_t Size() const override { return static_cast<std::int64_t>(FData.size()); }

    const std::string& DataString() const { return FData; }

private:
    std::string FData;
    std::int64_t FPosition = 0;
};

}  // namespace korvalis::persist
