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
};

// One run over the boards on the bus. `current` is the programmer taken by
// an earlier run; a record of it that is no longer listed is never compared
// or opened. Every board with the board's ids is asked for its type, on a
// handle of its own; a board that cannot be asked ends the run at once and
// leaves the current programmer as it was (when it is still listed).
DiscoveryOutcome discoverBoards(const board::BoardRef& current);

}  // namespace varnholt
