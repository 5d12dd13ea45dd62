// The links of a help page.
//
// The view that renders the pages keeps a link's address but drops its
// target, and a target of "_blank" sends the link to the web browser. So the
// page is read with a real HTML parser first: every anchor's address is
// replaced by a reference to an entry of the link table, which keeps the
// address and the target as written.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace help {

struct Link {
    std::string href;
    std::string target;
};

struct PreparedPage {
    std::string html;  // the page with every anchor's href replaced by linkUrl(n)
    std::vector<Link> links;
    // How deep the parser nests the page's elements: the longest chain of
    // elements inside <html> and the <head>, <body> or <frameset> under it.
    int depth = 0;
    // The parser asked for more memory than a page of this length needs;
    // it was stopped, and `html` is the page as given, without links.
    bool overrun = false;
};

// Any page, however deeply nested or badly formed, in time and memory that
// grow with its length: the parser gets kParserBytesPerPageByte for each
// byte of the page and kParserBaseBytes more.
PreparedPage preparePage(std::string_view html);

// A page's parse takes some 35 to 70 bytes for each of its bytes (deep
// nesting and many links included). Formatting elements that each new
// block opens again can make it take the square of the page's length, a
// 13 KB page some 250 MB; such a parse is stopped at this budget.
inline constexpr std::size_t kParserBytesPerPageByte = 256;
inline constexpr std::size_t kParserBaseBytes = std::size_t{1} << 20;

// Whether a link's address begins with a scheme, as "https:" or "mailto:",
// rather than naming a file. A single letter before the colon is a drive.
bool isWebAddress(std::string_view address);

// The address that stands for link number n in a prepared page, and back.
std::string linkUrl(std::size_t n);
std::optional<std::size_t> linkNumber(std::string_view url);

}  // namespace help
