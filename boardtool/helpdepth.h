// How deep the elements of a help page nest.
//
// A page goes to two readers: the HTML parser that finds its links
// (helplinks.h) and the view that shows it. Both take time that grows with
// the square of the nesting, so a deeply nested page would hold the window
// for minutes. Each reader nests a page its own way (the parser closes an
// open <li> or <a> that the view keeps open, the view reads tags inside a
// <script> that the parser takes as text), so the page is read here as each
// of them reads it, in one pass each, and the deeper reading counts.
#pragma once

#include <string_view>

namespace help {

// Help pages are shallow; a page nested deeper than this is shown as the
// no-help document.
inline constexpr int kMaxNesting = 256;

// Whether elements of `html` nest deeper than `limit` in either reading.
// Formatting elements (<b>, <i>, ...) that a block closed are opened again
// by the parser for the text that follows, built anew each time; a page
// that has more of them opened again than eight for each of its start tags
// (beyond 64 times `limit`) counts as too deep as well. Time grows with the
// page's length times the limit, never with the depth.
bool nestsDeeperThan(std::string_view html, int limit = kMaxNesting);

}  // namespace help
