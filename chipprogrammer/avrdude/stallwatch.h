// Whether an avrdude that reports errors can still finish. avrdude goes on
// after a failed transfer and finishes most such runs by itself (a failed
// block write is done again byte by byte, a lost reply changes nothing),
// but over a board whose transfers keep failing it would go on byte by
// byte for hours. Plain C++ on a millisecond clock that the caller keeps.
#pragma once

#include <cstdint>
#include <optional>

#include "avrdude/avrdudeoutput.h"

namespace avrdude {

// avrdude's own time-out of every USB request.
inline constexpr std::int64_t kAvrdudeUsbTimeoutMs = 5000;
// A run cannot finish once avrdude has gone on failing this long without
// any progress: three of its time-outs in a row. One failed block write
// costs at most two of them (its address request and the block) before
// avrdude writes on byte by byte, and a board whose every transfer times
// out is ended within 20 s of its first time-out.
inline constexpr std::int64_t kStallMs = 3 * kAvrdudeUsbTimeoutMs;
// avrdude prints an error for every transfer that fails, within its
// time-out; a longer quiet means transfers go through again: avrdude works
// on, byte by byte without a bar, and the stretch of failures is over.
inline constexpr std::int64_t kErrorGapMs = kAvrdudeUsbTimeoutMs + 2000;

class StallWatch {
public:
    // What the output showed by `nowMs`, as the interpreter counts it.
    void update(std::int64_t nowMs, const Activity& activity);
    // avrdude has failed without progress for kStallMs and fails still.
    bool stalled(std::int64_t nowMs) const;
    // When stalled() can next come true; none while avrdude does not fail.
    std::optional<std::int64_t> nextCheck(std::int64_t nowMs) const;

private:
    void error(std::int64_t nowMs);

    Activity seen_;
    std::optional<std::int64_t> firstError_;  // the stretch of failures under way
    std::int64_t lastError_ = 0;
};

}  // namespace avrdude
