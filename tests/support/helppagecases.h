// Help pages that the view takes far more than a second to show, and the
// costliest pages that still pass the help page's limits; for the tests,
// which open them on the real page, and for the benchmark, which times them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "helpdepth.h"

namespace helpcases {

// `unit` written `count` times between `before` and `after`.
inline std::string repeated(std::string_view before, std::string_view unit, std::int64_t count,
                            std::string_view after) {
    std::string out(before);
    out.reserve(before.size() + unit.size() * static_cast<std::size_t>(count) + after.size());
    for (std::int64_t i = 0; i < count; ++i) out += unit;
    return out += after;
}

// `levels` tables, each in the cell of the one around it, with `inner` in
// the innermost cell.
inline std::string nestedTables(int levels, std::string_view inner = "x",
                                std::string_view table = "<table border=1><tr><td>") {
    return repeated("", table, levels, inner);
}

// `<b class=cN><p>` for N below `count`: shallow for the view, but the link
// parser opens every earlier bold element again in each new paragraph.
inline std::string boldOpenedAgainInEachParagraph(int count) {
    std::string html;
    for (int i = 0; i < count; ++i) html += "<b class=c" + std::to_string(i) + "><p>x";
    return html;
}

// A paragraph that leaves two characters to a line in a view 400 pixels wide.
inline constexpr std::string_view kNarrowParagraph = "<p style=\"margin-left:380px\">";

struct Case {
    const char* what;
    std::string html;
    help::Refusal refusal;
};

// Pages that held the window for seconds to minutes, each with why it is
// refused now. The image the pages show lies beside them as "pic.png".
inline std::vector<Case> pagesThatHoldTheView() {
    using help::Refusal;
    return {
        {"20,000 images in one paragraph",
         repeated("<p>", "<img src=\"pic.png\">", 20000, "</p>"), Refusal::TooManyImages},
        {"5,000 images in one paragraph", repeated("<p>", "<img src=\"pic.png\">", 5000, "</p>"),
         Refusal::TooManyImages},
        {"20,000 alternating bold and italic runs",
         repeated("<p>", "<b>fett</b> <i>kursiv</i> ", 10000, "</p>"), Refusal::TooManyElements},
        {"20,000 list items in one list", repeated("<ul>", "<li>Punkt", 20000, "</ul>"),
         Refusal::TooManyElements},
        {"tables nested 16 deep", nestedTables(16), Refusal::TablesTooDeep},
        {"tables nested 20 deep", nestedTables(20), Refusal::TablesTooDeep},
        {"an 18 KB page of tables nested 60 deep",
         nestedTables(60, "Ende",
                      "<table border=\"1\" cellpadding=\"2\" cellspacing=\"0\" width=\"100%\">"
                      "<tr><td valign=\"top\">Eine Zeile Text in der Zelle, damit sie etwas "
                      "enth&auml;lt, und noch ein wenig mehr davon.</td></tr><tr><td>"),
         Refusal::TablesTooDeep},
        {"a cell spanning 20,480 columns in each of ten rows",
         repeated("<table>", "<tr><td colspan=20480>x</td></tr>", 10, "</table>"),
         Refusal::TooManyElements},
        {"tables side by side inside a table, which the view nests",
         repeated("<table><tr><td>a</td></tr>", "<table><tr><td>x</td></tr></table>", 24,
                  "</table>"),
         Refusal::StrayTable},
        {"a 4.4 KB page that the link parser nests 1,453 deep",
         repeated("<html><head><title>Hilfe</title></head><body><title><style></title><noscript>",
                  "<b>", 1452, "tief</noscript></body></html>"),
         Refusal::TooDeep},
        {"ends of inline elements that the link parser stops at blocks",
         repeated("", "<span><div></span>", 300, "tief"), Refusal::TooDeep},
        // The parser's costliest pages of this size: it reads them whole.
        {"64 KB of such ends", repeated("", "<span><div></span>", 3640, ""), Refusal::TooDeep},
        {"64 KB of nested blocks", repeated("", "<div>", 13107, ""), Refusal::TooDeep},
        {"bold elements the link parser opens again in each paragraph",
         boldOpenedAgainInEachParagraph(1000), Refusal::TooCostlyToParse},
        {"processing instructions, which the view takes for elements",
         repeated("<!DOCTYPE html>", "<?x?>", 2000, "tief"), Refusal::TooDeep},
        {"a table of 60 KB of text, two tables deep",
         nestedTables(2, repeated("", "Wort ", 12000, "")), Refusal::TooLarge},
        {"one word of 64 KB in one paragraph", "<p>" + std::string(65529, 'a') + "</p>",
         Refusal::LongWords},
        {"100 style rules before 200 nested elements around 100 more",
         repeated("<style>", "q *{color:red}\n", 100, "</style>") +
             repeated("", "<span>", 200, repeated("", "<b>x</b> ", 100, "")),
         Refusal::CostlyStyles},
        {"1,000 style rules for every element",
         repeated("<style>", "*{color:red}\n", 1000, "</style>") +
             repeated("", "<span>", 200, repeated("", "<b>x</b> ", 100, "")),
         Refusal::CostlyStyles},
        {"fifteen words of 4,096 characters at two to a line",
         repeated(kNarrowParagraph, std::string(4096, 'a') + " ", 15, "</p>"), Refusal::LongWords},
        {"20 KB of text that does not wrap, in a cell one pixel wide",
         repeated("<table><tr><td width=1><nobr>", "abc ", 5400, "</nobr></td></tr></table>"),
         Refusal::LongWords},
    };
}

// The costliest pages of each kind that the limits let through.
inline std::vector<Case> pagesAtTheLimits() {
    using help::kMaxElements;
    using help::kMaxImages;
    using help::kMaxPageBytes;
    using help::Refusal;
    return {
        {"64 KB of words in one paragraph", repeated("<p>", "Worte ", (kMaxPageBytes - 7) / 6, "</p>"),
         Refusal::None},
        {"a word of 2,896 characters at two to a line",
         repeated(kNarrowParagraph, "a", 2896, "</p>"), Refusal::None},
        {"eight words of 1,023 characters at two to a line",
         repeated(kNarrowParagraph, std::string(1022, 'a') + " ", 8, "</p>"), Refusal::None},
        {"a word of 1,672 characters in a cell one pixel wide",
         repeated("<table><tr><td width=1>", "a", 1672, "</td></tr></table>"), Refusal::None},
        {"500 images in one paragraph",
         repeated("", "<img src=\"pic.png\">", kMaxImages, ""), Refusal::None},
        {"4,000 alternating bold and italic runs in one paragraph",
         repeated("", "<b>fett</b> <i>kursiv</i> ", kMaxElements / 2, ""), Refusal::None},
        {"4,000 list items in one list", repeated("<ul>", "<li>Punkt", kMaxElements - 1, "</ul>"),
         Refusal::None},
        // Each row and cell counts three times, inside its table.
        {"a table of 999 cells",
         repeated("<table border=1>", "<tr><td>a</td><td>b</td><td>c</td></tr>",
                  (kMaxElements / 3 - 1) / 4, "</table>"),
         Refusal::None},
        {"20 style rules over 2,700 elements ten deep",
         repeated("<style>", "q *{color:red}\n", 20, "</style>") +
             repeated("", "<span>", 10, repeated("", "<b>x</b> ", 2700, "")),
         Refusal::None},
        {"tables nested 4 deep", nestedTables(help::kMaxTableNesting), Refusal::None},
        {"7 KB of text in a table two tables deep",
         nestedTables(2, repeated("", "Wort ", (kMaxPageBytes / 9 - 40) / 5, "")), Refusal::None},
        {"one cell spanning 1,300 columns",
         "<table border=1><tr><td colspan=1300>x</td></tr><tr><td>y</td></tr></table>",
         Refusal::None},
        {"255 nested spans around 3,700 elements",
         repeated("", "<span>", help::kMaxNesting - 1,
                  repeated("", "<b>x</b> ", kMaxElements - help::kMaxNesting - 50, "")),
         Refusal::None},
    };
}

}  // namespace helpcases
