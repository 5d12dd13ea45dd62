// Whether a help page can be shown in bounded time.
//
// A page goes to two readers: the HTML parser that finds its links
// (helplinks.h), then the rich-text view that shows it. The parser reports
// how deep it nested the page (PreparedPage::depth) and is stopped when a
// page makes it build far more than its length. The view cannot be asked
// before it has the page, and the time it takes grows with the square of
// the nesting, with the elements, images and text in one paragraph, list or
// table, and about threefold with each table around them, which it lays out
// again for every table it sits in. So the page is read here first as the
// view reads it: the view's rules of where an element goes are few, and
// readAsTheView follows them exactly, in time that grows with the page's
// length times kMaxNesting at most.
#pragma once

#include <cstdint>
#include <string_view>

#include "helplinks.h"

namespace help {

// Limits of a page that is shown. Each was chosen by the time the view
// takes to show the worst page within it (tests/benchmarks/help_benchmark):
// a few tenths of a second, so that pages that touch two limits at once
// stay within about a second. The shipped help pages lie far below them
// (about 4 KB, 90 elements, one table).

// Help pages are shallow; deeper pages are the no-help document. Each of
// the view's elements looks at all that enclose it.
inline constexpr int kMaxNesting = 256;
// The page as stored, in bytes, and the characters that the view lays out,
// each once for every time it lays it out. One paragraph of 64 KB of text
// without a space takes the view 0.5 s to break into lines.
inline constexpr std::int64_t kMaxPageBytes = 64 * 1024;
// Elements as the view makes them, each once for every time it is laid
// out, a table cell once for every column it spans. 4,000 list items in
// one list take 0.3 s.
inline constexpr std::int64_t kMaxElements = 4000;
// Images, each once for every time it is laid out: 500 in one paragraph
// take 0.25 s.
inline constexpr std::int64_t kMaxImages = 500;
// Text without a break that is longer than a line is broken anywhere; the
// view's work grows with the square of its length, and the narrower the
// lines, the more: a word of 4,096 characters at two to a line takes
// 0.2 s, one of 8,192 0.6 s, sixteen of 4,096 in one paragraph 8 s. So the
// squares of such stretches (each once for every time it is laid out) may
// add up to that of one of 4,096.
inline constexpr std::int64_t kMaxLineBreaking = std::int64_t{4096} * 4096;
// Tables inside tables. Help pages need a table in a table at most; with
// the factor below, the innermost of four counts 81 times, which leaves
// room for about 50 elements in it.
inline constexpr int kMaxTableNesting = 4;
// What a table multiplies the layout of its content by.
inline constexpr std::int64_t kTableLayoutFactor = 3;

enum class Refusal {
    None,
    TooLarge,          // more bytes or laid-out characters than kMaxPageBytes
    TooCostlyToParse,  // the link parser was stopped at its budget
    TooDeep,           // either reader nests elements deeper than kMaxNesting
    TablesTooDeep,     // tables nested deeper than kMaxTableNesting
    TooManyElements,
    TooManyImages,
    LongWords,         // text without breaks that the view would take long to break into lines
    UnclearNames,      // tag names the view reads through references not known here
    StrayTable,        // a table in another table outside its cells
};

// What the view makes of a page, counted as it lays the page out.
struct ViewReading {
    int depth = 0;         // the longest chain of elements
    int tableNesting = 0;  // the most tables around one another
    std::int64_t characters = 0;
    std::int64_t elements = 0;
    std::int64_t images = 0;
    // The square of each stretch of text that may hold no break, summed.
    std::int64_t breaking = 0;
    // The first limit passed; the reading stops there.
    Refusal refusal = Refusal::None;
};

struct ViewLimits {
    int depth = kMaxNesting;
    int tableNesting = kMaxTableNesting;
    std::int64_t characters = kMaxPageBytes;
    std::int64_t elements = kMaxElements;
    std::int64_t images = kMaxImages;
    std::int64_t breaking = kMaxLineBreaking;
};

// Reads `html` (UTF-8, as the view is given it) as the view does, up to the
// first limit passed.
ViewReading readAsTheView(std::string_view html, const ViewLimits& limits = {});

// Whether the page prepared from a help file can be shown: the parser's
// reading, then the view's reading of the prepared page, which is what the
// view is given.
Refusal refusalOf(const PreparedPage& page);

// Whether elements of `html` nest deeper than `limit` in either reader's
// reading. A parse that was stopped at its budget counts as deeper than any
// limit: its formatting elements would be built anew in each block.
bool nestsDeeperThan(std::string_view html, int limit = kMaxNesting);

}  // namespace help
