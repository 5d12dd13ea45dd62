// How deep a page nests in either reader, against any limit: the tests and
// the fuzzer hold the two readers' nesting to it. The help window itself
// asks help::refusalOf, which applies kMaxNesting among all its limits.
#pragma once

#include <climits>
#include <cstdint>
#include <string_view>

#include "helpdepth.h"
#include "helplinks.h"

namespace helpcases {

// Whether elements of `html` nest deeper than `limit` in either reader's
// reading. A parse that was stopped at its budget counts as deeper than any
// limit: its formatting elements would be built anew in each block.
inline bool nestsDeeperThan(std::string_view html, int limit = help::kMaxNesting) {
    const help::PreparedPage parsed = help::preparePage(html);
    if (parsed.overrun || parsed.depth > limit) return true;
    constexpr std::int64_t kAny = INT64_MAX;
    const help::ViewLimits depthOnly{.depth = limit, .tableNesting = INT_MAX, .characters = kAny,
                                     .elements = kAny, .images = kAny, .breaking = kAny,
                                     .styling = kAny};
    return help::readAsTheView(html, depthOnly).depth > limit;
}

}  // namespace helpcases
