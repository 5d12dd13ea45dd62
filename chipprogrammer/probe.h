// The once-a-second target probe: the target's supply voltage and, once per
// attachment, the ISP speed search and the signature. Plain C++ over the
// board layer; what it writes goes through the window's status list.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "board/device.h"
#include "targetprobe.h"

namespace varnholt {

// The voltage line is replaced in place while the status list's last line
// begins with the same characters as its text, this many of them.
inline constexpr int kVoltageLineCompared = 10;

// What a tick needs of the window. The search lets pending events run, and
// what they see of the status list must already be written, so the lines go
// out as they come rather than in the tick's outcome.
struct ProbeHost {
    // Status(line, addToList) of the status list.
    std::function<void(const std::string& line, bool addToList)> status;
    // The status list's last line; none while the list is empty.
    std::function<std::optional<std::string>()> lastLine;
    // Lets pending events run: timer ticks, device changes, clicks.
    std::function<void()> letEventsRun;
    // The signature in DeviceID passed its test: the part is identified.
    // An error it raises ends the tick like any other error of the search.
    std::function<void()> selectDevice;
};

struct TickOutcome {
    // The tick read no target (2.7 V or less), so the part type may be
    // chosen again.
    bool releasePartChoice = false;
};

class TargetProbe {
public:
    explicit TargetProbe(ProbeHost host) : host_(std::move(host)) {}

    // One tick on the current programmer; nothing without one, or when it
    // cannot be opened. An error of the search (an unreadable part file met
    // by the identification) is dropped: the target then counts as not yet
    // probed, so the next tick searches again. The board is closed on every
    // path. A tick asked for while one runs (from inside its letEventsRun)
    // does nothing: one probe at a time talks to the board.
    TickOutcome tick(const board::BoardRef& programmer);
    // A tick is under way.
    bool busy() const { return ticking_; }

    // The current programmer changed (a board appeared, or the programmer
    // left): whatever target it carries is unknown, so the next tick
    // searches again. A search under way (inside its letEventsRun) talks to
    // the board it started on; it stops there, adds no line, and does not
    // count as the new target's search.
    void restart();

    // The speed search has run for the present attachment, whatever its
    // outcome.
    bool DeviceAttatched = false;
    // The signature read at the last entry into programming mode.
    usbasp::Signature DeviceID{};

private:
    TickOutcome probe(const usbasp::UsbaspTarget& target);
    void showVoltage(std::uint8_t tenths);
    // False when the search stopped because the programmer changed
    // meanwhile, or its board has left the bus.
    bool searchIspSpeed(const usbasp::UsbaspTarget& target);
    void completeLastLine(bool ok);

    ProbeHost host_;
    // Counts restart(); a search is for the board of the count it began with.
    unsigned appearances_ = 0;
    bool ticking_ = false;
};

}  // namespace varnholt
