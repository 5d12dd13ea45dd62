// The world file: a mapping of WorldState shared by every process of a test.
#pragma once

#include <string>

#include "world.h"

namespace simusb {

class WorldFile {
public:
    // Creates the file (it must not exist) and fills in an empty world.
    static WorldFile create(const std::string& path);
    // Maps an existing world file. Throws when it is missing or is not a world.
    static WorldFile open(const std::string& path);

    WorldFile(WorldFile&& other) noexcept;
    WorldFile& operator=(WorldFile&& other) noexcept;
    ~WorldFile();

    const std::string& path() const { return path_; }
    WorldState& state() const { return *state_; }

    // Exclusive lock of the whole world, across processes.
    void lock() const;
    void unlock() const;

private:
    WorldFile(std::string path, int fd, WorldState* state);
    void release();

    std::string path_;
    int fd_ = -1;
    WorldState* state_ = nullptr;
};

// Milliseconds of the system-wide monotonic clock, the same in every process.
std::int64_t monotonicMs();

}  // namespace simusb
