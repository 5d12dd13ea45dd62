// When the run ends an avrdude that cannot finish: after a stretch of
// errors without progress, not after a quiet that means avrdude works on.
#include "avrdude/stallwatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using avrdude::Activity;
using avrdude::kErrorGapMs;
using avrdude::kStallMs;
using avrdude::StallWatch;

// What the output showed at a moment: `progress` more progress marks and
// `errors` more error lines, the last of them an error line or not.
struct Step {
    std::int64_t ms;
    int progress;
    int errors;
    bool errorLast;
};

struct Case {
    const char* what;
    std::vector<Step> output;
    std::int64_t checkMs;  // when the watch is asked
    bool stalled;
};

TEST(StallWatch, EndsOnlyAStretchOfErrorsWithoutProgress) {
    constexpr std::int64_t kTimeout = avrdude::kAvrdudeUsbTimeoutMs;
    const Case cases[] = {
        {"no error at all", {{0, 5, 0, false}, {60000, 0, 0, false}}, 60000, false},
        // A board whose every transfer times out: an error every time-out.
        {"errors every time-out, for the bound",
         {{0, 1, 1, true},
          {kTimeout, 0, 1, true},
          {2 * kTimeout, 0, 2, true},
          {3 * kTimeout, 0, 1, true}},
         kStallMs,
         true},
        {"a moment before the bound",
         {{0, 0, 1, true}, {kTimeout, 0, 1, true}, {2 * kTimeout, 0, 1, true}},
         kStallMs - 1,
         false},
        // The last error a time-out ago: a transfer is still timing out.
        {"the next time-out under way",
         {{0, 0, 1, true}, {kTimeout, 0, 1, true}, {2 * kTimeout, 0, 1, true}},
         2 * kTimeout + kErrorGapMs,
         true},
        // Progress in between: the stretch began anew.
        {"progress after the first errors",
         {{0, 0, 2, true},
          {kTimeout, 1, 0, false},
          {2 * kTimeout, 0, 1, true},
          {3 * kTimeout, 0, 1, true}},
         kStallMs + 1,
         false},
        {"errors after progress in one chunk",
         {{0, 0, 1, true},
          {kTimeout, 1, 1, true},
          {2 * kTimeout, 0, 1, true},
          {3 * kTimeout, 0, 1, true},
          {4 * kTimeout, 0, 1, true}},
         kTimeout + kStallMs,
         true},
        {"and a moment before the bound",
         {{0, 0, 1, true},
          {kTimeout, 1, 1, true},
          {2 * kTimeout, 0, 1, true},
          {3 * kTimeout, 0, 1, true},
          {4 * kTimeout - 1, 0, 1, true}},
         kTimeout + kStallMs - 1,
         false},
        {"progress after errors in one chunk",
         {{0, 0, 1, true}, {kTimeout, 1, 1, false}},
         kStallMs,
         false},
        // A failed block, then byte by byte without a bar: quiet, and long.
        {"a quiet after the errors",
         {{0, 0, 2, true}, {kTimeout, 0, 2, true}},
         kTimeout + kErrorGapMs + 1,
         false},
        {"errors after a long quiet begin a new stretch",
         {{0, 0, 2, true},
          {kTimeout, 0, 1, true},
          {kTimeout + kErrorGapMs + 1, 0, 1, true},
          {kTimeout + kErrorGapMs + 2, 0, 1, true}},
         kStallMs + 1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StallWatch watch;
        Activity activity;
        for (const Step& s : c.output) {
            activity.progress += static_cast<std::uint64_t>(s.progress);
            activity.errors += static_cast<std::uint64_t>(s.errors);
            if (s.progress + s.errors > 0) activity.errorLast = s.errorLast;
            watch.update(s.ms, activity);
        }
        EXPECT_EQ(watch.stalled(c.checkMs), c.stalled);
    }
}

// The run sets its timer to the moment the stretch reaches the bound, and
// needs none while avrdude does not fail.
TEST(StallWatch, TellsWhenToLookAgain) {
    StallWatch watch;
    EXPECT_FALSE(watch.nextCheck(0).has_value());
    watch.update(1000, {0, 1, true});
    EXPECT_EQ(watch.nextCheck(1000), 1000 + kStallMs);
    watch.update(4000, {0, 2, true});
    EXPECT_EQ(watch.nextCheck(4000), 1000 + kStallMs);
    EXPECT_FALSE(watch.nextCheck(4000 + kErrorGapMs + 1).has_value()) << "avrdude works on";
    watch.update(5000, {1, 2, false});
    EXPECT_FALSE(watch.nextCheck(5000).has_value());
}

}  // namespace
