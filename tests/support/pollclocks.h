// Clocks for the logging pages' ticks, so that tests decide what ends one.
#pragma once

#include <chrono>
#include <memory>

#include "board/pagecodecs.h"

namespace pollclocks {

// A clock that stands still, so that only the count of reads ends a tick.
inline std::chrono::steady_clock::time_point stillClock() {
    return std::chrono::steady_clock::time_point{};
}

// A clock that moves on by `step` each time it is read.
inline board::PollClock steppingClock(std::chrono::milliseconds step) {
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    return [now, step] { return *now += step; };
}

}  // namespace pollclocks
