// Asking a board which firmware it runs, and a bootloader what it runs on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "board/boardprotocol.h"
#include "libusb.h"

namespace board {

// What FUNC_TYPE gave during a scan of the busses.
enum class TypeAnswer {
    Type,        // one byte: the programmer type
    PlainUsbasp, // no data stage: a plain USBasp, which knows no such request
    NoAccess,    // the board could not be opened or did not answer
};

struct TypeQuery {
    TypeAnswer answer;
    ProgrammerType type;  // with TypeAnswer::Type
};

// FUNC_TYPE on a handle of its own. The answer is judged by the whole
// result, so an error whose low byte happens to be 0 or 1 stays an error.
TypeQuery queryType(libusb::PUSBDevice device);

// What a bootloader reports of its controller and flash pages.
struct BootloaderInfo {
    Controller controller;
    ControllerNames names;  // empty for an unknown controller code
    std::uint16_t pageSize;
};

struct Identity {
    ProgrammerType type;
    std::optional<BootloaderInfo> bootloader;  // with PROGRAMMER_TYPE_BOOTLOADER
};

// The outcome of identify: the identity, or what went wrong, with the
// library's error text read right after the failing call.
struct IdentifyResult {
    std::optional<Identity> identity;
    std::string error;
    // What came whole before a later step fell short: the type once
    // FUNC_TYPE answered, the controller once FUNC_GET_CONTROLLER did. A
    // window that keeps these per step takes them even from a failed run.
    std::optional<ProgrammerType> typeRead;
    std::optional<Controller> controllerRead;
    explicit operator bool() const { return identity.has_value(); }
};

// Opens the board and reads its programmer type; a bootloader is asked for
// its controller and page size too. Each answer counts only when it came
// whole. The board is closed again on every path.
IdentifyResult identify(libusb::PUSBDevice device);

}  // namespace board
