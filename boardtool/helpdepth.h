// Whether a help page can be shown in bounded time.
//
// A page goes to two readers: the HTML parser that finds its links
// (helplinks.h), then the rich-text view that shows it. The parser reports
// how deep it nested the page (PreparedPage::depth) and is stopped when a
// page makes it build far more than its length. The view cannot be asked
// before it has the page, and its time grows with the square of the
// elements in one paragraph or list, of text it must break where no break
// is allowed, and with the nesting, and about threefold with each table
// around any of these, for it lays out the content of a table again for
// each table it sits in. So the page is read here first as the view reads
// it: the view's rules of where an element goes are few, and readAsTheView
// follows them exactly (tests hold it against the view's own document), in
// time that grows with the page's length times kMaxNesting at most.
#pragma once

#include <cstdint>
#include <string_view>

#include "helplinks.h"

namespace help {

// Limits of a page that is shown. Each was chosen by the time the view
// takes for the costliest page within it and for one twice that, on the
// page docked at its usual size (tests/benchmarks/help_benchmark): a page
// within all of them is shown in well under a second, also where it
// reaches two limits at once. The shipped help pages lie far below them
// (4 KB, 90 elements, one table).

// Help pages are shallow; deeper ones are the no-help document. 255 nested
// elements around 3,700 more take 0.14 s.
inline constexpr int kMaxNesting = 256;
// The page as stored, in bytes: a larger file is not even read. The same
// number bounds the characters that the view lays out, each counted once
// for every time it is laid out. 64 KB of words in one paragraph take
// 25 ms; the limit rather bounds what the two readers take for pages
// built to hold them: the parser reads 64 KB of nested blocks in 0.16 s.
inline constexpr std::int64_t kMaxPageBytes = 64 * 1024;
// Elements as the view makes them, each once for every time it is laid
// out, a table cell once for every column it spans: 4,000 list items in one
// list take 0.21 s, 8,000 1.4 s.
inline constexpr std::int64_t kMaxElements = 4000;
// Images, each once for every time it is laid out: 500 that cannot be
// found, in one paragraph, take 0.1 s, 1,000 0.28 s.
inline constexpr std::int64_t kMaxImages = 500;
// Text without a place to break that is longer than a line is broken
// anywhere, and the view looks along the rest of it for every line it
// makes; the narrower the lines, the more lines. So the squares of the
// stretches of text without a break (each once for every time it is laid
// out) may add up to that of one of 2,896 characters, half the work of one
// of 4,096. At two characters to a line one of 2,896 takes 0.07 s (one
// of 4,096 0.15 s), eight of 1,023 0.2 s (sixteen 0.48 s); one of 64 KB
// 5 s, fifteen of 4,096 8 s.
inline constexpr std::int64_t kMaxLineBreaking = std::int64_t{2896} * 2896;
// The page's own style sheets (the view loads no others): for each element,
// the view looks for its style at every element around it, against each
// rule, and a rule may look along all elements around that one. 100 rules
// "q *" before 200 nested elements around 100 more take 23 s. The rules
// before each element, times the elements around it, times one more than
// those, may add up to this: 20 such rules over 2,700 elements ten deep
// take 0.26 s, 40 0.46 s. Pages without style sheets count nothing.
inline constexpr std::int64_t kMaxStyling = 6'000'000;
// Tables inside tables: help pages need a table in a table at most. Tables
// nested 14 deep take 0.15 s, 16 0.86 s; with the factor below, the content
// of the innermost of four counts 81 times, which leaves room for about 50
// elements in it.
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
    CostlyStyles,      // style sheets that the view would take long to apply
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
    // For each element, the rules of the page's style sheets before it times
    // the elements around it times one more than those, summed.
    std::int64_t styling = 0;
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
    std::int64_t styling = kMaxStyling;
};

// Reads `html` (UTF-8, as the view is given it) as the view does, up to the
// first limit passed.
ViewReading readAsTheView(std::string_view html, const ViewLimits& limits = {});

// Whether the page prepared from a help file can be shown: the parser's
// reading, then the view's reading of the prepared page, which is what the
// view is given.
Refusal refusalOf(const PreparedPage& page);

}  // namespace help
