// Reading fuse and lock registers from the chip: avrdude from the tools
// folder, once per register, writing the register's byte to a file.
//
// Each read runs in a new private temporary folder (made with mkdtemp,
// removed afterwards), so no other user's or earlier run's file can be
// taken for the register; avrdude's exit code and the file's size are
// checked. Plain C++, no Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "avrdude/registers.h"

namespace korvalis {

// "tools/avrdude" in the program's folder: the avrdude the programs start.
std::filesystem::path avrdudePath(const std::filesystem::path& programDir);

// The name of the file each read has avrdude write, in its private folder.
inline constexpr std::string_view kRegisterFileName = "dude.hex";

// avrdude's arguments for reading one memory raw into `file`:
//   -c usbasp -p <partType> -U <memory>:r:<file>:r
std::vector<std::string> registerReadArguments(std::string_view partType,
                                               std::string_view memory, std::string_view file);

// A register that could not be read; what() names it and says why.
class RegisterReadError : public std::runtime_error {
public:
    RegisterReadError(std::string registerName, const std::string& reason);
    const std::string& registerName() const { return registerName_; }

private:
    std::string registerName_;
};

// Reads one register of a `partType` chip (avrdude's part id) with the
// avrdude at `avrdude`, waiting for it to end. Nothing for a register name
// without an avrdude memory. Throws RegisterReadError when avrdude cannot be
// started, ends with another exit code than 0, or leaves no file of exactly
// one byte.
std::optional<std::uint8_t> readRegister(const std::filesystem::path& avrdude,
                                         std::string_view partType,
                                         std::string_view registerName);

// Reads the registers named, in order, passing each value to `take` with the
// register's index as soon as it is read; names without an avrdude memory are
// passed over. At the first register that cannot be read, throws its
// RegisterReadError: the registers before it have been taken, the others not.
void readRegisters(const std::filesystem::path& avrdude, std::string_view partType,
                   const std::vector<std::string>& registerNames,
                   const std::function<void(std::size_t index, std::uint8_t value)>& take);

}  // namespace korvalis
