#include "avrdude/stallwatch.h"

namespace avrdude {

void StallWatch::update(std::int64_t nowMs, const Activity& activity) {
    const bool progressed = activity.progress != seen_.progress;
    const bool erred = activity.errors != seen_.errors;
    seen_ = activity;
    // Progress ends a stretch of failures; errors after it in the same
    // chunk begin the next.
    if (progressed) firstError_.reset();
    if (erred && (!progressed || activity.errorLast)) error(nowMs);
}

void StallWatch::error(std::int64_t nowMs) {
    if (!firstError_ || nowMs - lastError_ > kErrorGapMs) firstError_ = nowMs;
    lastError_ = nowMs;
}

bool StallWatch::stalled(std::int64_t nowMs) const {
    return firstError_ && nowMs - lastError_ <= kErrorGapMs && nowMs - *firstError_ >= kStallMs;
}

std::optional<std::int64_t> StallWatch::nextCheck(std::int64_t nowMs) const {
    if (!firstError_ || nowMs - lastError_ > kErrorGapMs) return std::nullopt;
    return *firstError_ + kStallMs;
}

}  // namespace avrdude
