// Board discovery: which board serves as the programmer, what the status
// list says about it, and which board is offered the programmer firmware.
// Plain C++ over the board layer; the window shows the outcome.
#pragma once

#include <optional>
#include <string>

#include "board/boardprotocol.h"
#include "board/device.h"

namespace varnholt {

struct DiscoveryOutcome {
    // The line to add to the status list; none while the current programmer
    // stays attached.
    std::optional<std::string> status;
    // The current programmer after the run: empty when there is none.
    board::BoardRef programmer;
    // The run took a programmer board that was not the current one: the
    // first, the same board plugged in again, or another in its place. Its
    // target is unknown yet.
    bool appeared = false;
    // The one board that answered when none runs the programmer firmware:
    // the programmer firmware is offered to it. Empty otherwise.
    board::BoardRef offerInstallation;
    // The programmer type that board answered.
    board::ProgrammerType offeredType = 0;
    // With a programmer: avrdude would not open it for sure (AvrdudeDevice
    // Several or Other), so no run and no register read may start.
    bool severalProgrammers = false;
    // The line that says so, only when it did not hold at the run before.
    std::optional<std::string> severalLine;
};

// What avrdude ("-c usbasp", no port) would open, beside the device the
// probe addresses.
enum class AvrdudeDevice {
    Programmer,  // exactly one device would do: the current programmer
    Nothing,     // none would do: avrdude fails without touching a chip
    Several,     // more than one would do: avrdude takes the first of them
    Other,       // exactly one would do, and it is not the current programmer (or there is none)
};

// On the current list; every device with the USBasp ids is opened.
AvrdudeDevice avrdudeDevice(const board::BoardRef& programmer);

// Brings the list up to date and throws std::runtime_error with the
// message for the user when there is no programmer, or avrdude, started
// now, could open another device than the programmer (Several, Other): a
// run or register read must not start then.
void requireOneUsbasp(const board::BoardRef& programmer);

// One run over the boards on the bus. `current` is the programmer taken by
// an earlier run; a record of it that is no longer listed is never compared
// or opened. Every board with the board's ids is asked for its type, on a
// handle of its own; a board that cannot be asked ends the run at once and
// leaves the current programmer as it was (when it is still listed).
// `toldSeveral`: the run before found severalProgrammers, and the status
// list has said so.
DiscoveryOutcome discoverBoards(const board::BoardRef& current, bool toldSeveral = false);

}  // namespace varnholt
